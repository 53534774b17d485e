#!/usr/bin/env bash
# Installs what is missing, builds the sanitized test tree and runs the
# whole suite with ctest. Extra arguments go to ctest (e.g. -R kernel).
# One clang tree (build/test) holds the test programs and the fuzz targets:
# the engine is compiled once, with AddressSanitizer, UndefinedBehaviorSanitizer
# and libFuzzer's coverage instrumentation. A full run (no arguments) then runs
# each fuzz target briefly over its seed corpus; KL_FUZZ=1 forces that step
# after a partial run, KL_FUZZ=0 skips it.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source "$here/setup.sh"

kl_install_missing
build="$here/../build/test"
# A tree configured earlier with another compiler cannot switch: start afresh.
if [ -f "$build/CMakeCache.txt" ] && ! grep -q '^CMAKE_CXX_COMPILER:.*clang++' "$build/CMakeCache.txt"; then
  rm -rf "$build"
fi
CC=clang CXX=clang++ kl_build "$build" Debug -DKL_SANITIZE=ON -DKL_BUILD_FUZZ=ON
# Most entries wait for polls, programs and servers more than they compute:
# on fewer than four cores the suite runs four entries at once (the entries
# that run whole programs side by side still take two of them).
jobs="$(nproc)"
[ "$jobs" -ge 4 ] || jobs=4
(cd "$build" && ctest --output-on-failure --parallel "$jobs" "$@")

# ---- Fuzz smoke run ---------------------------------------------------------
# Each fuzz/<name>.cpp runs a fixed number of inputs, starting from
# fuzz/corpus/<name>/; a crash, leak or sanitizer report fails the script.
# New inputs go to a scratch folder, so the checked-in corpus stays as it is.
kl_fuzz="${KL_FUZZ:-$([ $# -eq 0 ] && echo 1 || echo 0)}"
if [ "$kl_fuzz" = 1 ]; then
  fuzz_build="$build"
  fuzz_runs="${KL_FUZZ_RUNS:-4000}"
  fuzz_passed=0
  for src in "$here"/../fuzz/*.cpp; do
    [ -e "$src" ] || continue
    name="$(basename "$src" .cpp)"
    corpus="$here/../fuzz/corpus/$name"
    scratch="$fuzz_build/scratch/$name"
    artifacts="$fuzz_build/artifacts/$name"
    rm -rf "$scratch" && mkdir -p "$scratch" "$artifacts" "$corpus"
    echo "Fuzzing $name: $fuzz_runs runs over $corpus"
    if ! ASAN_OPTIONS=detect_leaks=1 ASAN_SYMBOLIZER_PATH=/usr/lib/llvm-14/bin/llvm-symbolizer \
        LC_ALL=C QT_QPA_PLATFORM=offscreen \
        "$fuzz_build/fuzz/fuzz_$name" -runs="$fuzz_runs" -timeout=30 \
        -print_final_stats=1 -artifact_prefix="$artifacts/" "$scratch" "$corpus" \
        > "$fuzz_build/$name.log" 2>&1; then
      tail -60 "$fuzz_build/$name.log"
      echo "Fuzz target $name failed; the input is in $artifacts"
      echo "fuzz: $fuzz_passed passed, 1 failed"
      exit 1
    fi
    grep -E '^stat::number_of_executed_units' "$fuzz_build/$name.log" || true
    fuzz_passed=$((fuzz_passed + 1))
  done
  echo "fuzz: $fuzz_passed passed, 0 failed"
fi
