#!/usr/bin/env python3
"""Runs a command and samples the anonymous resident memory (RssAnon) of the
Keldarine programs it starts (its descendants whose arguments hold "webgui"
and "--http-api-port"), four times a second, from /proc. At the end it prints,
for each program, its peak and its last sample before it ended, in MiB; the
same figures for any build, so two builds' programs are measured alike.

  bench/memory_sampler.py [--every SECONDS] [--timeline SECONDS] -- COMMAND...

The command's exit code is passed on. --timeline also prints every program's
figure at that interval while the command runs.
"""
import argparse
import os
import subprocess
import sys
import time


def parents():
    tree = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                text = f.read()
        except OSError:
            continue
        # The name in brackets may hold spaces: the fields after it count.
        tree[int(entry)] = int(text[text.rindex(")") + 2:].split()[1])
    return tree


def descends(pid, root, tree):
    while pid in tree and pid > 1:
        if pid == root:
            return True
        pid = tree[pid]
    return pid == root


def programs(root):
    found = {}
    tree = parents()
    for entry in os.listdir("/proc"):
        if not entry.isdigit() or not descends(int(entry), root, tree):
            continue
        try:
            with open(f"/proc/{entry}/cmdline", "rb") as f:
                args = f.read().split(b"\0")
        except OSError:
            continue
        if b"webgui" not in args:
            continue
        port = next((a.split(b":")[-1].decode() for a in args if a.startswith(b"--http-api-port")), None)
        if port:
            found[int(entry)] = port
    return found


def rss_anon_kib(pid):
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith("RssAnon:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return None


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--every", type=float, default=0.25)
    parser.add_argument("--timeline", type=float, default=0)
    parser.add_argument("command", nargs=argparse.REMAINDER)
    options = parser.parse_args()
    command = options.command[1:] if options.command[:1] == ["--"] else options.command
    if not command:
        parser.error("no command")
    child = subprocess.Popen(command)
    seen = {}  # pid -> [port, peak, last, first seen]
    start = time.monotonic()
    next_line = start + options.timeline
    while child.poll() is None:
        for pid, port in programs(child.pid).items():
            kib = rss_anon_kib(pid)
            if kib is None:
                continue
            entry = seen.setdefault(pid, [port, 0, 0, time.monotonic() - start])
            entry[1] = max(entry[1], kib)
            entry[2] = kib
        if options.timeline and time.monotonic() >= next_line:
            next_line += options.timeline
            figures = ", ".join(f"{e[0]} {e[2] / 1024:.0f}" for pid, e in sorted(seen.items()))
            print(f"[memory] {time.monotonic() - start:.0f} s: {figures} MiB", file=sys.stderr, flush=True)
        time.sleep(options.every)
    print("[memory] program (port): anonymous resident peak / last, MiB", file=sys.stderr)
    for pid, (port, peak, last, first) in sorted(seen.items(), key=lambda item: item[1][3]):
        print(f"[memory] {port} (pid {pid}): {peak / 1024:.1f} / {last / 1024:.1f}", file=sys.stderr)
    return child.returncode


if __name__ == "__main__":
    sys.exit(main())
