#!/usr/bin/env bash
# Two programs on one machine sharing a Space, with nothing outside it:
# installs what is missing, builds what it needs in build/try (the program
# built with the test key and the stage that starts it; a tree of its own, so
# that it and scripts/run.sh do not rebuild after each other), then starts
# the registration stand-in, apache as the WebDAV server and two `keldarine
# webgui` programs, each with its own home folder and API port, and prints
# the two addresses to open in a browser. Ctrl-C stops everything.
#   scripts/try-two-clients.sh            alice and bob share a Space by hand
#   scripts/try-two-clients.sh --shared   the Space "Shared" is shared first
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source "$here/setup.sh"

kl_install_missing
build="${KL_TRY_BUILD:-$here/../build/try}"
# The stand-ins' set-up is the tests' own, so the tests' support is built
# (only what the stage needs, not the test programs).
cmake -S "$here/.." -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKL_BUILD_TESTS=ON -DKL_BUILD_BENCH=ON
cmake --build "$build" --target bench_two_programs_api --parallel "$(nproc)"
exec "$build/bench/bench_two_programs_api" --try "$@"
