#!/usr/bin/env bash
# Builds the fuzz targets with clang (libFuzzer, ASan, UBSan) in their own build folder and runs
# each for a bounded time, starting from the seeds in fuzz/corpus/<target>.
#   fuzz/run.sh [SECONDS per target, default 60] [target ...]     targets: settings listing cp936 extract xmltv search
# Installs clang and its fuzzer runtime (Debian's clang, libclang-rt-14-dev) when they are missing.
# A crashing input is written to <build>/artifacts/<target>/; copy it to fuzz/regressions/<target>/
# so that tests/fault/test_fuzz_regressions replays it in every test run.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="${TARVOSS_FUZZ_BUILD:-$here/../build-e-fuzz}"
seconds="${1:-60}"
shift || true
targets="${*:-settings listing cp936 extract xmltv search}"

for p in clang libclang-rt-14-dev; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        sudo=""; [ "$(id -u)" -eq 0 ] || sudo="sudo"
        $sudo apt-get update -qq && DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq clang libclang-rt-14-dev >/dev/null
        break
    fi
done

CC=clang CXX=clang++ cmake -S "$here" -B "$build" -G "Unix Makefiles" -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build "$build" -j"$(( $(nproc) > 8 ? 8 : $(nproc) ))" >/dev/null

export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 ASAN_OPTIONS=detect_leaks=1
export LSAN_OPTIONS="suppressions=$here/lsan.supp"
status=0
for t in $targets; do
    corpus="$build/corpus/$t"
    artifacts="$build/artifacts/$t"
    mkdir -p "$corpus" "$artifacts"
    cp -n "$here/corpus/$t/"* "$corpus/" 2>/dev/null || true
    cp -n "$here/regressions/$t/"* "$corpus/" 2>/dev/null || true
    max_len=4096
    [ "$t" = extract ] && max_len=65536
    echo "== $t: $seconds s"
    if "$build/fuzz_$t" "$corpus" -max_total_time="$seconds" -max_len="$max_len" -rss_limit_mb=2048 \
        -timeout=20 -artifact_prefix="$artifacts/" -print_final_stats=1 >"$build/$t.log" 2>&1; then
        grep -E '^stat::number_of_executed_units|^stat::peak_rss_mb' "$build/$t.log" | tr '\n' ' '
        echo "corpus $(ls "$corpus" | wc -l) inputs: no failure"
    else
        status=1
        echo "FAILED; see $build/$t.log and $artifacts/"
        grep -m5 -E 'ERROR|fuzz check failed|runtime error' "$build/$t.log" || true
    fi
done
exit $status
