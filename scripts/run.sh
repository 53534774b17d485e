#!/usr/bin/env bash
# Installs what is missing, builds the program and starts it in the
# foreground until it is stopped:
#   scripts/run.sh               keldarine webgui (home and data in ~/.moravelle)
#   scripts/run.sh desktop       keldarine's window and tray icon (needs a display)
#   scripts/run.sh [arguments]   keldarine with these arguments
# A running instance is stopped with: scripts/run.sh shutdown
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
program="$here/../build/release/src/keldarine"

# A stop never installs or builds: it only reaches an instance that is
# already running, and that one was started from a program already built.
for arg in "$@"; do
  if [ "$arg" = shutdown ]; then
    if [ ! -x "$program" ]; then
      echo "No program is built in build/release, so none started from here is running."
      exit 0
    fi
    exec "$program" "$@"
  fi
done

source "$here/setup.sh"
kl_install_missing
kl_build "$here/../build/release" RelWithDebInfo -DKL_BUILD_TESTS=OFF -DKL_BUILD_BENCH=OFF
if [ $# -eq 0 ]; then
  set -- webgui
elif [ "$1" = desktop ]; then
  # The window is the program's mode when it is given no mode.
  shift
fi
exec "$program" "$@"
