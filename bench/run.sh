#!/usr/bin/env bash
# Builds the benchmarks in release mode, generates the large week, runs every comparison in one go
# and prints the table. Each ratio is ours / peer, both measured side by side in this run (medians).
#   bench/run.sh [REPS]        REPS: runs per figure (default 7)
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${TARVOSS_BENCH_BUILD:-$here/build-e-rel}"
reps="${1:-7}"
data="$build/benchdata"

cmake -S "$here" -B "$build" -G "Unix Makefiles" -DCMAKE_BUILD_TYPE=Release -DTARVOSS_BUILD_TESTS=OFF >/dev/null
targets="bench_gen bench_guide"
for t in bench_updater; do
    grep -q "add_executable($t " "$here/bench/CMakeLists.txt" && targets="$targets $t"
done
cmake --build "$build" -j"$(( $(nproc) > 8 ? 8 : $(nproc) ))" --target $targets >/dev/null

"$build/bench/bench_gen" "$data" >/dev/null
export QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR="${XDG_RUNTIME_DIR:-$(mktemp -d)}"
out="$(mktemp)"
trap 'rm -f "$out"' EXIT
"$build/bench/bench_guide" search "$data/big" "$reps" >>"$out" 2>/dev/null || echo "search benchmark failed" >&2
"$build/bench/bench_guide" startup-compare "$data/big" "$data/empty" "$reps" >>"$out" 2>/dev/null \
    || echo "start-up benchmark failed" >&2
if [ -x "$build/bench/bench_updater" ]; then
    "$build/bench/bench_updater" all "$data" "$reps" >>"$out" 2>/dev/null || echo "updater benchmark failed" >&2
fi

# XMLTV: weekpack turning a 1,000-channel week into a week folder, beside Python's iterparse
# counting the programmes and XMLTV's own tv_cat (the slow peer, run once).
cmake --build "$build" -j"$(( $(nproc) > 8 ? 8 : $(nproc) ))" --target weekpack bench_gen_xmltv bench_xmltv >/dev/null
"$build/bench/bench_gen_xmltv" "$data/xmltv" >/dev/null
"$build/bench/bench_xmltv" "$build/bin/weekpack" "$data/xmltv" "$reps" >>"$out" 2>/dev/null \
    || echo "XMLTV benchmark failed" >&2

echo
printf '%-52s %10s %10s %7s %7s  %s\n' "figure" "ours ms" "peer ms" "ratio" "target" "result"
printf '%-52s %10s %10s %7s %7s  %s\n' "------" "-------" "-------" "-----" "------" "------"
grep '^ROW|' "$out" | while IFS='|' read -r _ label ours peer ratio target result note; do
    printf '%-52s %10s %10s %7s %7s  %s  %s\n' "$label" "$ours" "$peer" "$ratio" "<=$target" "$result" "$note"
done
echo
printf '%-52s %12s\n' "peak memory (max RSS)" "MB"
grep '^MEM|' "$out" | while IFS='|' read -r _ label kb note; do
    printf '%-52s %12.1f  %s\n' "$label" "$(awk -v kb="$kb" 'BEGIN { print kb / 1024 }')" "$note"
done
