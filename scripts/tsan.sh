#!/usr/bin/env bash
# Builds the engine and the core tests with ThreadSanitizer in build-tsan and
# runs the stress test of the task system and the Spaces under it. Not part
# of the regular suite: a thread-sanitizer build cannot share the
# address-sanitizer tree, and the run takes a while.
#
# Qt itself is not instrumented; the locks of the task system and of the
# Spaces therefore map to std mutexes in this build (src/core/CLocking.h),
# which the sanitizer sees. What stays invisible (Qt's own synchronisation,
# code still locking QMutex directly) is listed in tsan.supp. Extra arguments
# go to the test program (e.g. --gtest_filter=CTaskCoordinator*);
# KL_TSAN_EXTRA adds sanitizer options, KL_JOBS limits the build jobs.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source "$here/setup.sh"

kl_install_missing
src="$(cd "$here/.." && pwd)"
build="$src/build-tsan"
flags="-fsanitize=thread -O1 -g -fno-omit-frame-pointer"
CC=clang CXX=clang++ cmake -S "$src" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DKL_SANITIZE=OFF -DKL_BUILD_FUZZ=OFF -DKL_BUILD_BENCH=OFF \
  -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=thread"
cmake --build "$build" --parallel "${KL_JOBS:-$(nproc)}" --target test_core test_sync test_transfer test_app test_gui

filter="--gtest_filter=CTaskStress.*"
[ $# -gt 0 ] && filter=""
cd "$build"
run_tsan() {
  QT_QPA_PLATFORM=offscreen LC_ALL=C \
    TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$here/tsan.supp${KL_TSAN_EXTRA:+:$KL_TSAN_EXTRA}" \
    "$@"
}
run_tsan ./tests/test_core $filter "$@"
# Without arguments also the GUI event manager entered from three threads,
# the watcher woken from three threads while its engine works, the scanner's
# walk on several threads, its results sorted in parts and its events made
# by helpers while it writes, and the transfer queues of 20 Spaces used by
# task and control threads at once, launchers started from several threads
# while another reads the environment, and the window's image providers
# asked from several loader threads at once.
if [ $# -eq 0 ]; then
  run_tsan ./tests/test_sync --gtest_filter='GuiEventManager.threeThreads*:FileSystemWatcher.wakeUpsFromManyThreads*:FileSystemWatcherThreads.*:ScanEventEncoder.*:CScannerTest.*:FileCompareResult.*'
  run_tsan ./tests/test_transfer --gtest_filter='CTransferStress.*'
  run_tsan ./tests/test_app --gtest_filter='UrlHelperOpen.*:FileBrowserTest.threads*'
  run_tsan ./tests/test_gui --gtest_filter='ImageProviders.requestsFromSeveralThreadsAtOnce*'
fi
