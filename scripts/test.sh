#!/usr/bin/env bash
# Installs what is missing, builds the sanitized test build and runs the
# whole suite with ctest. Extra arguments go to ctest (e.g. -R kernel).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source "$here/setup.sh"

kl_install_missing
build="$here/../build/test"
kl_build "$build" Debug -DKL_SANITIZE=ON
cd "$build"
ctest --output-on-failure --parallel "$(nproc)" "$@"
