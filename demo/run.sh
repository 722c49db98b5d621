#!/usr/bin/env bash
# Builds the guide and its updater, makes a demo program directory with this week's sample
# listings in demo-run/, serves this week's archive on 127.0.0.1 and starts the guide.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
port=8936
"$here/scripts/setup.sh" "$here/build-demo" \
    -DTARVOSS_BUILD_TESTS=OFF -DCMAKE_BUILD_TYPE=Release \
    -DTARVOSS_ARCHIVE_URL="http://127.0.0.1:$port/download/zizerozi.zip"

run="$here/demo-run"
mkdir -p "$run"
cp "$here/build-demo/bin/tarvoss" "$here/build-demo/bin/weekfetch.dll" "$here/build-demo/bin/weekpack" "$run/"
week="$(python3 "$here/demo/make_demo.py" "$run" "$run/www")"
echo "Program directory: $run"
echo "This week's listings: $week"
echo "The same week as an XMLTV guide: http://127.0.0.1:$port/epg/guide.xml.gz"

python3 "$here/demo/archive_server.py" "$run/www/download/zizerozi.zip" --port "$port" >/dev/null 2>&1 &
server=$!
trap 'kill $server 2>/dev/null || true' EXIT
"$run/tarvoss"
