#!/usr/bin/env bash
# Installs what is missing, builds the program and starts it with the
# arguments given: scripts/run.sh [arguments]
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source "$here/setup.sh"

kl_install_missing
kl_build "$here/../build/release" RelWithDebInfo -DKL_BUILD_TESTS=OFF -DKL_BUILD_BENCH=OFF
exec "$here/../build/release/src/keldarine" "$@"
