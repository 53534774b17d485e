"""The API side of bench_two_programs_api: alice on program A and bob on
program B share a Space through the programs' HTTP APIs (as the milestone's
driver does it), then each "sync" line from the benchmark puts a new set of
small files into a new folder through A's upload path and waits, on B's
event stream, until B's Space folder holds every one of them with its bytes.

Talks to the benchmark by lines: it prints "ready" once the Space is shared
(or "failed <why>"), then reads commands from standard input:
  sync <count> <folder> <local folder>
      writes <count> files of 1 to 4 KiB into <local folder> (where rclone
      takes the same files from), starts the clock, creates /<folder> on A,
      uploads the files there on `UPLOADERS` connections at a time and waits
      until B's folder <folder> holds them all; answers
      "seconds <total> uploaded <s> announced <s> missing <n>": the clock at
      the end, when the last upload was answered and when B's stream had
      announced every file (what is left of the clock is B's download; -1
      when it did not), and how many files it did not announce. The stream
      may still be behind B's disk when the clock stops: its announcements
      are read on for up to `SYNC_WAIT` seconds more.
  quit
Environment: as two_programs_over_api.py's (the programs, users, password,
Space folders and the server); with KL_BENCH_TRACE set, each set's timeline
goes to standard error: when the uploads were answered and when B's stream
announced the files (the first, a tenth, half, nine tenths, the last), and
when the files in the server's folder changed."""
import os
import random
import sys
import threading
import time
import traceback

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "support"))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "milestone_api"))
from kl_api import Failure  # noqa: E402
import two_programs_over_api as driver  # noqa: E402

# Uploads at a time: as many as rclone copies at a time by default.
UPLOADERS = 4
# Time for one set to reach B, beyond what its size needs.
SYNC_WAIT = 120


def answer(text):
    sys.stdout.write(text + "\n")
    sys.stdout.flush()


def new_files(count, local):
    """Names and bytes of `count` files of 1 to 4 KiB, also written into
    the folder `local`."""
    os.makedirs(local, exist_ok=True)
    files = {}
    for i in range(count):
        name = "f%05d.bin" % i
        data = random.randbytes(random.randint(1024, 4096)) if hasattr(random, "randbytes") \
            else os.urandom(random.randint(1024, 4096))
        with open(os.path.join(local, name), "wb") as f:
            f.write(data)
        files[name] = data
    return files


def holds_all(folder, files):
    """Every file is in the folder with its bytes: names and sizes first,
    which is cheap, the bytes only once those match."""
    try:
        present = {entry.name: entry.stat().st_size for entry in os.scandir(folder) if entry.is_file()}
    except OSError:
        return False
    if any(present.get(name) != len(data) for name, data in files.items()):
        return False
    for name, data in files.items():
        with open(os.path.join(folder, name), "rb") as f:
            if f.read() != data:
                return False
    return True


def spread(times):
    """The first, a tenth, half, nine tenths and the last of the times."""
    times = sorted(times)
    if not times:
        return "none"
    picks = [times[min(len(times) - 1, int(len(times) * share))] for share in (0, 0.1, 0.5, 0.9)] + [times[-1]]
    return " ".join("%.2f" % t for t in picks)


def upload_all(a, folder, files, started, answered):
    """Uploads the files into /folder on A, UPLOADERS at a time, noting when
    each was answered; the first failure, if any, is raised once all have
    ended."""
    names = list(files)
    lock = threading.Lock()
    failures = []

    def work():
        while True:
            with lock:
                if not names or failures:
                    return
                name = names.pop()
            try:
                a.api.upload(a.space_id, "/%s/%s" % (folder, name), files[name])
                answered.append(time.monotonic() - started)
            except (Failure, OSError) as error:
                with lock:
                    failures.append("%s: %s" % (name, error))

    threads = [threading.Thread(target=work) for _ in range(UPLOADERS)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    if failures:
        raise Failure("A's upload failed: " + failures[0])


def follow(feed):
    """From now on the feed keeps no events: each goes, as it arrives, to
    feed.consumer(event, arrival time) when one is set, and waiters are
    woken. B's stream sends several events a file, over a thousand a second
    at 100,000 files (most of them "VersionEntryChanged"): kept, they grew
    the driver by gigabytes an hour, and the reader, held up while the
    driver worked, fell so far behind that B dropped the stream (as it
    does with a client that does not read)."""
    feed.consumer = None

    def arrived(event):
        consumer = feed.consumer
        if consumer and isinstance(event, dict):
            consumer(event, time.monotonic())
        with feed._condition:
            feed._condition.notify_all()
    feed._add = arrived


class ServerWatch:
    """For the trace: when the files in the server's folder changed, looked
    at every 50 ms on a thread of its own (what A has put there by when)."""

    def __init__(self, root, started):
        self.root = root
        self.started = started
        self.changes = []
        self.stopped = threading.Event()
        self.thread = threading.Thread(target=self.run, daemon=True)
        self.thread.start()

    def state(self):
        seen = {}
        for folder, _, names in os.walk(self.root):
            for name in names:
                try:
                    seen[os.path.join(folder, name)] = os.stat(os.path.join(folder, name)).st_size
                except OSError:
                    pass
        return seen

    def run(self):
        last = self.state()
        while not self.stopped.wait(0.05):
            now = self.state()
            if now != last:
                self.changes.append(time.monotonic() - self.started)
                last = now

    def stop(self):
        self.stopped.set()
        self.thread.join()
        return " ".join("%.2f" % t for t in self.changes[:12]) + (" ..." if len(self.changes) > 12 else "")


def stream_end(b):
    """Why B's event stream has ended, or None while it is open."""
    return (b.sse.error or "the stream ended") if b.sse.closed else None


def sync(a, b, count, folder, local):
    ended = stream_end(b)
    if ended:
        # Nothing the set could show would be announced.
        raise Failure("B's event stream is gone before the set: " + ended)
    files = new_files(count, local)
    target = os.path.join(b.folder, folder)
    started = time.monotonic()
    trace = bool(os.environ.get("KL_BENCH_TRACE"))
    watch = ServerWatch(os.environ["KL_SERVER_ROOT"], started) if trace else None
    # The announcements of B's stream: each file of the set, in its folder,
    # taken on the stream's reading thread as they come (also while the
    # uploads go on).
    announced = [None]
    wanted = set(files)
    announcements = []

    def all_announced(event, at):
        if event.get("event") == "FileEntryChanged" and event.get("name") in wanted and \
                str(event.get("path", "")).rstrip("/").endswith("/" + folder):
            wanted.discard(event["name"])
            announcements.append(at - started)
            if not wanted:
                announced[0] = announcements[-1]
    b.sse.consumer = all_announced
    a.api.call("createFolder", {"spaceId": a.space_id, "filePath": "/" + folder})
    answered = []
    upload_all(a, folder, files, started, answered)
    uploaded = time.monotonic() - started

    def arrived():
        # A look at B's folder reads all of it: while files are still to be
        # announced, at most once a second (an event missed by the stream
        # still ends the wait), so that a large set costs the driver no more
        # per file than a small one.
        now = time.monotonic()
        if wanted and now - arrived.looked < 1.0:
            return False
        arrived.looked = now
        return holds_all(target, files)
    arrived.looked = 0.0
    # Asked every tenth of a second, for the last file's bytes landing on
    # disk after the last event.
    b.sse.wait_until(arrived, "all %d files of %s in B's folder" % (count, folder), SYNC_WAIT + count * 0.5,
                     recheck=0.1)
    seconds = time.monotonic() - started
    if wanted and not b.sse.closed:
        # B's stream may still be behind its disk (it announces a file once
        # its record is written, on the serving thread, when the database
        # lets it read what the event shows): the rest of the announcements
        # are read as they come, without moving the clock.
        def rest_announced():
            return not wanted or b.sse.closed
        try:
            b.sse.wait_until(rest_announced, "the announcements of the last %d files of %s" % (len(wanted), folder),
                             SYNC_WAIT, recheck=0.1)
        except Failure as error:
            sys.stderr.write("%s: %s\n" % (folder, error))
    b.sse.consumer = None
    ended = stream_end(b)
    if announced[0] is None and ended:
        # Said always, not only in the trace: "announced -1" alone does not
        # tell a stream that stopped from one that left files out.
        sys.stderr.write("%s: B's event stream ended after %d of %d announcements: %s\n"
                         % (folder, len(announcements), count, ended))
    if watch:
        sys.stderr.write("%s: uploads answered at %s s; the server's files changed at %s s; B announced the files "
                         "at %s s; all on B's disk at %.2f s\n"
                         % (folder, spread(answered), watch.stop(), spread(announcements), seconds))
    return "seconds %.3f uploaded %.3f announced %.3f missing %d" % (
        seconds, uploaded, announced[0] if announced[0] is not None else -1, len(wanted))


def main():
    env = os.environ
    a = driver.Side("A", env["KL_A_URL"], env["KL_A_USER"], env["KL_A_SPACES"])
    b = driver.Side("B", env["KL_B_URL"], env["KL_B_USER"], env["KL_B_SPACES"])
    try:
        driver.log_in(a, b)
        driver.add_server_and_create(a)
        driver.invite_and_join(a, b)
        # From here on only B's stream is read. The other feeds of the
        # sharing would go on parsing (and the WebSocket's reader copying)
        # thousands of events a second on threads of the driver, beside B's
        # stream's reader.
        for feed in (a.sse, a.socket, b.socket):
            if feed:
                feed.close()
        follow(b.sse)
        answer("ready")
        for line in sys.stdin:
            words = line.split()
            if not words or words[0] == "quit":
                break
            if words[0] != "sync" or len(words) != 4:
                answer("failed unknown command: " + line.strip())
                continue
            answer(sync(a, b, int(words[1]), words[2], words[3]))
    except (Failure, OSError) as error:
        where = [entry.strip() for entry in traceback.format_exc().splitlines() if ".py" in entry]
        answer("failed %s: %s (%s)" % (type(error).__name__, error, "; ".join(where[-3:])))
        return 1
    finally:
        a.close()
        b.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
