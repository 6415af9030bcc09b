#!/usr/bin/env bash
# Measures how packet import grows: kelp-import of 100,000 and of 1,000,000 generated articles
# (200 groups) into empty stores, time per article at each size and their ratio; and 20,000
# articles in 857 groups beside cp of the same bytes followed by sync.
# Usage: bench/import_scale.sh [build-dir]   (set BENCH_DIR to keep the work files)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
importer=$build/import/kelp-import
[ -x "$importer" ] || { echo "build $importer first" >&2; exit 1; }
work=${BENCH_DIR:-$(mktemp -d)}
mkdir -p "$work"
[ -n "${BENCH_DIR:-}" ] || trap 'rm -rf "$work"' EXIT
# The message generator of bench/import.sh.
sed -n "/^cat > \"\$work\/gen.py\" <<'PY'$/,/^PY$/p" bench/import.sh | sed '1d;$d' > "$work/gen.py"

now() { date +%s.%N; }
timed_import() { # packet store: seconds of one import into a fresh store, flushed before
    rm -rf "$2" "$work/h"; mkdir -p "$work/h"; sync
    local t0; t0=$(now)
    KELP=$2 HOME=$work/h "$importer" --quiet "$1" >/dev/null
    local t1; t1=$(now)
    python3 -c "print($t1 - $t0)"
}
declare -A per
for n in 100000 1000000; do
    [ -d "$work/p$n" ] || python3 "$work/gen.py" "$work/p$n" "$n" 200 small scale$n
    t=$(timed_import "$work/p$n" "$work/s$n")
    rm -rf "$work/s$n"
    per[$n]=$(python3 -c "print($t / $n * 1e6)")
    echo "$n articles in 200 groups: $t s, ${per[$n]} us per article"
done
python3 -c "print('per-article time at 1,000,000 / at 100,000: %.2f' % (${per[1000000]} / ${per[100000]}))"

[ -d "$work/mix" ] || python3 "$work/gen.py" "$work/mix" 20000 857 large mix
bytes=$(cat "$work/mix"/*.MSG | wc -c)
best_import=; best_cp=
for _ in 1 2 3; do
    t=$(timed_import "$work/mix" "$work/smix")
    best_import=$(python3 -c "b='$best_import'; print($t if not b or $t < float(b) else b)")
    rm -rf "$work/copy"; sync
    t0=$(now); cp -r "$work/mix" "$work/copy"; sync -f "$work/copy"; t1=$(now)
    best_cp=$(python3 -c "b='$best_cp'; t=$t1-$t0; print(t if not b or t < float(b) else b)")
done
python3 -c "print('20,000 articles in 857 groups, %.1f MB: kelp-import %.3f s, cp+sync %.3f s, ratio %.2f' % ($bytes / 1e6, $best_import, $best_cp, $best_import / $best_cp))"
