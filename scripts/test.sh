#!/usr/bin/env bash
# Installs what is missing, builds everything in a Debug build with
# AddressSanitizer and UndefinedBehaviorSanitizer, and runs every test.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"
bash scripts/install.sh
# Compiler results are cached (ccache) across builds and clones of this
# repository: paths below the repository are hashed relative to it.
if command -v ccache >/dev/null 2>&1; then
  export CMAKE_C_COMPILER_LAUNCHER=ccache CMAKE_CXX_COMPILER_LAUNCHER=ccache
  export CCACHE_BASEDIR="$here" CCACHE_NOHASHDIR=true
  export CCACHE_SLOPPINESS=${CCACHE_SLOPPINESS:-pch_defines,time_macros,include_file_mtime,include_file_ctime}
  export CCACHE_MAXSIZE=${CCACHE_MAXSIZE:-20G}
fi
build=${RUDO_TEST_BUILD:-build/test}
jobs=${RUDO_JOBS:-$(nproc)}
# lld links the large sanitized test binaries in about a third of the time
# the default linker takes.
linker=()
if command -v ld.lld >/dev/null 2>&1; then
  linker=(-DCMAKE_EXE_LINKER_FLAGS=-fuse-ld=lld)
fi
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DRUDO_SANITIZE=ON -DRUDO_TESTS=ON -DRUDO_WERROR=ON \
  "${linker[@]}" >/dev/null
cmake --build "$build" -j "$jobs"
# Some warnings come only from the optimiser's passes (-Wrestrict,
# -Wstringop-overflow, -Warray-bounds, -Wmaybe-uninitialized ...), which the
# sanitized Debug build above does not run, nor shows where it runs them. The
# program's sources, the tools, the benchmarks and the tests (with their test
# servers) are therefore compiled once more as the optimised build of
# scripts/run.sh compiles them (-O3: GCC 12 gives some of these warnings only
# there), warnings as errors; only compiled, not linked or run.
opt=${RUDO_OPT_BUILD:-build/test-opt}
cmake -S . -B "$opt" -G Ninja -DCMAKE_BUILD_TYPE=Release -DRUDO_TESTS=ON -DRUDO_BENCH=ON -DRUDO_WERROR=ON >/dev/null
mapfile -t objects < <(ninja -C "$opt" -t targets all | sed -n 's/^\(\(src\|tools\|bench\|tests\)\/[^:]*\.cpp\.o\): .*/\1/p' | grep -v 'thrift_generated')
ninja -C "$opt" -j "$jobs" "${objects[@]}"
# The libFuzzer targets (fuzz/) are built by clang beside the main build; the
# tests that run them are skipped where clang is missing.
if command -v clang++ >/dev/null 2>&1; then
  cmake -S fuzz -B "$build/fuzz-clang" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Debug "${linker[@]}" >/dev/null
  cmake --build "$build/fuzz-clang" -j "$jobs"
else
  echo "clang++ not found: the fuzz targets are not built and their tests are skipped"
fi
cd "$build"
exec ctest --output-on-failure -j "$jobs" --timeout 900
