#!/usr/bin/python3
# Stand-in for a desktop program (xdg-open, a file manager, a mailer, the gvfs
# tools): installed under that program's name in a test's folder, first on
# PATH. It never starts what it stands for; it writes down how it was called,
# one JSON line per call appended to "calls.jsonl" beside it, and answers as
# the test set up:
#   <tool>.out   printed on standard output when present
#   <tool>.err   printed on standard error when present
#   <tool>.exit  the exit code (0 when absent)
#   <tool>.hang  present: waits (for time-out tests) before answering
import json
import os
import sys
import time

here = os.path.dirname(os.path.abspath(sys.argv[0]))
tool = os.path.basename(sys.argv[0])


def beside(name):
    return os.path.join(here, name)


try:
    cwd = os.getcwd()
except OSError:
    cwd = None

record = {
    "tool": tool,
    "arguments": sys.argv[1:],
    "workingDirectory": cwd,
    "LD_LIBRARY_PATH": os.environ.get("LD_LIBRARY_PATH"),
    "LD_PRELOAD": os.environ.get("LD_PRELOAD"),
}
# One write of a whole line with O_APPEND: calls running at once never mix.
line = (json.dumps(record) + "\n").encode("utf-8", "surrogateescape")
fd = os.open(beside("calls.jsonl"), os.O_WRONLY | os.O_APPEND | os.O_CREAT, 0o600)
try:
    os.write(fd, line)
finally:
    os.close(fd)

if os.path.exists(beside(tool + ".hang")):
    time.sleep(30)

try:
    with open(beside(tool + ".out"), "rb") as out:
        sys.stdout.buffer.write(out.read())
        sys.stdout.flush()
except FileNotFoundError:
    pass

try:
    with open(beside(tool + ".err"), "rb") as err:
        sys.stderr.buffer.write(err.read())
        sys.stderr.flush()
except FileNotFoundError:
    pass

try:
    with open(beside(tool + ".exit")) as code:
        sys.exit(int(code.read().strip() or "0"))
except FileNotFoundError:
    sys.exit(0)
