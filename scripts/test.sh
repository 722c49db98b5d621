#!/usr/bin/env bash
# Installs what is needed, builds, and runs the whole test suite headless.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
"$here/scripts/setup.sh" "$here/build-test" -DCMAKE_BUILD_TYPE=RelWithDebInfo
cd "$here/build-test"
ctest --output-on-failure -j"$(( $(nproc) > 8 ? 8 : $(nproc) ))" --timeout 600
