#!/usr/bin/env bash
# Builds Kelp stores of the sizes the scale measurements use, from real messages re-used with new
# Message-IDs (make_store.py), through kelp-import:
#   OUT/mail-N     an INBOX of N messages      (15,000; --big adds 200,000 and 1,000,000)
#   OUT/group-N    one group of N articles     (100,000; --big adds 500,000 and 1,000,000)
#   OUT/groups-N   N groups, 20 articles each  (1,000; --big adds 10,000)
# Each holds store/ (KELP) and home/ (HOME, with a configuration). A store already built is kept.
# Usage: bench/build_stores.sh [--big] [build-dir] OUT
set -euo pipefail
cd "$(dirname "$0")/.."
big=0
[ "${1:-}" = --big ] && { big=1; shift; }
[ $# -ge 1 ] || { echo "usage: $0 [--big] [build-dir] OUT" >&2; exit 1; }
if [ $# -ge 2 ]; then build=$1; out=$2; else build=build; out=$1; fi
importer=$(realpath "$build/import/kelp-import")
[ -x "$importer" ] || { echo "build $importer first" >&2; exit 1; }
mkdir -p "$out"
out=$(realpath "$out")

mails=(15000) groups=(100000) many=(1000)
[ $big = 0 ] || { mails+=(200000 1000000); groups+=(500000 1000000); many+=(10000); }

# prepare DIR: an empty store and a home directory with a configuration.
prepare() {
    rm -rf "$1"
    mkdir -p "$1/store" "$1/home/kelp" "$1/source"
    : > "$1/store/active"
    printf 'editor true\nhost example.org\nname Bench User\nuser bench\nreply %s/reply.zip\n' \
        "$1/home" > "$1/home/kelp/config"
}
finish() { rm -rf "$1/source"; touch "$1/done"; echo "$1: $(du -sh "$1" | cut -f1)"; }

for n in "${mails[@]}"; do
    d=$out/mail-$n
    [ -f "$d/done" ] && continue
    prepare "$d"
    python3 bench/make_store.py mail "$n" "$d/source"
    KELP=$d/store HOME=$d/home "$importer" --quiet --mbox "$d/source/inbox.mbox"
    finish "$d"
done
import_news() { # import_news DIR ARTICLES GROUPS
    prepare "$1"
    NO_SPOOL=1 python3 bench/make_store.py news "$2" "$3" "$1/source"
    KELP=$1/store HOME=$1/home "$importer" --quiet "$1/source/packet"
    finish "$1"
}
for n in "${groups[@]}"; do
    [ -f "$out/group-$n/done" ] || import_news "$out/group-$n" "$n" 1
done
for n in "${many[@]}"; do
    [ -f "$out/groups-$n/done" ] || import_news "$out/groups-$n" $((n * 20)) "$n"
done
