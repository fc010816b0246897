#!/usr/bin/env bash
# One entry for building, testing and running the program on Debian 12.
#   ./zq.sh test   install the packages, build everything, run every test
#   ./zq.sh run    install the packages, build, start the local stand-in service and the program
set -euo pipefail
cd "$(dirname "$0")"

PACKAGES=(build-essential cmake qt6-base-dev qt6-svg-dev qt6-tools-dev qt6-l10n-tools qt6-translations-l10n libsqlitecpp-dev
  nlohmann-json3-dev libcpp-httplib-dev libspdlog-dev libarchive-dev libcurl4-openssl-dev libsdl2-dev
  libx11-dev libxtst-dev libgtest-dev libgmock-dev pkgconf ninja-build xvfb xauth openbox fonts-wqy-microhei
  wine wine64 wine32:i386 gcc-mingw-w64-i686 gcc-mingw-w64-x86-64)
BUILD_DIR=${BUILD_DIR:-build}

install_packages() {
  if dpkg-query -W -f='${Status}\n' "${PACKAGES[@]}" 2>/dev/null | grep -qv 'install ok installed' ||
     ! dpkg-query -W "${PACKAGES[@]}" >/dev/null 2>&1; then
    local sudo=()
    [[ $(id -u) -eq 0 ]] || sudo=(sudo)
    # Most Windows programs of the catalogue are 32-bit: Wine's 32-bit side comes from i386.
    if ! dpkg --print-foreign-architectures | grep -qx i386; then
      "${sudo[@]}" dpkg --add-architecture i386
    fi
    "${sudo[@]}" apt-get update
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${PACKAGES[@]}"
  fi
}

build() {
  local werror=OFF
  [[ -n ${CI:-} ]] && werror=ON
  cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZQ_WERROR=$werror "$@"
  cmake --build "$BUILD_DIR" -j "$(nproc)"
}

case ${1:-} in
  test)
    install_packages
    build
    ctest --test-dir "$BUILD_DIR" --output-on-failure -j "$(nproc)" --timeout 300
    ;;
  run)
    install_packages
    build -DZQ_BUILD_TESTS=OFF
    exec tools/run-demo.sh "$BUILD_DIR"
    ;;
  *)
    echo "usage: $0 test|run" >&2
    exit 2
    ;;
esac
