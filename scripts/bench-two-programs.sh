#!/usr/bin/env bash
# Two programs against rclone on the same apache, in one run: A imports N
# files of 1-4 KiB into one new folder through its API, B (a member, both
# offline-available) receives them; then rclone copies the same files up to
# the same apache and back down. Prints the benchmark's table (seconds,
# files/s, ratio, CPU per file of A and B) and the machine's load during the
# run, which a shared machine needs beside the figures.
#   scripts/bench-two-programs.sh [FILES] [benchmark arguments...]
#     FILES              files in the folder (default 100000)
#   KL_BENCH_BUILD       the Release tree to build in (default build/bench-rel)
#   KL_BENCH_SCRATCH     where the programs' homes, apache's files and the
#                        local copies go (default scratch/ of the checkout);
#                        emptied at the end
#   KL_BENCH_JOBS        build parallelism (default 3)
#   KL_BENCH_LOG         the run's output and load (default <build>/two-programs-FILES.log)
#   KL_BENCH_KEEP_LOGS   a folder: the benchmark copies the programs' log
#                        folders into it (A/ and B/) before their homes go
# At 100,000 files the run takes over an hour (rclone alone most of it) and
# needs about 3 GB in the scratch folder.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/.." && pwd)"
files="${1:-100000}"
[ $# -gt 0 ] && shift
build="${KL_BENCH_BUILD:-$root/build/bench-rel}"
jobs="${KL_BENCH_JOBS:-3}"
log="${KL_BENCH_LOG:-$build/two-programs-$files.log}"

for tool in apache2 rclone python3; do
    command -v "$tool" >/dev/null || [ -x "/usr/sbin/$tool" ] ||
        { echo "$tool is not installed (scripts/setup.sh installs it)" >&2; exit 1; }
done

if [ ! -f "$build/build.ninja" ]; then
    CC="${CC:-clang}" CXX="${CXX:-clang++}" cmake -S "$root" -B "$build" -G Ninja \
        -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKL_BUILD_TESTS=ON -DKL_BUILD_BENCH=ON
fi
ninja -C "$build" -j "$jobs" bench_two_programs_api

scratch="$(mkdir -p "${KL_BENCH_SCRATCH:-$root/scratch}" && mktemp -d "${KL_BENCH_SCRATCH:-$root/scratch}/two-programs.XXXXXX")"
# apache runs as its own user and must reach its folder in there.
chmod 755 "$scratch"
# The programs' sockets live under their homes in there, and a socket's
# path has at most 107 bytes: the programs see the folder at a short path in
# /tmp, bound onto it (as root; else under its own path, where a program may
# not hear its shutdown).
short="$(mktemp -d /tmp/kl-tp.XXXXXX)"
if mount --bind "$scratch" "$short" 2>/dev/null; then
    tmp="$short"
else
    rmdir "$short"
    short=""
    tmp="$scratch"
    echo "could not bind $scratch to a short path: the programs' sockets may not fit" >&2
fi
loads="$scratch.load"
watcher=""
finish() {
    set +e
    [ -n "$watcher" ] && kill "$watcher" 2>/dev/null && wait "$watcher" 2>/dev/null
    if [ -n "$short" ]; then
        umount "$short" && rmdir "$short"
    fi
    rm -rf "$scratch"
    if [ -s "$loads" ]; then
        # "17:30:01 load 7.12 scratch 1.9G" a minute; the range of the
        # one-minute load goes with the figures.
        awk '{ if (min == "" || $3 < min) min = $3; if ($3 > max) max = $3 }
             END { printf "load (1-minute average) during the run: %s to %s, %d looks\n", min, max, NR }' "$loads" |
            tee -a "$log"
        cat "$loads" >>"$log"
    fi
    rm -f "$loads"
}
trap finish EXIT
(
    while :; do
        read -r one _ </proc/loadavg
        echo "$(date -u +%H:%M:%S) load $one scratch $(du -sh "$scratch" 2>/dev/null | cut -f1)"
        sleep 60
    done
) >"$loads" &
watcher=$!

echo "$(date -u) $(nproc) cores; $files files; scratch $scratch" | tee "$log"
TMPDIR="$tmp" KL_BENCH_TRACE=1 "$build/bench/bench_two_programs_api" --files="$files" "$@" 2>&1 | tee -a "$log"
