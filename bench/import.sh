#!/usr/bin/env bash
# Measures kelp-import: (1) 20,000 generated messages (over 30 MB, a SOUP packet of rnews areas)
# into an empty store, beside copying the same bytes with cp, with and without a sync after it;
# (2) 100 messages into an empty store and into a store of 200 groups and 1,000,000 articles,
# beside reading once the index files that the import touched.
# Usage: bench/import.sh [build-dir]   (default build/; set BENCH_DIR to keep the work files)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
importer=$build/import/kelp-import
[ -x "$importer" ] || { echo "build $importer first" >&2; exit 1; }
work=${BENCH_DIR:-$(mktemp -d)}
mkdir -p "$work"
[ -n "${BENCH_DIR:-}" ] || trap 'rm -rf "$work"' EXIT

# gen.py OUT COUNT GROUPS SIZE SEED [GROUPSEED]: a packet directory of COUNT messages in GROUPS
# rnews areas; packets made with one GROUPSEED share their group names.
cat > "$work/gen.py" <<'PY'
import os, random, sys
out, count, ngroups, size, seed = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4], sys.argv[5]
rnd = random.Random(sys.argv[6] if len(sys.argv) > 6 else seed)
os.makedirs(out, exist_ok=True)
words = ("the of and to in is that for it as was with be by on not he this are or his from at "
         "which but have an they you were her she there one all we their can has more if will "
         "would about when what so no out up into some could them time these two may then do "
         "first any my now such like our over man me even most made after also did many before "
         "must through years where much your way well down should because each just those people "
         "pointer memory compiler kernel network packet thread process file buffer socket").split()
firsts = "Ann Bob Carl Dora Erik Fay Gus Hana Ivan Jo Kim Lee Max Nina Otto Pia".split()
lasts = "Smith Jones Miller Brown Clark Lewis Young Hall Allen King Wright Scott Green Baker".split()
tops = ["comp", "rec", "sci", "alt", "news", "misc", "soc", "talk"]
groups = ["%s.%s.%d" % (rnd.choice(tops), rnd.choice(words), i) for i in range(ngroups)]
rnd = random.Random(seed)
def sentence(n):
    return " ".join(rnd.choice(words) for _ in range(n)).capitalize() + "."
def para():
    text = " ".join(sentence(rnd.randint(5, 15)) for _ in range(rnd.randint(1, 5)))
    lines, line = [], ""
    for w in text.split():
        if len(line) + len(w) + 1 > 72:
            lines.append(line); line = w
        else:
            line = (line + " " + w).strip()
    lines.append(line)
    return lines
threads = []  # (group, subject, [ids])
areas = {g: open(os.path.join(out, "A%03d.MSG" % i), "wb") for i, g in enumerate(groups)}
for n in range(count):
    if threads and rnd.random() < 0.6:
        group, subject, ids = rnd.choice(threads)
        refs = ids[-8:]
        subj = "Re: " + subject
    else:
        group = rnd.choice(groups)
        subject = sentence(rnd.randint(2, 7))[:-1]
        ids = []
        threads.append((group, subject, ids))
        if len(threads) > 2000: threads.pop(0)
        refs, subj = [], subject
    ngs = [group] + ([rnd.choice(groups)] if rnd.random() < 0.1 else [])
    mid = "<%d.%s@%s.example>" % (n, seed, rnd.choice(words))
    ids.append(mid)
    who = "%s %s" % (rnd.choice(firsts), rnd.choice(lasts))
    head = ["Path: news.example!not-for-mail",
            "From: %s <%s@%s.example>" % (who, who.split()[0].lower(), rnd.choice(words)),
            "Newsgroups: " + ",".join(ngs),
            "Subject: " + subj,
            "Date: Mon, %d Dec 2026 %02d:%02d:00 +0000" % (rnd.randint(1, 28), rnd.randint(0, 23), rnd.randint(0, 59)),
            "Organization: The %s Company" % rnd.choice(words).capitalize(),
            "Message-ID: " + mid]
    if refs: head.append("References: " + " ".join(refs))
    head += ["Lines: 0", "X-Newsreader: Bench 1.0", "MIME-Version: 1.0",
             "Content-Type: text/plain; charset=us-ascii"]
    body = []
    if refs:
        body.append("%s wrote:" % rnd.choice(firsts))
        for l in para(): body.append("> " + l)
        body.append("")
    target = {"small": 300, "large": 1200}[size] * rnd.lognormvariate(0, 0.6)
    while sum(len(l) + 1 for l in body) < target:
        body += para(); body.append("")
    text = ("\n".join(head) + "\n\n" + "\n".join(body) + "\n").encode()
    f = areas[group]
    f.write(b"#! rnews %d\n" % len(text)); f.write(text)
with open(os.path.join(out, "AREAS"), "w") as a:
    for i, g in enumerate(groups): a.write("A%03d\t%s\tun\n" % (i, g))
PY

now() { date +%s.%N; }
# Best of N runs of a command, in seconds. Before each, untimed, the previous run's files are
# removed and everything is written back, so that neither the removal nor an earlier run's
# write-back falls into the time of the next.
best() {
    local n=$1; shift; local b=
    for _ in $(seq "$n"); do
        fresh; sync
        local t0; t0=$(now); "$@" >/dev/null; local t1; t1=$(now)
        b=$(python3 -c "t=$t1-$t0; b='$b'; print(t if not b or t<float(b) else b)")
    done
    echo "$b"
}

echo "generating 20,000 messages..." >&2
python3 "$work/gen.py" "$work/big" 20000 50 large bench
bytes=$(cat "$work/big"/*.MSG | wc -c)
echo "packet: $(ls "$work/big" | wc -l) files, $bytes bytes" >&2

fresh() { rm -rf "$work/s" "$work/h" "$work/copy"; mkdir -p "$work/h"; }
run_import() { KELP=$work/s HOME=$work/h "$importer" --quiet "$work/big"; }
run_cp() { cp -r "$work/big" "$work/copy"; }
run_cp_sync() { cp -r "$work/big" "$work/copy"; sync -f "$work/copy"; }
t_import=$(best 5 run_import)
t_cp=$(best 5 run_cp)
t_cp_sync=$(best 5 run_cp_sync)
python3 - "$t_import" "$t_cp" "$t_cp_sync" "$bytes" <<'PY'
import sys
ti, tc, ts, b = map(float, sys.argv[1:])
print("20,000 messages, %.1f MB: kelp-import %.3f s (%.0f MB/s), cp %.3f s, cp+sync %.3f s; "
      "import/cp %.2fx, import/(cp+sync) %.2fx" % (b / 1e6, ti, b / 1e6 / ti, tc, ts, ti / tc, ti / ts))
PY

# A store of 200 groups and 1,000,000 articles, filled by kelp-import itself; the count comes
# from its own summary line.
if [ ! -f "$work/large/store/active" ] || [ ! -f "$work/large/articles" ]; then
    echo "generating and importing 1,000,000 messages (takes a few minutes)..." >&2
    rm -rf "$work/large"
    python3 "$work/gen.py" "$work/million" 1000000 200 small million
    mkdir -p "$work/large/home"
    KELP=$work/large/store HOME=$work/large/home "$importer" "$work/million" |
        sed -n 's/^imported \([0-9]*\) article.*/\1/p' > "$work/large/articles"
    rm -rf "$work/million"
fi
articles=$(cat "$work/large/articles")
echo "large store: $(wc -l < "$work/large/store/active") groups (with junk), $articles articles" >&2
small=0
# Into the given store, 100 messages with Message-IDs new to it on every run of this script.
# Prints the import's time, the time of reading once the index files it changed, and their count.
import_small() {
    small=$((small + 1))
    python3 "$work/gen.py" "$work/p$small" 100 200 small "small$small.$$.$(date +%s)" million
    sync
    touch "$work/mark"
    sleep 0.01
    local t0; t0=$(now)
    KELP=$1 HOME=$work/h "$importer" --quiet "$work/p$small" >/dev/null
    local t1; t1=$(now)
    rm -rf "$work/p$small"
    local touched; touched=$(find "$1/index" -type f -newer "$work/mark")
    local t2; t2=$(now)
    # shellcheck disable=SC2086
    cat $touched >/dev/null
    local t3; t3=$(now)
    python3 -c "print($t1-$t0, $t3-$t2, $(echo "$touched" | wc -w))"
}
mkdir -p "$work/h"
t_empty=$(for _ in 1 2 3 4 5; do rm -rf "$work/e"; import_small "$work/e"; done | sort -g | head -1 | cut -d' ' -f1)
read -r t_large t_read groups < <(for _ in 1 2 3 4 5; do import_small "$work/large/store"; done | sort -g | head -1)
python3 -c "print('100 messages: into an empty store %.3f s, into the store of %s articles %.3f s (%.2fx); reading once the %s index files it touched %.4f s (import/read %.2fx)' % ($t_empty, '$articles', $t_large, $t_large / $t_empty, '$groups', $t_read, $t_large / $t_read))"
