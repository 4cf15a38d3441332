#!/usr/bin/env bash
# Installs what building and running need, builds the workbench (Release)
# and starts it.
# RUDO_JOBS sets the number of build jobs (default: one per processor).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"
bash scripts/install.sh --run
# Compiler results are cached (ccache) across builds and clones of this
# repository, as scripts/test.sh does.
if command -v ccache >/dev/null 2>&1; then
  export CMAKE_C_COMPILER_LAUNCHER=ccache CMAKE_CXX_COMPILER_LAUNCHER=ccache
  export CCACHE_BASEDIR="$here" CCACHE_NOHASHDIR=true
  export CCACHE_SLOPPINESS=${CCACHE_SLOPPINESS:-pch_defines,time_macros,include_file_mtime,include_file_ctime}
  export CCACHE_MAXSIZE=${CCACHE_MAXSIZE:-20G}
fi
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DRUDO_TESTS=OFF >/dev/null
cmake --build build/release -j "${RUDO_JOBS:-$(nproc)}"
exec build/release/rudoriveradivevaz "$@"
