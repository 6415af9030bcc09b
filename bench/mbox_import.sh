#!/usr/bin/env bash
# Measures kelp-import --mbox on a large mailbox built from real messages (each file of a corpus
# directory, repeated with new Message-IDs up to SIZE_MB), beside cp of the same bytes followed by
# sync: time and peak memory (maximum resident set), and their ratio.
# Usage: bench/mbox_import.sh [build-dir] [corpus-dir] [SIZE_MB]
#        (defaults: build/, ../shared/corpora/notmuch-mail, 2500; BENCH_DIR keeps the work files)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
corpus=${2:-../shared/corpora/notmuch-mail}
size_mb=${3:-2500}
importer=$build/import/kelp-import
[ -x "$importer" ] || { echo "build $importer first" >&2; exit 1; }
work=${BENCH_DIR:-$(mktemp -d)}
mkdir -p "$work"
[ -n "${BENCH_DIR:-}" ] || trap 'rm -rf "$work"' EXIT

python3 - "$corpus" "$work/big.mbox" "$size_mb" <<'PY'
import os, re, sys
corpus, out, size = sys.argv[1], sys.argv[2], int(sys.argv[3]) << 20
messages = []
for root, _, files in os.walk(corpus):
    for name in sorted(files):
        if name.startswith("."): continue
        data = open(os.path.join(root, name), "rb").read().replace(b"\r\n", b"\n")
        if data.startswith(b"From "): data = data.split(b"\n", 1)[1]
        data = re.sub(rb"(?m)^(>*From )", rb">\1", data)
        if not data.endswith(b"\n"): data += b"\n"
        messages.append(data)
idline = re.compile(rb"(?im)^message-id:[^\n]*(\n|$)")
written, copy = 0, 0
with open(out, "wb", buffering=1 << 20) as f:
    while written < size:
        for m in messages:
            header, sep, body = m.partition(b"\n\n")
            header = idline.sub(b"", header)
            m = header + b"\nMessage-ID: <copy%d.%d@bench.example>" % (copy, written) + sep + body
            chunk = b"From bench@example.org Tue Jul  5 13:05:00 1994\n" + m + b"\n"
            f.write(chunk)
            written += len(chunk)
        copy += 1
PY
bytes=$(stat -c %s "$work/big.mbox")
count=$(grep -c '^From bench@example.org ' "$work/big.mbox")
echo "mailbox: $bytes bytes, $count messages"
sync
measure() { # label command...: prints seconds and peak kB
    local label=$1; shift
    /usr/bin/time -f "%e %M" -o "$work/time" "$@" >/dev/null 2>"$work/warnings" || true
    read -r seconds kb < "$work/time"
    echo "$label: ${seconds} s, peak ${kb} kB, $(wc -l < "$work/warnings") warnings"
    eval "${label//[^a-z]/_}_s=$seconds; ${label//[^a-z]/_}_kb=$kb"
}
measure "cp and sync" sh -c "cp '$work/big.mbox' '$work/copy' && sync"
rm -f "$work/copy"
mkdir -p "$work/home"
measure "kelp-import" "$importer" --quiet --home "$work/home" --mbox "$work/big.mbox"
sync
echo "INBOX: $(stat -c %s "$work/home/mail/INBOX") bytes"
python3 -c "print('time ratio kelp-import / (cp + sync): %.2f' % ($kelp_import_s / max($cp_and_sync_s, 0.01)))"
echo "peak memory of kelp-import: $((kelp_import_kb / 1024)) MB for a $((bytes >> 20)) MB mailbox"
measure "rerun" "$importer" --quiet --home "$work/home" --mbox "$work/big.mbox"
echo "(rerun: every message a duplicate; INBOX stays $(stat -c %s "$work/home/mail/INBOX") bytes)"
# One new message into the large INBOX: what learning its Message-IDs costs a small import.
printf 'From a@b Tue Jul  5 13:05:00 1994\nMessage-ID: <one@bench.example>\nSubject: one\n\nbody\n' > "$work/one.mbox"
measure "one message into that INBOX" "$importer" --quiet --home "$work/home" --mbox "$work/one.mbox"
measure "reading that INBOX once" cat "$work/home/mail/INBOX"
