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
# Most entries wait for polls, programs and servers more than they compute:
# on fewer than four cores the suite runs six entries at once, of which at
# most four run whole programs side by side (tests/CMakeLists.txt). Those
# wait for each other's polls nearly all the time (a few per cent of a core
# each), so the fourth costs the others little; with three, they were the
# longest lane of the run (about 4,700 s of entries, 1,560 s of a 1,570-s
# ctest), the two light slots beside them ending within a minute of it.
cores="$(nproc)"
jobs="$cores"
heavy_slots=2
resources=()
if [ "$cores" -lt 4 ]; then
  jobs=6
  heavy_slots=1
  mkdir -p "$build"
  echo '{"version": {"major": 1, "minor": 0}, "local": [{"heavy": [{"id": "0", "slots": 4}]}]}' \
    > "$build/small-machine-resources.json"
  resources=(--resource-spec-file "$build/small-machine-resources.json")
fi
CC=clang CXX=clang++ kl_build "$build" Debug -DKL_SANITIZE=ON -DKL_BUILD_FUZZ=ON -DKL_HEAVY_SLOTS="$heavy_slots"
ctest_rc=0
(cd "$build" && ctest --output-on-failure --parallel "$jobs" "${resources[@]}" "$@") || ctest_rc=$?
if [ "$ctest_rc" -ne 0 ]; then
  # The output of a failing entry can run to thousands of lines of logging;
  # repeat its failed cases and the first lines of their messages last, where
  # a shortened copy of the output, which keeps its last forty lines or so,
  # still shows them.
  echo "---- Failed cases ----"
  awk '/^<@\[/ { next }
       /^\[  FAILED  \] [^ ]+\.[^ ]+ \(/ { print; next }
       /: Failure$/ { left = 6 }
       /ERROR: AddressSanitizer|ERROR: LeakSanitizer|runtime error:/ { left = 8 }
       /Sanitizer has encountered|^Tracer caught/ { left = 3 }
       /^(ERROR|FAIL): [^ ]+ \(/ { left = 2 }
       /^[A-Za-z_.]*(Error|Exception|Expired): / { left = 1 }
       left > 0 { print substr($0, 1, 400); left-- }' "$build/Testing/Temporary/LastTest.log" | tail -36 || true
  exit "$ctest_rc"
fi

# ---- Fuzz smoke run ---------------------------------------------------------
# Each fuzz/<name>.cpp runs a fixed number of inputs, starting from
# fuzz/corpus/<name>/; a crash, leak or sanitizer report fails the script.
# New inputs go to a scratch folder, so the checked-in corpus stays as it is.
# The targets run side by side, one per core.
kl_fuzz="${KL_FUZZ:-$([ $# -eq 0 ] && echo 1 || echo 0)}"
if [ "$kl_fuzz" = 1 ]; then
  fuzz_build="$build"
  fuzz_runs="${KL_FUZZ_RUNS:-4000}"
  fuzz_one() {
    local name="$1"
    local corpus="$here/../fuzz/corpus/$name"
    local scratch="$fuzz_build/scratch/$name"
    local artifacts="$fuzz_build/artifacts/$name"
    rm -rf "$scratch" && mkdir -p "$scratch" "$artifacts" "$corpus"
    if ASAN_OPTIONS=detect_leaks=1:intercept_tls_get_addr=0 ASAN_SYMBOLIZER_PATH=/usr/lib/llvm-14/bin/llvm-symbolizer \
        LC_ALL=C QT_QPA_PLATFORM=offscreen \
        "$fuzz_build/fuzz/fuzz_$name" -runs="$fuzz_runs" -timeout=30 \
        -print_final_stats=1 -artifact_prefix="$artifacts/" "$scratch" "$corpus" \
        > "$fuzz_build/$name.log" 2>&1; then
      echo passed > "$fuzz_build/$name.fuzzresult"
    else
      echo failed > "$fuzz_build/$name.fuzzresult"
    fi
  }
  names=()
  for src in "$here"/../fuzz/*.cpp; do
    [ -e "$src" ] || continue
    names+=("$(basename "$src" .cpp)")
  done
  running=0
  for name in "${names[@]}"; do
    echo "Fuzzing $name: $fuzz_runs runs over fuzz/corpus/$name"
    rm -f "$fuzz_build/$name.fuzzresult"
    fuzz_one "$name" &
    running=$((running + 1))
    if [ "$running" -ge "$cores" ]; then
      wait -n
      running=$((running - 1))
    fi
  done
  wait
  fuzz_passed=0
  fuzz_failed=0
  for name in "${names[@]}"; do
    if [ "$(cat "$fuzz_build/$name.fuzzresult" 2>/dev/null)" = passed ]; then
      grep -E '^stat::number_of_executed_units' "$fuzz_build/$name.log" | sed "s/^/$name: /" || true
      fuzz_passed=$((fuzz_passed + 1))
    else
      tail -60 "$fuzz_build/$name.log"
      echo "Fuzz target $name failed; the input is in $fuzz_build/artifacts/$name"
      fuzz_failed=$((fuzz_failed + 1))
    fi
  done
  echo "fuzz: $fuzz_passed passed, $fuzz_failed failed"
  [ "$fuzz_failed" -eq 0 ] || exit 1
fi
