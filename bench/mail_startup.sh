#!/usr/bin/env bash
# Time from start to the first full screen of a large INBOX: `kelp -m` beside `mutt -R` on the
# same messages as an mbox, both in an 80 x 25 tmux pane. The first full screen is the list with
# its last row and its bottom line drawn (kelp: the key-help line; mutt: the status bar with the
# message count). The messages are real ones re-used with new Message-IDs (make_store.py);
# SUBJECTS=encoded instead generates messages whose every subject is an RFC 2047 word of UTF-8
# text, to compare with plain subjects (SUBJECTS=plain).
# Usage: bench/mail_startup.sh [--big] [build-dir] [messages] [runs]
#   defaults build/, 15000, 5; --big: 200,000 and 1,000,000 messages (some 3.5 GB of mbox);
#   set BENCH_DIR to keep the work files
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "${1:-}" = --big ]; then
    shift
    for n in 200000 1000000; do BENCH_DIR= "$0" "${1:-build}" "$n" "${3:-3}"; done
    exit
fi
build=${1:-build}
count=${2:-15000}
runs=${3:-5}
kelp=$(realpath "$build/app/kelp")
importer=$(realpath "$build/import/kelp-import")
for tool in "$kelp" "$importer"; do [ -x "$tool" ] || { echo "build $tool first" >&2; exit 1; }; done
command -v tmux >/dev/null && command -v mutt >/dev/null || { echo "needs tmux and mutt" >&2; exit 1; }
work=${BENCH_DIR:-$(mktemp -d)}
mkdir -p "$work"
[ -n "${BENCH_DIR:-}" ] || trap 'rm -rf "$work"' EXIT
socket="kelp-bench-$$"
tmuxc() { tmux -L "$socket" "$@"; }
trap 'tmux -L "$socket" kill-server 2>/dev/null || true; [ -n "${BENCH_DIR:-}" ] || rm -rf "$work"' EXIT

# gen.py OUT COUNT: an mbox of COUNT mail messages with the header lines real mail carries.
cat > "$work/gen.py" <<'PY'
import base64, random, sys, time
out, count = sys.argv[1], int(sys.argv[2])
encoded = len(sys.argv) > 3 and sys.argv[3] == "encoded"
rnd = random.Random(7)
words = ("the of and to in is that for it as was with be by on not this are or from at which but "
         "have an they you were she there one all we their can has more if will would about when "
         "meeting report budget review draft invoice schedule project release server backup "
         "holiday lunch team update question agenda notes contract").split()
firsts = "Ann Bob Carl Dora Erik Fay Gus Hana Ivan Jo Kim Lee Max Nina Otto Pia".split()
lasts = "Smith Jones Miller Brown Clark Lewis Young Hall Allen King Wright Scott Green".split()
hosts = ["example.org", "mail.example.com", "corp.example.net", "lists.example.edu"]
def sentence(n):
    return " ".join(rnd.choice(words) for _ in range(n)).capitalize() + "."
start = 1700000000
with open(out, "w") as f:
    for n in range(count):
        first, last = rnd.choice(firsts), rnd.choice(lasts)
        host = rnd.choice(hosts)
        sender = "%s.%s@%s" % (first.lower(), last.lower(), host)
        when = start + n * 60 + rnd.randint(0, 59)
        date = time.strftime("%a, %d %b %Y %H:%M:%S +0000", time.gmtime(when))
        subject = sentence(rnd.randint(2, 8))[:-1]
        if encoded:
            word = base64.b64encode((subject + " \u2013 caf\u00e9").encode()).decode()
            subject = "=?UTF-8?B?" + word + "?="
        if rnd.random() < 0.4: subject = "Re: " + subject
        f.write("From %s %s\n" % (sender, time.strftime("%a %b %d %H:%M:%S %Y", time.gmtime(when))))
        for hop in range(rnd.randint(1, 4)):
            f.write("Received: from relay%d.%s (relay%d.%s [192.0.2.%d])\n\tby mx.example.org"
                    " with ESMTP id %08X\n\tfor <me@example.org>; %s\n"
                    % (hop, host, hop, host, rnd.randint(1, 254), rnd.getrandbits(32), date))
        f.write("Date: %s\nFrom: %s %s <%s>\nTo: Me <me@example.org>\nSubject: %s\n"
                "Message-ID: <%d.%08x@%s>\nMIME-Version: 1.0\n"
                "Content-Type: text/plain; charset=us-ascii\n\n"
                % (date, first, last, sender, subject, n, rnd.getrandbits(32), host))
        for _ in range(rnd.randint(3, 40)):
            line = sentence(rnd.randint(4, 12))
            f.write((">" + line if line.startswith("From ") else line) + "\n")
        f.write("\n")
PY
mbox="$work/inbox.mbox"
if [ ! -s "$mbox" ]; then
    if [ -n "${SUBJECTS:-}" ]; then python3 "$work/gen.py" "$mbox" "$count" "$SUBJECTS"
    else python3 bench/make_store.py mail "$count" "$work"; fi
fi

store="$work/store" home="$work/home"
if [ ! -s "$home/mail/INBOX" ]; then
    mkdir -p "$store" "$home/kelp"
    : > "$store/active"
    printf 'editor true\nhost example.org\nname Bench User\nuser bench\nreply %s/reply.zip\n' \
        "$home" > "$home/kelp/config"
    KELP=$store HOME=$home "$importer" --mbox "$mbox" >/dev/null
fi
mkdir -p "$home/Mail" # mutt asks to create its folder directory otherwise
echo "messages: $count; mbox $(du -h "$mbox" | cut -f1), INBOX $(du -h "$home/mail/INBOX" | cut -f1)"

now_ms() { date +%s%3N; }

# measure NAME READY-TEST COMMAND...: milliseconds from the start to the first capture that
# passes READY-TEST (a shell function given the pane text on standard input).
measure() {
    local ready=$1; shift
    tmuxc kill-server 2>/dev/null || true
    local started=$(now_ms)
    tmuxc new-session -d -x 80 -y 25 "$@"
    while :; do
        if tmuxc capture-pane -p 2>/dev/null | $ready; then break; fi
        [ $(( $(now_ms) - started )) -lt 120000 ] || { echo "timeout" >&2; return 1; }
    done
    echo $(( $(now_ms) - started ))
    tmuxc kill-server 2>/dev/null || true
}

# kelp: the last list row (22) drawn and the key-help line at the bottom.
kelp_ready() {
    local text; text=$(cat)
    sed -n 23p <<<"$text" | grep -q '[A-Za-z]' && sed -n 25p <<<"$text" | grep -q 'Esc-Folder list'
}
# mutt: the status bar with the message count and the last index row drawn.
mutt_ready() {
    local text; text=$(cat)
    sed -n 24p <<<"$text" | grep -q "Msgs:$count" && sed -n 23p <<<"$text" | grep -q '[A-Za-z]'
}

median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

kelp_times=() mutt_times=()
for ((i = 0; i < runs; ++i)); do
    kelp_times+=("$(measure kelp_ready env -i PATH="$PATH" TERM=tmux-256color LANG=C.UTF-8 \
        KELP="$store" HOME="$home" "$kelp" -m)")
    mutt_times+=("$(measure mutt_ready env -i PATH="$PATH" TERM=tmux-256color LANG=C.UTF-8 \
        HOME="$home" mutt -R -n -F /dev/null -f "$mbox")")
done
echo "kelp -m first full screen (ms): ${kelp_times[*]}  median $(printf '%s\n' "${kelp_times[@]}" | median)"
echo "mutt -R first full screen (ms): ${mutt_times[*]}  median $(printf '%s\n' "${mutt_times[@]}" | median)"
k=$(printf '%s\n' "${kelp_times[@]}" | median) m=$(printf '%s\n' "${mutt_times[@]}" | median)
python3 -c "print('ratio kelp/mutt (medians): %.2fx' % ($k / $m))"
