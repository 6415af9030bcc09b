#!/usr/bin/env bash
# Times kelp's article search with scope Article for a word that occurs in no article of a
# 20,000-article group, from the key that accepts the search form to "No match found" on the
# screen, with the real binary in a pseudo-terminal; beside it GNU grep counting the matching
# lines of the same news files. Both run warm (the files in the page cache), best of several.
# Usage: bench/search_grep.sh [build-dir]   (default build/; set BENCH_DIR to keep the work files)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
kelp=$build/app/kelp
importer=$build/import/kelp-import
for b in "$kelp" "$importer"; do [ -x "$b" ] || { echo "build $b first" >&2; exit 1; }; done
work=${BENCH_DIR:-$(mktemp -d)}
mkdir -p "$work"
[ -n "${BENCH_DIR:-}" ] || trap 'rm -rf "$work"' EXIT
word=${WORD:-quixotism}
runs=${RUNS:-7}

# A SOUP packet of one news area: COUNT articles of about 1.2 kB in one group.
if [ ! -f "$work/store/active" ]; then
    echo "generating and importing 20,000 articles..." >&2
    python3 - "$work/packet" 20000 <<'PY'
import os, random, sys
out, count = sys.argv[1], int(sys.argv[2])
rnd = random.Random(1)
os.makedirs(out, exist_ok=True)
words = ("the of and to in is that for it as was with be by on not he this are or his from at "
         "which but have an they you were her she there one all we their can has more if will "
         "would about when what so no out up into some could them time these two may then do "
         "first any my now such like our over man me even most made after also did many before "
         "must through years where much your way well down should because each just those people "
         "pointer memory compiler kernel network packet thread process file buffer socket").split()
names = "Ann Bob Carl Dora Erik Fay Gus Hana Ivan Jo Kim Lee Max Nina Otto Pia".split()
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
with open(os.path.join(out, "A000.MSG"), "wb") as area:
    for n in range(count):
        who = rnd.choice(names)
        head = ["Path: news.example!not-for-mail",
                "From: %s <%s@%s.example>" % (who, who.lower(), rnd.choice(words)),
                "Newsgroups: comp.bench.search",
                "Subject: " + sentence(rnd.randint(2, 7))[:-1],
                "Date: Mon, %d Dec 2026 %02d:%02d:00 +0000" % (rnd.randint(1, 20), rnd.randint(0, 23), rnd.randint(0, 59)),
                "Organization: The %s Company" % rnd.choice(words).capitalize(),
                "Message-ID: <%d@%s.example>" % (n, rnd.choice(words)),
                "Lines: 0", "X-Newsreader: Bench 1.0"]
        body = []
        target = 1200 * rnd.lognormvariate(0, 0.6)
        while sum(len(l) + 1 for l in body) < target:
            body += para(); body.append("")
        text = ("\n".join(head) + "\n\n" + "\n".join(body) + "\n").encode()
        area.write(b"#! rnews %d\n" % len(text)); area.write(text)
with open(os.path.join(out, "AREAS"), "w") as a:
    a.write("A000\tcomp.bench.search\tun\n")
PY
    mkdir -p "$work/home/kelp"
    KELP=$work/store HOME=$work/home "$importer" --quiet "$work/packet"
    rm -rf "$work/packet"
    printf 'editor true\nhost example.org\nname Bench User\nuser bench\nreply %s/reply.zip\nsent-mail sent-mail\nsent-news sent-news\n' \
        "$work/home" > "$work/home/kelp/config"
fi
printf 'comp.bench.search:\n' > "$work/home/kelp/newsrc"
files=("$work"/store/news/*)
bytes=$(cat "${files[@]}" | wc -c)
if grep -q -i -- "$word" "${files[@]}"; then echo "the word $word occurs in the news files" >&2; exit 1; fi

now() { date +%s.%N; }
best() { # best of N runs of a command, in seconds
    local n=$1; shift; local b=
    for _ in $(seq "$n"); do
        local t0; t0=$(now); "$@" >/dev/null || true; local t1; t1=$(now)
        b=$(python3 -c "t=$t1-$t0; b='$b'; print(t if not b or t<float(b) else b)")
    done
    echo "$b"
}
cat "${files[@]}" >/dev/null
t_grep=$(best "$runs" grep -c -- "$word" "${files[@]}")
t_grep_i=$(best "$runs" grep -c -i -- "$word" "${files[@]}")

# kelp in a pseudo-terminal: the group, then the search form; each run accepts the form and
# waits for the notice in the terminal output (escape sequences and blanks taken out).
python3 - "$kelp" "$work" "$word" "$runs" "$t_grep" "$t_grep_i" "$bytes" <<'PY'
import os, pty, re, select, sys, time
kelp, work, word, runs = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
t_grep, t_grep_i, size = float(sys.argv[5]), float(sys.argv[6]), int(sys.argv[7])
env = dict(os.environ, KELP=work + "/store", HOME=work + "/home", TZ="UTC", TERM="xterm-256color",
           LANG="C.UTF-8")
pid, fd = pty.fork()
if pid == 0:
    os.execve(kelp, [kelp], env)
import fcntl, struct, termios
fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
seen = b""
escape = re.compile(rb"\x1b(\[[0-9;?]*[ -/]*[@-~]|[()][0-9A-Za-z]|[=>78])")
def plain():
    return escape.sub(b"", seen).replace(b" ", b"")
def wait_for(text, timeout=60):
    global seen
    text = text.replace(b" ", b"")
    end = time.monotonic() + timeout
    while text not in plain():
        left = end - time.monotonic()
        if left <= 0: sys.exit("timed out waiting for %r" % text)
        r, _, _ = select.select([fd], [], [], left)
        if r: seen += os.read(fd, 65536)
    return time.monotonic()
def quiet(ms=150):
    global seen
    while True:
        r, _, _ = select.select([fd], [], [], ms / 1000)
        if not r: return
        seen += os.read(fd, 65536)
def press(keys):
    global seen
    seen = b""
    os.write(fd, keys)
wait_for(b"Newsgroup"); quiet()
press(b" "); wait_for(b"Subject"); quiet()
def search(case):
    press(b"/"); wait_for(b"Search for:"); quiet(50)
    # Scope Article, the letter case, the word; the final Enter starts the search.
    os.write(fd, b"\x1b[Z\x1b[Z\x1b[F\r" + (b"y" if case else b"n") + word.encode())
    wait_for(word.encode()); quiet(50)
    press(b"\r")
    t0 = time.monotonic()
    t1 = wait_for(b"No match found")
    press(b"\x1b[C"); quiet()
    return t1 - t0
results = {}
for case in (True, False):
    results[case] = min(search(case) for _ in range(runs))
os.write(fd, b"\x1b"); time.sleep(0.3); os.write(fd, b"\x1b")
os.waitpid(pid, 0)
mb = size / 1e6
print("20,000 articles, %.1f MB of news files, a word in none of them (best of %d):" % (mb, runs))
print("  kelp scope Article, match case  %.3f s   grep -c    %.3f s   ratio %.2fx" %
      (results[True], t_grep, results[True] / t_grep))
print("  kelp scope Article, any case    %.3f s   grep -c -i %.3f s   ratio %.2fx" %
      (results[False], t_grep_i, results[False] / t_grep_i))
PY
