#!/usr/bin/env bash
# Installs what the build and the tests need (Debian 12), then configures and
# builds. Sourced by run.sh and test.sh; packages already present are skipped.
set -euo pipefail

KL_PACKAGES=(
  cmake ninja-build g++ pkg-config ccache
  qtbase5-dev qtdeclarative5-dev qtquickcontrols2-5-dev
  qml-module-qtquick2 qml-module-qtquick-controls2 qml-module-qtquick-window2 qml-module-qtqml-models2
  qml-module-qtquick-layouts qml-module-qt-labs-calendar libqt5sql5-sqlite libsqlite3-dev sqlite3 libqt5websockets5-dev
  libqt5xmlpatterns5-dev qtscript5-dev libqt5svg5-dev qtwebengine5-dev
  qttools5-dev qttools5-dev-tools qttranslations5-l10n qtdeclarative5-dev-tools
  libssl-dev zlib1g-dev libquazip1-qt5-dev libqrencode-dev libhttp-parser-dev
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev llvm-14 lld
  curl openssl
  squid apache2-utils apache2
  python3 python3-olefile python3-cryptography zbar-tools qrencode
  xvfb xdotool chromium chromium-driver python3-selenium
  trayer xclip imagemagick x11-utils openbox wmctrl qt5-image-formats-plugins fonts-dejavu-core
  qtbase5-private-dev qtwebengine5-private-dev libxcb1-dev qml-module-qtwebengine qml-module-qttest
  cups printer-driver-cups-pdf poppler-utils
  gdb
  strace  # the durability tests read the order of a real run's system calls
  iproute2  # ss, with which the web GUI test closes a page's stream
  libglib2.0-bin  # gio, which sets the folder icons for GNOME
  dbus-daemon  # a private session bus for the stand-in notification server of the tray test
  faketime  # libfaketime: a member's program run a year ahead of the server's clock in a two-program test
)

# Further WebDAV servers the compatibility and storage tests run against.
# Their packages start a web server on port 80 where services may start; one
# that cannot be installed on a machine only makes its tests skip.
KL_OPTIONAL_PACKAGES=(
  nginx libnginx-mod-http-dav-ext lighttpd lighttpd-mod-webdav rclone
)

kl_missing_of() {
  local p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || echo "$p"
  done
}

kl_install_missing() {
  local missing optional sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  mapfile -t missing < <(kl_missing_of "${KL_PACKAGES[@]}")
  mapfile -t optional < <(kl_missing_of "${KL_OPTIONAL_PACKAGES[@]}")
  if [ ${#missing[@]} -gt 0 ] || [ ${#optional[@]} -gt 0 ]; then
    $sudo apt-get update
  fi
  if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
  fi
  if [ ${#optional[@]} -gt 0 ]; then
    echo "Installing: ${optional[*]}"
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${optional[@]}" ||
      echo "Could not install ${optional[*]}: their WebDAV server tests will skip." >&2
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
