#!/usr/bin/env bash
# Installs what is missing, builds everything in a Debug build with
# AddressSanitizer and UndefinedBehaviorSanitizer, and runs every test.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"
bash scripts/install.sh
build=${RUDO_TEST_BUILD:-build/test}
jobs=${RUDO_JOBS:-$(nproc)}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DRUDO_SANITIZE=ON -DRUDO_TESTS=ON >/dev/null
cmake --build "$build" -j "$jobs"
cd "$build"
exec ctest --output-on-failure -j "$jobs" --timeout 900
