#!/usr/bin/env bash
# The real guide's memory with its advertisement page away and with a page served here, beside a
# minimal Qt Widgets window, all in one private X server in the same run: RSS and PSS summed over
# the guide and every process below it (the browser engine's among them), once the window is up
# and after an empty search of 1,000 channels ("搜索", then "搜索节目"), clicked as a person would.
# RSS counts shared pages once per process; PSS shares them out, so its sum is the true total.
#   bench/bench_memory.sh BUILD_DIR DATA_DIR     prints MEM| and FIG| lines for bench/run.sh
set -euo pipefail
build="$1"
data="$2"
for tool in Xvfb xdotool python3 c++ pkg-config; do
    command -v "$tool" >/dev/null || { echo "NOTE|page memory: $tool is not installed, skipped"; exit 0; }
done
work="$data/pagememory"
rm -rf "$work" && mkdir -p "$work"
monday="$(date -d "$(( $(date +%u) - 1 )) days ago" +%Y-%-m-%-d)"
"$build/bench/bench_gen" --programdir "$work/guide" --channels 1000 "$monday" >/dev/null
# The guide and the module of its strip's browser view, which it loads only once the page answers.
cp "$build/bin/tarvoss" "$build/bin/tarvoss_webview.so" "$work/guide/"

# The peer: a window and nothing else, from the same Qt.
cat >"$work/minimal.cpp" <<'EOF'
#include <QApplication>
#include <QWidget>
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget w;
    w.setWindowTitle("minimal");
    w.resize(904, 620);
    w.show();
    return app.exec();
}
EOF
# shellcheck disable=SC2046
c++ -O2 -fPIC -std=c++17 "$work/minimal.cpp" -o "$work/minimal" $(pkg-config --cflags --libs Qt6Widgets)

# The strip's page, served on a port of its own; a closed port stands for a page that is away.
mkdir -p "$work/www"
printf '<!DOCTYPE html><html><head><meta charset="utf-8"></head><body style="margin:0;background:#f6e7b0">广告</body></html>\n' \
    >"$work/www/ads.htm"
python3 - "$work/www" "$work/port" <<'EOF' &
import functools, http.server, sys
class Quiet(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass
handler = functools.partial(Quiet, directory=sys.argv[1])
server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
open(sys.argv[2], "w").write(str(server.server_address[1]))
server.serve_forever()
EOF
pageServer=$!
closed="$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')"

fifo="$work/display"
mkfifo "$fifo"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
xvfb=$!
read -r display <"$fifo"
trap 'kill $pageServer $xvfb 2>/dev/null || true' EXIT
for _ in $(seq 1 50); do [ -s "$work/port" ] && break; sleep 0.1; done
page="http://127.0.0.1:$(cat "$work/port")/ads.htm"
export DISPLAY=":$display" QT_QPA_PLATFORM=xcb
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -p -m 700 "$XDG_RUNTIME_DIR"

# "PROCESSES RSS PSS" (kB) of the process tree below $1.
tree_memory() {
    local pids="$1" frontier="$1" next p r s rss=0 pss=0 count=0
    while [ -n "$frontier" ]; do
        next=""
        for p in $frontier; do next="$next $(pgrep -P "$p" | tr '\n' ' ' || true)"; done
        frontier="$(echo $next)"
        pids="$pids $frontier"
    done
    for p in $pids; do
        [ -r "/proc/$p/smaps_rollup" ] || continue
        read -r r s < <(awk '/^Rss:/ { r = $2 } /^Pss:/ { s = $2 } END { print r + 0, s + 0 }' \
            "/proc/$p/smaps_rollup" 2>/dev/null || echo "0 0")
        rss=$((rss + r)); pss=$((pss + s)); count=$((count + 1))
    done
    echo "$count $rss $pss"
}

window_of() {  # waits up to 60 s for a window named $1
    local w="" i
    for i in $(seq 1 300); do
        w="$(xdotool search --name "$1" 2>/dev/null | head -n1 || true)"
        [ -n "$w" ] && break
        sleep 0.2
    done
    echo "$w"
}

"$work/minimal" >/dev/null 2>&1 &
minimal=$!
[ -n "$(window_of '^minimal$')" ] && sleep 2
read -r _ _ minimalPss < <(tree_memory "$minimal")
kill "$minimal" 2>/dev/null || true
wait "$minimal" 2>/dev/null || true
echo "MEM|minimal Qt Widgets window (peer), PSS|$minimalPss|one process"

# $1 label, $2 the strip's address
measure_guide() {
    local label="$1" address="$2" guide window procs rss pss
    (cd "$work/guide" && TARVOSS_ADS_URL="$address" exec ./tarvoss >/dev/null 2>&1) &
    guide=$!
    window="$(window_of '^Vindla$')"
    if [ -z "$window" ]; then
        echo "NOTE|page memory: the guide's window never appeared ($label)"
        kill "$guide" 2>/dev/null || true
        return
    fi
    sleep 6  # the page is asked for and, when it answers, the engine starts and draws it
    read -r procs rss pss < <(tree_memory "$guide")
    echo "MEM|guide, page $label, at start: sum of RSS|$rss|$procs processes"
    echo "MEM|guide, page $label, at start: sum of PSS|$pss|$procs processes"
    startPss=$pss
    # "搜索" (opt1(1)), then "搜索节目" (cmdSL) with the search box empty.
    xdotool mousemove --window "$window" 820 76 click 1 >/dev/null 2>&1 || true
    sleep 0.5
    xdotool mousemove --window "$window" 828 588 click 1 >/dev/null 2>&1 || true
    sleep 6
    read -r procs rss pss < <(tree_memory "$guide")
    echo "MEM|guide, page $label, after the search: sum of RSS|$rss|$procs processes"
    echo "MEM|guide, page $label, after the search: sum of PSS|$pss|$procs processes"
    searchPss=$pss
    kill -TERM "$guide" 2>/dev/null || true
    wait "$guide" 2>/dev/null || true
}

measure_guide "away" "http://127.0.0.1:$closed/ads.htm"
awayStart=$startPss awaySearch=$searchPss
measure_guide "served here" "$page"
awk -v m="$minimalPss" -v a="$awayStart" -v b="$awaySearch" -v c="$startPss" -v d="$searchPss" 'BEGIN {
    if (m <= 0) exit
    printf "FIG|PSS, page away, at start / minimal window (target <= 2)|%.2f|x|%s\n", a / m, a / m <= 2 ? "ok" : "MISSED"
    printf "FIG|PSS, page away, after the search / minimal window (target <= 2)|%.2f|x|%s\n", b / m, b / m <= 2 ? "ok" : "MISSED"
    printf "FIG|PSS, page served here, at start / minimal window|%.2f|x|\n", c / m
    printf "FIG|PSS, page served here, after the search / minimal window|%.2f|x|\n", d / m
}'
