#!/usr/bin/env bash
# Installs what is missing, builds the workbench (Release) and starts it.
# RUDO_JOBS sets the number of build jobs (default: one per processor).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"
bash scripts/install.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DRUDO_TESTS=OFF >/dev/null
cmake --build build/release -j "${RUDO_JOBS:-$(nproc)}"
exec build/release/rudoriveradivevaz "$@"
