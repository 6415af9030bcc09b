#!/usr/bin/env bash
# Kelp beside slrn (its spool backend) and tin (reading the local spool) on the same articles:
#   start-up  from the start to the group list drawn whole, on a store of many groups;
#   exit      from the last key to the end of the process, on the same store;
#   open      from the key on the group list to the article list of one large group drawn.
# Each store is built by make_store.py from real messages re-used with new Message-IDs; kelp's
# copy goes through kelp-import, the peers read the spool made beside it. Every figure is the
# best of RUNS warm runs in an 80 x 25 pseudo-terminal, with the ratio against each peer.
# Usage: bench/peers_news.sh [--big] [build-dir]
#   default: 1,000 groups; a group of 100,000 articles
#   --big:   1,000 and 10,000 groups; groups of 100,000, 500,000 and 1,000,000 articles (some
#            10 GB of files for the largest)
# Needs slrn and tin (apt-get install slrn tin). BENCH_DIR keeps the work files.
set -euo pipefail
cd "$(dirname "$0")/.."
big=0
[ "${1:-}" = --big ] && { big=1; shift; }
build=${1:-build}
kelp=$(realpath "$build/app/kelp")
importer=$(realpath "$build/import/kelp-import")
for tool in "$kelp" "$importer"; do [ -x "$tool" ] || { echo "build $tool first" >&2; exit 1; }; done
for peer in slrn tin; do
    command -v $peer >/dev/null || { echo "needs $peer: apt-get install slrn tin" >&2; exit 1; }
done
work=${BENCH_DIR:-$(mktemp -d)}
mkdir -p "$work"
[ -n "${BENCH_DIR:-}" ] || trap 'rm -rf "$work"' EXIT
runs=${RUNS:-5}

if [ $big = 1 ]; then group_counts=(1000 10000) article_counts=(100000 500000 1000000)
else group_counts=(1000) article_counts=(100000); fi
# GROUP_COUNTS="100" ARTICLE_COUNTS="2000" for a quick look.
[ -z "${GROUP_COUNTS:-}" ] || read -ra group_counts <<<"$GROUP_COUNTS"
[ -z "${ARTICLE_COUNTS:-}" ] || read -ra article_counts <<<"$ARTICLE_COUNTS"

# store NAME ARTICLES GROUPS: the packet and spool in $work/NAME, imported into kelp's store
# there, and the three readers' home directories set up with every group subscribed.
store() {
    local dir=$work/$1
    if [ ! -f "$dir/done" ]; then
        rm -rf "$dir"
        echo "building $1: $2 articles in $3 groups..." >&2
        python3 bench/make_store.py news "$2" "$3" "$dir"
        mkdir -p "$dir/kelp/kelp"
        printf 'editor true\nhost example.org\nname Bench User\nuser bench\nreply %s/reply.zip\n' \
            "$dir/kelp" > "$dir/kelp/kelp/config"
        KELP=$dir/store HOME=$dir/kelp "$importer" --quiet "$dir/packet"
        rm -rf "$dir/packet"
        mkdir -p "$dir/slrn" "$dir/tin/.tin"
        # A tinrc of its own: tin greets a first-time user with a page to confirm otherwise.
        printf 'confirm_choice=none\n' > "$dir/tin/.tin/tinrc"
        local s=$dir/spool
        cat > "$dir/slrn/.slrnrc" <<EOF
set spool_inn_root "$s"
set spool_root "$s"
set spool_nov_root "$s"
set spool_nov_file ".overview"
set spool_active_file "active"
set spool_activetimes_file "active.times"
set spool_newsgroups_file "newsgroups"
set hostname "bench.example"
set username "bench"
set realname "Bench User"
set read_active 1
set query_read_group_cutoff 0
set confirm_actions 0
EOF
        touch "$dir/done"
    fi
    # Every run starts from the same subscriptions with nothing read.
    local groups; groups=$(awk '{print $1 ":"}' "$dir/spool/active")
    printf '%s\n' "$groups" > "$dir/slrn/.newsrc"
    printf '%s\n' "$groups" > "$dir/tin/.newsrc"
    rm -f "$dir/kelp/kelp/newsrc"
}

# measure DIR WHAT: "kelp slrn tin" seconds for WHAT (startup, open or exit).
measure() {
    python3 - "$1" "$2" "$kelp" "$runs" <<'PY'
import os, sys, time
sys.path.insert(0, "bench")
from pty_timer import Screen, best
d, what, kelp, runs = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
base = {k: v for k, v in os.environ.items() if k in ("PATH", "USER", "LOGNAME")}
base.update(TERM="xterm-256color", LANG="C.UTF-8", TZ="UTC")
spool = d + "/spool"
readers = {
    "kelp": ([kelp], dict(base, HOME=d + "/kelp", KELP=d + "/store"),
             b"Esc-Exit", b" ", b"Esc-Group", b"\x1b", [b"\x1b"]),
    "slrn": (["slrn", "--spool", "-f", d + "/slrn/.newsrc"],
             dict(base, HOME=d + "/slrn", NNTPSERVER="localhost"),
             b"SPC:Select", b" ", b"unread]Group:", b"q", [b"q"]),
    "tin": (["tin", "-q", "-d"],
            dict(base, HOME=d + "/tin", TIN_HOMEDIR=d + "/tin", TIN_SPOOLDIR=spool,
                 TIN_NOVROOTDIR=spool, TIN_LIBDIR=spool, TIN_ACTIVEFILE="active",
                 TIN_NOVFILENAME=".overview"),
            b"y=yankin/out", b"\r", b"w=post", b"q", [b"q"]),
}
def run(name):
    argv, env, ready, open_key, opened, back, quit = readers[name]
    s = Screen(argv, env)
    try:
        t0 = time.monotonic()
        startup = s.wait_for(ready) - t0
        s.quiet(300)
        if what == "open":
            t = s.press(open_key)
            result = s.wait_for(opened) - t
            s.quiet(300)
            s.press(back)  # only changed cells are drawn again: no text to wait for
            s.quiet(300)
        for key in quit[:-1]:
            s.press(key)
            s.quiet(300)
        t = s.press(quit[-1])
        ended = s.wait_exit() - t
        return {"startup": startup, "open": result if what == "open" else 0, "exit": ended}[what]
    finally:
        s.close()
for name in readers:
    run(name)  # warms the caches and lets each reader make its files
print(" ".join("%.4f" % best(runs, lambda n=name: run(n))[0] for name in readers))
PY
}

report() { # report LABEL "kelp slrn tin"
    read -r k s t <<<"$2"
    python3 -c "k,s,t=$k,$s,$t; print('%-34s kelp %7.1f ms   slrn %7.1f ms (%.2fx)   tin %7.1f ms (%.2fx)' % ('$1', k*1e3, s*1e3, k/s, t*1e3, k/t))"
}

echo "best of $runs warm runs; (ratio) is kelp's time over the peer's"
for g in "${group_counts[@]}"; do
    store "groups$g" $((g * 20)) "$g"
    report "start-up, $g groups" "$(measure "$work/groups$g" startup)"
    report "exit, $g groups" "$(measure "$work/groups$g" exit)"
done
for a in "${article_counts[@]}"; do
    store "group$a" "$a" 1
    report "open a group of $a articles" "$(measure "$work/group$a" open)"
done
df -h "$work" | tail -1 >&2
