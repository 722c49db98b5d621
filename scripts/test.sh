#!/usr/bin/env bash
# Installs what is needed, builds, and runs the whole test suite headless: once as released, then
# once more built with AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
jobs="$(( $(nproc) > 8 ? 8 : $(nproc) ))"

"$here/scripts/setup.sh" "$here/build-test" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARVOSS_BUILD_BENCH=ON -DTARVOSS_WERROR=ON
# The sources keep the style of .clang-format (clang-format is installed by the set-up above).
(cd "$here" && git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run --Werror)
(cd "$here/build-test" && ctest --output-on-failure -j"$jobs" --timeout 600)

"$here/scripts/setup.sh" "$here/build-test-asan" -DCMAKE_BUILD_TYPE=Debug -DTARVOSS_SANITIZE=ON -DTARVOSS_WERROR=ON
(cd "$here/build-test-asan" && ctest --output-on-failure -j"$jobs" --timeout 900)
