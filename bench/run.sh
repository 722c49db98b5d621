#!/usr/bin/env bash
# Builds the benchmarks in release mode, generates their data, runs every comparison and prints
# one table. Each ratio is ours / peer, the median of the paired ratios (each of our runs next to
# one of the peer's, alternating, so both meet the same load), with their min..max.
#   bench/run.sh [REPS]                REPS: runs per figure (default 7; about 3 minutes in all)
#   BENCH_GROUPS="search exit"         only these groups (default: every group, in this order):
#       peer      the grep peer's environment: exactly one LC_ALL, C
#       search    the search at 1,000, 4,000 and 16,000 channels, warm and cold, against grep and
#                 ripgrep (default threads and -j1), and how it grows against grep and reading alone
#       nowplaying 正在播出 built at 1,000 and 4,000 channels against one search, and its tick
#       startup   start-up to the first painted window, 1,000 and 16,000 channels, against empty
#       exit      the real guide ended by SIGTERM with 1,000 and 30,000 reminders; WriteSet alone
#       updater   the extraction's process against unzip's, the download's against curl's
#       memory    peak memory of the real guide with its browser engine (its strip's page served here), all its processes (Xvfb)
#       pagememory  the real guide's memory with its strip's page away and served here, against a
#                 minimal Qt Widgets window (bench/bench_memory.sh; Xvfb)
#       xmltv     weekpack converting an XMLTV week against iterparse and tv_cat (about 2 minutes)
#       durable   what the syncs of config.ini's rewrite and of a week swap cost
# A new group is one function group_NAME below that prints ROW|, MEM|, FIG| or NOTE| lines.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${TARVOSS_BENCH_BUILD:-$here/build-e-rel}"
reps="${1:-7}"
data="$build/benchdata"
groups="${BENCH_GROUPS:-peer search nowplaying startup exit updater memory pagememory xmltv durable}"
bin="$build/bench"

build_benchmarks() {
    cmake -S "$here" -B "$build" -G "Unix Makefiles" -DCMAKE_BUILD_TYPE=Release -DTARVOSS_BUILD_TESTS=OFF -DTARVOSS_BUILD_BENCH=ON >/dev/null
    local targets="bench_gen bench_guide tarvoss" t
    for t in bench_updater bench_now_playing; do
        grep -q "add_executable($t " "$here/bench/CMakeLists.txt" && targets="$targets $t"
    done
    cmake --build "$build" -j"$(( $(nproc) > 4 ? 4 : $(nproc) ))" --target $targets >/dev/null
}

# The large week (with its archives) and program directories of other sizes; fixed seeds.
generate_data() {
    "$bin/bench_gen" "$data" >/dev/null
    local n
    for n in 4000 16000; do
        "$bin/bench_gen" --programdir "$data/c$n" --channels "$n" >/dev/null
    done
    for n in 1000 30000; do
        "$bin/bench_gen" --programdir "$data/exit$n" --channels 1000 --reminders "$n" >/dev/null
    done
}

group_peer() { "$bin/bench_guide" peer-env || true; }

group_search() {
    # ripgrep is the search's peer: installed when missing (Debian's ripgrep).
    if ! command -v rg >/dev/null; then
        local sudo=""; [ "$(id -u)" -eq 0 ] || sudo="sudo"
        DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq ripgrep >/dev/null 2>&1 \
            || echo "NOTE|ripgrep could not be installed: its rows are left out"
    fi
    "$bin/bench_guide" search-sizes "$reps" "$data/big" "$data/c4000" "$data/c16000" \
        || echo "NOTE|search benchmark: a check failed (results and grep's count disagree)"
}

group_nowplaying() {
    if [ -x "$bin/bench_now_playing" ]; then
        "$bin/bench_now_playing" "$reps" "$data/big" "$data/c4000" || echo "NOTE|now/next benchmark failed"
    fi
}

group_startup() {
    "$bin/bench_guide" startup-compare "$data/empty" "$reps" "$data/big" "$data/c16000" \
        || echo "NOTE|start-up benchmark failed"
}

group_exit() {
    local n out small="" large="" realSmall="" realLarge="" display="" xvfb="" fifo="$data/exit-display"
    # The real guide needs a display with its browser engine: a private X server.
    if command -v Xvfb >/dev/null; then
        rm -f "$fifo" && mkfifo "$fifo"
        Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
        xvfb=$!
        read -r display <"$fifo"
        rm -f "$fifo"
    else
        echo "NOTE|real exit: Xvfb is not installed, skipped"
    fi
    for n in 1000 30000; do
        out="$("$bin/bench_guide" exit "$data/exit$n" "$reps")" || echo "NOTE|exit benchmark failed for $n reminders"
        grep -v '^EXIT|' <<<"$out" || true
        [ "$n" = 1000 ] && small="$(grep '^EXIT|' <<<"$out" | cut -d'|' -f3)"
        [ "$n" = 30000 ] && large="$(grep '^EXIT|' <<<"$out" | cut -d'|' -f3)"
        # The real guide, its program directory a copy of this one (its save rewrites config.ini).
        [ -n "$display" ] || continue
        rm -rf "$data/exitreal$n" && cp -r "$data/exit$n" "$data/exitreal$n" && cp "$build/bin/tarvoss" "$data/exitreal$n/"
        out="$(DISPLAY=":$display" QT_QPA_PLATFORM=xcb "$bin/bench_guide" exit-real "$data/exitreal$n/tarvoss" \
            "$data/exitreal$n" "$reps")" || echo "NOTE|real exit benchmark failed (or did not save) for $n reminders"
        grep -v '^EXITREAL|' <<<"$out" || true
        [ "$n" = 1000 ] && realSmall="$(grep '^EXITREAL|' <<<"$out" | cut -d'|' -f3)"
        [ "$n" = 30000 ] && realLarge="$(grep '^EXITREAL|' <<<"$out" | cut -d'|' -f3)"
    done
    if [ -n "$xvfb" ]; then
        kill "$xvfb" 2>/dev/null || true
        wait "$xvfb" 2>/dev/null || true
    fi
    # Thirty times the reminders: linear work takes at most thirty times as long.
    if [ -n "$small" ] && [ -n "$large" ]; then
        awk -v s="$small" -v l="$large" 'BEGIN { r = s > 0 ? l / s : 0;
            printf "ROW|(g) exit: WriteSet, 30,000 / 1,000 reminders|%.2f|%.2f|%.2f|30.00|%s|30x the reminders|\n",
                   l, s, r, r <= 30 ? "ok" : "MISSED" }'
    fi
    if [ -n "$realSmall" ] && [ -n "$realLarge" ]; then
        awk -v s="$realSmall" -v l="$realLarge" 'BEGIN { r = s > 0 ? l / s : 0;
            printf "ROW|(g) exit: SIGTERM of the real guide, 30,000 / 1,000 reminders|%.2f|%.2f|%.2f|30.00|%s|signal to the end of the process: %.1f ms more|\n",
                   l, s, r, r <= 30 ? "ok" : "MISSED", l - s }'
    fi
}

group_updater() {
    if [ -x "$bin/bench_updater" ]; then
        "$bin/bench_updater" all "$data" "$reps" 2>/dev/null || echo "NOTE|updater benchmark failed"
    fi
}

# The real guide in a private X server with its browser engine: the peak over time of the sum of
# the resident memory of the guide and every process below it, while it starts, shows the
# advertisement strip and runs an empty search of 1,000 channels clicked as a person would.
# RSS counts shared pages once per process; PSS shares them out, so its sum is the true total.
group_memory() {
    local tool
    for tool in Xvfb xdotool; do
        command -v "$tool" >/dev/null || { echo "NOTE|guide memory: $tool is not installed, skipped"; return; }
    done
    local dir="$data/real" monday
    monday="$(date -d "$(( $(date +%u) - 1 )) days ago" +%Y-%-m-%-d)"
    "$bin/bench_gen" --programdir "$dir" --channels 1000 "$monday" >/dev/null
    cp "$build/bin/tarvoss" "$build/bin/tarvoss_webview.so" "$dir/"
    local fifo="$dir/display" display xvfb guide
    rm -f "$fifo" && mkfifo "$fifo"
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
    xvfb=$!
    read -r display <"$fifo"
    # The strip's page served here, so the browser engine starts as it does for a reachable page
    # (the built-in address is away, and a strip without its page starts no engine).
    mkdir -p "$dir/www" && printf '<html><body>strip</body></html>' >"$dir/www/ads.htm"
    local port pager i
    port="$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')"
    python3 -m http.server "$port" --bind 127.0.0.1 --directory "$dir/www" >/dev/null 2>&1 &
    pager=$!
    for i in $(seq 1 50); do  # the strip asks once at start: the page must be there by then
        curl -sf -o /dev/null "http://127.0.0.1:$port/ads.htm" && break
        sleep 0.1
    done
    (cd "$dir" && DISPLAY=":$display" QT_QPA_PLATFORM=xcb TARVOSS_ADS_URL="http://127.0.0.1:$port/ads.htm" \
        exec ./tarvoss >/dev/null 2>&1) &
    guide=$!
    local peakRss=0 peakPss=0 peakProcs=0 window=""
    sample() {  # the guide's process tree: RSS and PSS summed, in kB
        local pids="$guide" frontier="$guide" next p rss=0 pss=0 count=0
        while [ -n "$frontier" ]; do
            next=""
            for p in $frontier; do next="$next $(pgrep -P "$p" | tr '\n' ' ' || true)"; done
            frontier="$(echo $next)"
            pids="$pids $frontier"
        done
        for p in $pids; do
            [ -r "/proc/$p/smaps_rollup" ] || continue
            read -r r s < <(awk '/^Rss:/ { r = $2 } /^Pss:/ { s = $2 } END { print r + 0, s + 0 }' "/proc/$p/smaps_rollup" 2>/dev/null || echo "0 0")
            rss=$((rss + r)); pss=$((pss + s)); count=$((count + 1))
        done
        ((rss > peakRss)) && peakRss=$rss
        ((pss > peakPss)) && peakPss=$pss
        ((count > peakProcs)) && peakProcs=$count
        return 0
    }
    for i in $(seq 1 150); do  # the window, then the browser engine's processes
        sample
        [ -z "$window" ] && window="$(DISPLAY=":$display" xdotool search --name '^Vindla$' 2>/dev/null | head -n1 || true)"
        [ -n "$window" ] && pgrep -P "$guide" -f QtWebEngineProcess >/dev/null && break
        sleep 0.2
    done
    if [ -n "$window" ]; then
        for i in $(seq 1 25); do sample; sleep 0.2; done  # the strip's page loads
        # "搜索" (opt1(1)), then "搜索节目" (cmdSL) with the search box empty.
        DISPLAY=":$display" xdotool mousemove --window "$window" 820 76 click 1 >/dev/null 2>&1 || true
        sleep 0.5
        DISPLAY=":$display" xdotool mousemove --window "$window" 828 588 click 1 >/dev/null 2>&1 || true
        for i in $(seq 1 40); do sample; sleep 0.2; done
    fi
    kill -TERM "$guide" 2>/dev/null || true
    wait "$guide" 2>/dev/null || true
    kill "$xvfb" "$pager" 2>/dev/null || true
    wait "$xvfb" "$pager" 2>/dev/null || true
    rm -f "$fifo"
    if [ -z "$window" ]; then
        echo "NOTE|guide memory: the guide's window never appeared"
        return
    fi
    echo "MEM|(f) real guide, browser engine, empty search: sum of RSS|$peakRss|$peakProcs processes at most"
    echo "MEM|(f) real guide, browser engine, empty search: sum of PSS|$peakPss|shared pages shared out"
}

group_pagememory() { "$here/bench/bench_memory.sh" "$build" "$data" || echo "NOTE|page memory benchmark failed"; }

# XMLTV: weekpack turning a 1,000-channel week into a week folder, beside Python's iterparse
# counting the programmes and XMLTV's own tv_cat (the slow peer, run once).
group_xmltv() {
    cmake --build "$build" -j"$(( $(nproc) > 4 ? 4 : $(nproc) ))" --target weekpack bench_gen_xmltv bench_xmltv >/dev/null
    "$bin/bench_gen_xmltv" "$data/xmltv" >/dev/null
    "$bin/bench_xmltv" "$build/bin/weekpack" "$data/xmltv" "$reps" || echo "NOTE|XMLTV benchmark failed"
}

# The syncs of the durable writes, on the disk that holds the benchmark data.
group_durable() {
    cmake --build "$build" -j"$(( $(nproc) > 4 ? 4 : $(nproc) ))" --target bench_durable >/dev/null
    "$bin/bench_durable" "$data/durable" "$reps" || echo "NOTE|durability benchmark failed"
}

build_benchmarks
generate_data
export QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR="${XDG_RUNTIME_DIR:-$(mktemp -d)}"
out="$(mktemp)"
trap 'rm -f "$out"' EXIT
started="$(date -u '+%Y-%m-%d %H:%M UTC')"
loadBefore="$(cut -d' ' -f1-3 /proc/loadavg)"
for g in $groups; do
    if declare -F "group_$g" >/dev/null; then
        "group_$g" >>"$out" 2>/dev/null || echo "NOTE|group $g failed" >>"$out"
    else
        echo "NOTE|no such group: $g" >>"$out"
    fi
done
loadAfter="$(cut -d' ' -f1-3 /proc/loadavg)"

echo
echo "date $started; $(nproc) of $(nproc --all) cores; load average (1, 5, 15 min) $loadBefore before, $loadAfter after; REPS $reps"
echo
printf '%-50s %9s %9s %6s %11s %7s  %-6s  %s\n' "figure" "ours ms" "peer ms" "ratio" "min..max" "target" "result" "note"
printf '%-50s %9s %9s %6s %11s %7s  %-6s  %s\n' "------" "-------" "-------" "-----" "--------" "------" "------" "----"
{ grep '^ROW|' "$out" || true; } | while IFS='|' read -r _ label ours peer ratio target result note range; do
    printf '%-50s %9s %9s %6s %11s %7s  %-6s  %s\n' "$label" "$ours" "$peer" "$ratio" "$range" "<=$target" "$result" "$note"
done
if grep -q '^FIG|' "$out"; then
    echo
    { grep '^FIG|' "$out" || true; } | while IFS='|' read -r _ label value unit note; do
        printf '%-62s %10s %-6s %s\n' "$label" "$value" "$unit" "$note"
    done
fi
echo
printf '%-62s %10s\n' "peak memory" "MB"
{ grep '^MEM|' "$out" || true; } | while IFS='|' read -r _ label kb note; do
    printf '%-62s %10.1f  %s\n' "$label" "$(awk -v kb="$kb" 'BEGIN { print kb / 1024 }')" "$note"
done
if grep -q '^NOTE|' "$out"; then
    echo
    grep '^NOTE|' "$out" | cut -d'|' -f2-
fi
