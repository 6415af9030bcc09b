#!/usr/bin/env bash
# Measures kelp-fetch: COUNT articles (default 20,000, in 4 groups) fetched from a private INN on
# 127.0.0.1, beside slrnpull fetching the same groups from the same server. The server is fed
# once and serves every run; each program runs RUNS times into a fresh store or spool, and the
# best time of each is compared.
# Usage: bench/fetch.sh [build-dir] [count] [runs]   (run as root: INN runs as user news)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
count=${2:-20000}
runs=${3:-1}
fetch=$(realpath "$build/online/kelp-fetch")
[ -x "$fetch" ] || { echo "build $fetch first" >&2; exit 1; }
command -v slrnpull >/dev/null || { echo "slrnpull is not installed" >&2; exit 1; }
work=$(mktemp -d)
chmod 755 "$work"
inn_pid=
port=$(/usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
stop_server() {
    [ -n "$inn_pid" ] || return 0
    kill -TERM -- "-$inn_pid" 2>/dev/null || true
    # innd looks at the signal only when it next wakes.
    /usr/bin/python3 -c "import socket; socket.create_connection(('127.0.0.1',$port),2)" 2>/dev/null || true
    sleep 0.5
    kill -KILL -- "-$inn_pid" 2>/dev/null || true
    wait "$inn_pid" 2>/dev/null || true
    inn_pid=
}
trap 'stop_server; rm -rf "$work"' EXIT

groups=(bench.alpha bench.beta bench.gamma bench.delta)
mkdir -p "$work/inn"
for g in "${groups[@]}"; do echo "$g 0000000000 0000000001 y"; done >"$work/inn/groups"
setsid bash tests/online/inn_instance.sh "$work/inn" "$port" >"$work/inn.log" 2>&1 &
inn_pid=$!
for _ in $(seq 200); do
    /usr/bin/python3 -c "import socket; socket.create_connection(('127.0.0.1',$port),1).recv(10)" \
        2>/dev/null && break
    sleep 0.05
done

# Articles of about 2 KB of words, fed by IHAVE from the peer address, answers read as they
# come so that the feed is not one round trip per article.
echo "feeding $count articles..." >&2
/usr/bin/python3 - "$port" "$count" "${groups[@]}" <<'PY'
import random, socket, sys, threading
port, count, groups = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3:]
rnd = random.Random(16)
words = ("the of and to in is that for it as was with be by on not this are or from at which "
         "but have an they you were there one all we their can has more if will would about "
         "pointer memory compiler kernel network packet thread process file buffer socket").split()
s = socket.socket(); s.bind(("127.0.0.2", 0)); s.connect(("127.0.0.1", port))
r = s.makefile("rb")
r.readline()
s.sendall(b"MODE STREAM\r\n"); r.readline()
bad = []
def answers():
    for _ in range(count):
        line = r.readline()
        if not line.startswith(b"239"): bad.append(line)
t = threading.Thread(target=answers); t.start()
for n in range(count):
    lines = [" ".join(rnd.choice(words) for _ in range(12)) for _ in range(rnd.randint(10, 50))]
    mid = "<bench-%d@kelp.test>" % n
    head = ("Path: feeder!not-for-mail\r\nFrom: Poster %d <p%d@kelp.test>\r\nNewsgroups: %s\r\n"
            "Subject: topic %d\r\nDate: Mon, 02 Jan 2006 10:00:00 GMT\r\nMessage-ID: %s\r\n"
            % (n % 97, n % 97, groups[n % len(groups)], n % 500, mid))
    if n > 10: head += "References: <bench-%d@kelp.test>\r\n" % (n - 7)
    body = "\r\n".join(lines) + "\r\n"
    s.sendall(("TAKETHIS %s\r\n%s\r\n%s.\r\n" % (mid, head, body)).encode())
t.join()
s.sendall(b"QUIT\r\n")
if bad:
    sys.exit("server refused %d articles, first: %r" % (len(bad), bad[0]))
PY

elapsed() { # command...: runs it, prints the seconds it took
    local start end
    start=$(date +%s.%N)
    "$@" >/dev/null
    end=$(date +%s.%N)
    echo "$end - $start" | bc -l
}
run_kelp() {
    rm -rf "$work/kelp"
    mkdir -p "$work/kelp/home/kelp" "$work/kelp/store"
    printf 'nntp-server 127.0.0.1:%s\nnntp-tls no\nfetch-limit %s\n' "$port" "$count" \
        >"$work/kelp/home/kelp/config"
    printf '%s:\n' "${groups[@]}" >"$work/kelp/home/kelp/newsrc"
    HOME=$work/kelp/home KELP=$work/kelp/store "$fetch" -q
}
run_slrnpull() {
    rm -rf "$work/slrnpull"
    mkdir -p "$work/slrnpull"
    { echo "default $count 14 0"; printf '%s\n' "${groups[@]}"; } >"$work/slrnpull/slrnpull.conf"
    slrnpull -d "$work/slrnpull" -h "127.0.0.1:$port" --no-post >/dev/null 2>&1
}
best_kelp=999999 best_slrn=999999
for i in $(seq "$runs"); do
    k=$(elapsed run_kelp)
    s=$(elapsed run_slrnpull)
    echo "run $i: kelp-fetch ${k}s, slrnpull ${s}s" >&2
    best_kelp=$(echo "if ($k < $best_kelp) $k else $best_kelp" | bc -l)
    best_slrn=$(echo "if ($s < $best_slrn) $s else $best_slrn" | bc -l)
done
got_kelp=$(HOME=$work/kelp/home /usr/bin/python3 - "$work/kelp/store" <<'PY'
import os, struct, sys
total = 0
for name in os.listdir(os.path.join(sys.argv[1], "news")):
    data = open(os.path.join(sys.argv[1], "news", name), "rb").read()
    pos = 0
    while pos + 4 <= len(data):
        (n,) = struct.unpack_from("<i", data, pos)
        if n <= 0: break
        total += 1; pos += 4 + n
print(total)
PY
)
got_slrn=$(find "$work/slrnpull/news" -type f -name '[0-9]*' | wc -l)
echo "articles fetched: kelp-fetch $got_kelp, slrnpull $got_slrn (of $count)"
printf 'best of %s: kelp-fetch %.3f s, slrnpull %.3f s, slrnpull/kelp-fetch = %.2f\n' "$runs" \
    "$best_kelp" "$best_slrn" "$(echo "$best_slrn / $best_kelp" | bc -l)"
