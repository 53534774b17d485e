#!/usr/bin/env bash
# Installs what the build and the tests need (Debian 12), then configures and
# builds. Sourced by run.sh and test.sh; packages already present are skipped.
set -euo pipefail

KL_PACKAGES=(
  cmake ninja-build g++ pkg-config ccache
  qtbase5-dev qtdeclarative5-dev qtquickcontrols2-5-dev
  qml-module-qtquick2 qml-module-qtquick-controls2 qml-module-qtquick-window2
  qml-module-qtquick-layouts libqt5sql5-sqlite libsqlite3-dev sqlite3 libqt5websockets5-dev
  libqt5xmlpatterns5-dev qtscript5-dev libqt5svg5-dev qtwebengine5-dev
  qttools5-dev qttools5-dev-tools
  libssl-dev zlib1g-dev libquazip1-qt5-dev libqrencode-dev libhttp-parser-dev
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev
  curl openssl
  squid apache2-utils apache2
  python3 python3-olefile python3-cryptography
  xvfb
)

kl_install_missing() {
  local missing=()
  for p in "${KL_PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    local sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    $sudo apt-get update
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
  fi
}

# kl_build <build-dir> <build-type> [extra cmake args...]
kl_build() {
  local dir="$1" type="$2"; shift 2
  local src
  src="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
  cmake -S "$src" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE="$type" "$@"
  cmake --build "$dir" --parallel "$(nproc)"
}
