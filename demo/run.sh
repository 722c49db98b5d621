#!/usr/bin/env bash
# Builds the guide and its updater, makes a demo program directory with this week's sample
# listings in demo-run/, serves this week's archive on 127.0.0.1 and starts the guide. The server
# runs as long as the guide does.
#
#   demo/run.sh [--port N] [--without-week]
#     --port N          the archive server's port (default: $TARVOSS_DEMO_PORT, else 8936)
#     --without-week    start without this week's listings, so the guide's first act is a whole
#                       update cycle from the demo server (正在更新! then 更新成功!)
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
port="${TARVOSS_DEMO_PORT:-8936}"
withoutWeek=0
while (($#)); do
    case "$1" in
        --port) port="${2:-}"; shift 2 || { echo "demo: --port needs a number" >&2; exit 2; } ;;
        --port=*) port="${1#--port=}"; shift ;;
        --without-week) withoutWeek=1; shift ;;
        -h|--help) sed -n '2,9p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
        *) echo "demo: unknown option $1 (see --help)" >&2; exit 2 ;;
    esac
done
if ! [[ "$port" =~ ^[0-9]+$ ]] || ((port < 1 || port > 65535)); then
    echo "demo: the port must be a number from 1 to 65535, not '$port'" >&2
    exit 2
fi

# A busy port would leave the guide talking to someone else's server: stop before building.
port_taken() {
    python3 - "$port" <<'EOF'
import socket, sys
s = socket.socket()
try:
    s.bind(("127.0.0.1", int(sys.argv[1])))
except OSError:
    sys.exit(0)
sys.exit(1)
EOF
}
taken_message() {
    echo "demo: port $port on 127.0.0.1 is already in use; choose another with --port N or TARVOSS_DEMO_PORT=N" >&2
}
if port_taken; then
    taken_message
    exit 1
fi

"$here/scripts/setup.sh" "$here/build-demo" \
    -DTARVOSS_BUILD_TESTS=OFF -DCMAKE_BUILD_TYPE=Release \
    -DTARVOSS_ARCHIVE_URL="http://127.0.0.1:$port/download/zizerozi.zip"

run="$here/demo-run"
mkdir -p "$run"
cp "$here/build-demo/bin/tarvoss" "$here/build-demo/bin/tarvoss_webview.so" "$here/build-demo/bin/weekfetch.dll" "$here/build-demo/bin/weekpack" "$run/"
week="$(python3 "$here/demo/make_demo.py" "$run" "$run/www")"
if ((withoutWeek)); then
    rm -rf -- "$week"
fi
echo "Program directory: $run"
if ((withoutWeek)); then
    echo "This week's listings: none yet; the guide's updater fetches them into $week"
else
    echo "This week's listings: $week"
fi
echo "The same week as an archive: http://127.0.0.1:$port/download/zizerozi.zip"
echo "The same week as an XMLTV guide: http://127.0.0.1:$port/epg/guide.xml.gz"

log="$run/server.log"
python3 "$here/demo/archive_server.py" "$run/www/download/zizerozi.zip" --port "$port" >"$log" 2>&1 &
server=$!
trap 'kill $server 2>/dev/null || true' EXIT
# Up once it answers; gone means it could not listen (taken since the check above).
for _ in $(seq 1 50); do
    if ! kill -0 "$server" 2>/dev/null; then
        grep -q "Address already in use" "$log" && taken_message || cat "$log" >&2
        exit 1
    fi
    curl -s -o /dev/null --max-time 1 "http://127.0.0.1:$port/" && break
    sleep 0.1
done
echo "Archive server log: $log (the server ends with the guide)"
"$run/tarvoss"
