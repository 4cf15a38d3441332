#!/usr/bin/env bash
# Installs what a fresh Debian 12 machine lacks to build, run and test the
# workbench. Idempotent, and quiet when everything is there.
#   install.sh          what building, running and testing need
#   install.sh --run    only what building and running the workbench need
#                       (no test servers, test libraries or their npm packages)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
tests=1
[ "${1:-}" = "--run" ] && tests=0

# Building and running (ccache keeps compiler results across builds).
packages=(
  build-essential cmake ninja-build pkg-config git ccache
  qt6-base-dev qt6-base-dev-tools qt6-charts-dev qt6-image-formats-plugins qt6-svg-dev
  libgl-dev libqt6opengl6-dev zlib1g-dev thrift-compiler libthrift-dev libboost-dev
  libssl-dev libcurl4-openssl-dev nlohmann-json3-dev rapidjson-dev libpugixml-dev libxlsxwriter-dev
  libsqlite3-dev
)
# The tests, their servers, the benchmarks and the fuzz targets.
if [ "$tests" = 1 ]; then
  packages+=(
    memcached sasl2-bin libsasl2-modules locales
    libgtest-dev libgmock-dev libbenchmark-dev libbson-dev
    xvfb xauth clang libclang-rt-14-dev lld
  )
  command -v node >/dev/null 2>&1 || packages+=(nodejs)
  command -v npm >/dev/null 2>&1 || packages+=(npm)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing Debian packages: ${missing[*]}"
  SUDO=; [ "$(id -u)" -eq 0 ] || SUDO=sudo
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# npm packages of the test peers, pinned by tests/peers/package-lock.json.
peers=$here/tests/peers
if [ "$tests" = 1 ] && [ -f "$peers/package-lock.json" ]; then
  stamp=$peers/node_modules/.lock-stamp
  if [ ! -f "$stamp" ] || ! cmp -s "$stamp" "$peers/package-lock.json"; then
    echo "Installing npm packages of the test peers"
    (cd "$peers" && npm ci --no-audit --no-fund --loglevel=error >/dev/null)
    cp "$peers/package-lock.json" "$stamp"
  fi
fi
