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
      "seconds <total> uploaded <s> announced <s> missing <n> bfile <s>
      bfile_at <s> a_whole <s> b_stall <s> b_stall_at <n> a_stall <s>
      b_cost_ratio <r>": the clock at the end, when the last upload was
      answered and when B's stream had announced every file (what is left
      of the clock is B's download; -1 when it did not), and how many files
      it did not announce. The stream may still be behind B's disk when the
      clock stops: its announcements are read on for up to `SYNC_WAIT`
      seconds more.
      Once half the uploads are answered, B saves a file of its own into
      its Space folder (as a person would, beside the uploads): "bfile" is
      how long until A's API lists it (-1: not by the end of the set and
      `SYNC_WAIT` s after the file was saved),
      "bfile_at" when that was on the set's clock (before "uploaded": it
      came while the uploads went on). "a_whole" is how long after the
      last upload was answered A's own Space folder held every file with
      its bytes (-1: not within the set's wait). Both folders are counted
      once a second: "b_stall" is the longest time B's folder held the
      same number of the set's files while some were still missing (at
      "b_stall_at" files), "a_stall" the same of A's folder, and
      "b_cost_ratio" the highest wall time per file B's folder took in a
      stretch from 1,000 files on (1,000 to the first tenth of the set,
      then each tenth) over the lowest: 1.0 when the cost per file stays
      flat. B keeps pace with A's uploads, so its wall time per file holds
      its waits for A and for its next look at the log as well as its
      work: "b_cpu_ratio" is the same ratio of the CPU B spent (user and
      system, all threads) between its folder's marks, "a_cost_ratio" of
      the wall time between A's answers (the 1,000th, a tenth, ...) and
      "a_cpu_ratio" of the CPU A spent between them (-1 where not seen,
      or when the programs' process IDs are not given).
  sync <count> <folder> <local folder> disk
      the same, the files written straight into the new folder of A's Space
      folder instead of uploaded (A takes them in from its disk); "uploaded"
      is when the last was written
  join <count> <name> <local folder>
      A makes a new Space <name> holding <count> such files; once A's API
      says all are on the server, bob is invited and B joins it; answers
      "seconds <total> joined <s>": from B's join until B's folder holds
      every file with its bytes, and how long the join call itself took
  quit
Environment: as two_programs_over_api.py's (the programs, users, password,
Space folders and the server), and KL_A_PID and KL_B_PID, the programs'
process IDs, whose CPU time is read from /proc; with KL_BENCH_TRACE set,
each set's timeline goes to standard error: when the uploads were answered
and when B's stream announced the files (the first, a tenth, half, nine
tenths, the last), and when the files in the server's folder changed."""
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


def file_size(sizes):
    """1 to 4 KiB; with KL_BENCH_SIZES=mixed, 1 KiB to 1 MiB spread evenly
    over the powers of two (as many files of 1-2 KiB as of 512 KiB-1 MiB).
    Drawn from `sizes`, a random.Random."""
    if os.environ.get("KL_BENCH_SIZES") == "mixed":
        return int(1024 * 2 ** sizes.uniform(0, 10))
    return sizes.randint(1024, 4096)


def new_files(count, local):
    """Names and bytes of `count` files (file_size()), also written into
    the folder `local`. The sizes follow from the folder's name, so that
    one build's set and another's, run beside it under the same driver,
    hold the same bytes a file (their contents are random)."""
    os.makedirs(local, exist_ok=True)
    sizes = random.Random("sizes of " + os.path.basename(os.path.normpath(local)))
    files = {}
    for i in range(count):
        name = "f%05d.bin" % i
        size = file_size(sizes)
        data = random.randbytes(size) if hasattr(random, "randbytes") else os.urandom(size)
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


def upload_all(a, folder, files, started, answered, halfway=None):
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
                if halfway and len(answered) * 2 >= len(files):
                    halfway.set()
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


def write_all(target, files, started, written, halfway):
    """Writes the files straight into a new folder of A's Space folder, as a
    person's program would, noting when each was closed."""
    os.makedirs(target)
    for name, data in files.items():
        with open(os.path.join(target, name), "wb") as f:
            f.write(data)
        written.append(time.monotonic() - started)
        if len(written) * 2 >= len(files):
            halfway.set()


def wait_for(what, test, seconds, every=0.5):
    deadline = time.monotonic() + seconds
    while True:
        found = test()
        if found:
            return found
        if time.monotonic() > deadline:
            raise Failure("not in %d s: %s" % (seconds, what))
        time.sleep(every)


def join(a, b, count, name, local):
    """A makes a new Space `name` and writes the files into it, and once A's
    API says every one of them is on the server (untimed), bob is invited
    and B joins it: the clock runs from B's join until B's folder holds every
    file with its bytes."""
    files = new_files(count, local)
    server_id = a.api.call("getServers")[0]["id"]
    created = a.api.call("createSpace", {"spaceName": name, "serverId": server_id, "spacePath": a.spaces,
                                         "inviteOwnDevices": False})
    space_id = created["spaceId"]
    folder = os.path.join(a.spaces, name)
    wait_for("Space %s active on A" % name, lambda: any(
        s.get("id") == space_id and s.get("status") == "active" for s in a.api.call("getSpaces")
        if isinstance(s, dict)), SYNC_WAIT)
    for each, data in files.items():
        with open(os.path.join(folder, each), "wb") as f:
            f.write(data)

    def all_sent():
        if (a.api.call("getFolderInfo", {"spaceId": space_id, "filePath": "/"}) or {}).get("files", 0) < count:
            return False
        return not a.api.call("getFilesWithUnconfirmedVersionsOrDelayedUploads",
                              {"spaceId": space_id, "filePath": "/"})
    wait_for("all %d files of %s on the server" % (count, name), all_sent, SYNC_WAIT + count * 0.5, 1.0)
    a.api.call("inviteMember", {"spaceId": space_id, "name": b.user})
    invitation = wait_for("B's invitation to %s" % name, lambda: next(
        (s for s in b.api.call("getSpaces") if isinstance(s, dict) and s.get("id", 0) & 0x80000000 and
         s.get("name") == name), None), SYNC_WAIT)
    target = os.path.join(b.spaces, name)
    started = time.monotonic()
    b.api.call("joinSpace", {"id": invitation["id"], "spacePath": target}, timeout=SYNC_WAIT + 60)
    joined = time.monotonic() - started
    wait_for("all %d files of %s in B's folder" % (count, name), lambda: holds_all(target, files),
             SYNC_WAIT + count * 0.5, 0.2)
    return "seconds %.3f joined %.3f" % (time.monotonic() - started, joined)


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


CLOCK_TICK = os.sysconf("SC_CLK_TCK")


def cpu_seconds(pid):
    """User and system CPU time of a whole process so far, in seconds; None
    when it cannot be read."""
    try:
        with open("/proc/%d/stat" % pid, "rb") as f:
            text = f.read()
        # The name in brackets may hold spaces: the fields are counted after
        # its closing bracket (utime and stime are the 14th and 15th).
        fields = text[text.rindex(b")") + 2:].split()
        return (int(fields[11]) + int(fields[12])) / CLOCK_TICK
    except (OSError, ValueError, IndexError):
        return None


class CpuSampler:
    """Both programs' CPU time, read four times a second on a thread of its
    own, so that what each spent between two moments of the set is known."""

    def __init__(self, pids, started):
        self.pids = {who: pid for who, pid in pids.items() if pid}
        self.started = started
        self.samples = {who: [] for who in self.pids}
        self.stopped = threading.Event()
        self.thread = threading.Thread(target=self.run, daemon=True)
        self.thread.start()

    def run(self):
        while True:
            at = time.monotonic() - self.started
            for who, pid in self.pids.items():
                spent = cpu_seconds(pid)
                if spent is not None:
                    self.samples[who].append((at, spent))
            if self.stopped.wait(0.25):
                return

    def stop(self):
        self.stopped.set()
        self.thread.join()

    def at(self, who, moment):
        """CPU seconds of `who` at `moment` on the set's clock, between the
        samples around it; None outside them."""
        looks = self.samples.get(who, [])
        for (early, low), (late, high) in zip(looks, looks[1:]):
            if early <= moment <= late:
                return low + (high - low) * ((moment - early) / (late - early) if late > early else 0.0)
        return None

    def spent(self, who):
        """A stretch's cost in CPU seconds of `who`: for stretches()."""
        def between(start, end):
            low, high = self.at(who, start), self.at(who, end)
            return None if low is None or high is None else high - low
        return between


def stretches(total, reached, spent=None):
    """[(from, to, ms a file)]: from 1,000 files to the first tenth of the
    set, then each tenth (those the set reaches); a tenth closer than half
    a tenth to the mark before it joins the next stretch. reached(n) is
    when n files were done, or None; a stretch costs the seconds between
    its marks, or what spent(start, end) gives for them (None: unknown)."""
    marks = [1000] if total >= 1000 else []
    for mark in (total * tenth // 10 for tenth in range(1, 11)):
        if mark >= 1000 and (not marks or mark - marks[-1] >= total // 20):
            marks.append(mark)
    out = []
    for low, high in zip(marks, marks[1:]):
        start, end = reached(low), reached(high)
        if start is None or end is None or high <= low:
            continue
        seconds = end - start if spent is None else spent(start, end)
        if seconds is not None:
            out.append((low, high, seconds * 1000.0 / (high - low)))
    return out


def ratio(costs):
    """The highest cost a file of the stretches over the lowest; -1 without
    any."""
    costs = [cost for _, _, cost in costs if cost > 0]
    return max(costs) / min(costs) if costs else -1.0


class FolderCount:
    """How many of a set's files a folder holds, counted once a second on a
    thread of its own: (seconds on the set's clock, count) at each change,
    and the last look."""

    def __init__(self, folder, names, started):
        self.folder = folder
        self.names = names
        self.started = started
        self.samples = []
        self.stopped = threading.Event()
        self.thread = threading.Thread(target=self.run, daemon=True)
        self.thread.start()

    def count(self):
        try:
            return sum(1 for entry in os.scandir(self.folder) if entry.name in self.names)
        except OSError:
            return 0

    def run(self):
        last = -1
        while True:
            now = self.count()
            at = time.monotonic() - self.started
            if now != last:
                self.samples.append((at, now))
                last = now
            elif self.samples:
                self.last_look = (at, now)
            if self.stopped.wait(1.0):
                return

    def stop(self):
        self.stopped.set()
        self.thread.join()

    def whole_at(self):
        """When the folder first held every file, or None."""
        return next((at for at, count in self.samples if count >= len(self.names)), None)

    def longest_stall(self):
        """(seconds, count): the longest time the count stood still while
        files were missing, from the first file on."""
        looks = list(self.samples)
        if getattr(self, "last_look", None) and (not looks or self.last_look[0] > looks[-1][0]):
            looks.append(self.last_look)
        longest = (0.0, 0)
        for (at, count), (later, _) in zip(looks, looks[1:]):
            if 0 < count < len(self.names) and later - at > longest[0]:
                longest = (later - at, count)
        return longest

    def reached(self, count):
        return next((at for at, held in self.samples if held >= count), None)

    def stretches(self, spent=None):
        return stretches(len(self.names), self.reached, spent)


class FileFromB:
    """B saves a file of its own into its Space folder once half the
    uploads are answered, and A's API is asked every half second until it
    lists the file."""

    def __init__(self, a, b, name, started):
        self.a, self.b, self.name, self.started = a, b, name, started
        self.saved = None
        self.listed = None
        self.go = threading.Event()
        self.stopped = threading.Event()
        self.thread = threading.Thread(target=self.run, daemon=True)
        self.thread.start()

    def run(self):
        self.go.wait()
        if self.stopped.is_set():
            return
        with open(os.path.join(self.b.folder, self.name), "wb") as f:
            f.write(b"saved by bob while alice uploads\n")
        self.saved = time.monotonic()
        # Asked until the set is done, however late the file comes.
        while not self.stopped.is_set():
            try:
                if self.a.entry("/" + self.name):
                    self.listed = time.monotonic()
                    return
            except (Failure, OSError):
                pass
            self.stopped.wait(0.5)

    def stop(self, wait):
        if wait and self.saved is not None:
            self.thread.join(max(0.0, self.saved + SYNC_WAIT - time.monotonic()) + 5)
        self.stopped.set()
        self.go.set()
        self.thread.join()

    def figures(self):
        if self.saved is None or self.listed is None:
            return -1.0, -1.0
        return self.listed - self.saved, self.listed - self.started


def stream_end(b):
    """Why B's event stream has ended, or None while it is open."""
    return (b.sse.error or "the stream ended") if b.sse.closed else None


def sync(a, b, count, folder, local, disk=False):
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
    names = set(files)
    counts = {"A": FolderCount(os.path.join(a.folder, folder), names, started),
              "B": FolderCount(target, names, started)}
    cpu = CpuSampler({"A": int(os.environ.get("KL_A_PID", "0")), "B": int(os.environ.get("KL_B_PID", "0"))}, started)
    from_b = FileFromB(a, b, "from-b-%s.txt" % folder, started)
    answered = []
    try:
        if disk:
            write_all(os.path.join(a.folder, folder), files, started, answered, from_b.go)
        else:
            a.api.call("createFolder", {"spaceId": a.space_id, "filePath": "/" + folder})
            upload_all(a, folder, files, started, answered, from_b.go)
    except (Failure, OSError):
        from_b.stop(False)
        for count in counts.values():
            count.stop()
        cpu.stop()
        raise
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
    # A's own folder, which A's offline-available task fills after the
    # uploads were answered: waited for without moving the clock.
    a_whole = -1.0
    try:
        b.sse.wait_until(lambda: counts["A"].whole_at() is not None,
                         "all %d files of %s in A's folder" % (count, folder),
                         max(0.0, uploaded + SYNC_WAIT + count * 0.5 - (time.monotonic() - started)), recheck=1.0)
        if holds_all(os.path.join(a.folder, folder), files):
            a_whole = counts["A"].whole_at() - uploaded
        else:
            sys.stderr.write("%s: A's folder holds every name but not every file's bytes\n" % folder)
    except Failure as error:
        sys.stderr.write("%s: %s\n" % (folder, error))
    from_b.stop(True)
    for each in counts.values():
        each.stop()
    bfile, bfile_at = from_b.figures()
    b_stall, b_stall_at = counts["B"].longest_stall()
    a_stall, _ = counts["A"].longest_stall()
    cpu.stop()
    # A's answers in the order they came: the nth is when n files were up.
    answers = sorted(answered)

    def answered_at(n):
        return answers[n - 1] if 0 < n <= len(answers) else None
    b_cost = counts["B"].stretches()
    b_cpu = counts["B"].stretches(cpu.spent("B"))
    a_cost = stretches(count, answered_at)
    a_cpu = stretches(count, answered_at, cpu.spent("A"))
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
        for who in ("A", "B"):
            sys.stderr.write("%s: %s's folder held %s; ms a file: %s\n" % (
                folder, who, " ".join("%d@%.1f" % (n, at) for n, at in
                                      ((n, counts[who].reached(n)) for n in
                                       sorted(set([1000, 10000] + [count * t // 10 for t in range(1, 11)])))
                                      if at is not None and n <= count),
                " ".join("%d-%d %.2f" % stretch for stretch in counts[who].stretches())))
        for who, costs in (("A's answers", a_cost), ("A's CPU between its answers", a_cpu),
                           ("B's CPU between its folder's marks", b_cpu)):
            sys.stderr.write("%s: ms a file, %s: %s\n" % (
                folder, who, " ".join("%d-%d %.2f" % stretch for stretch in costs) or "none"))
        sys.stderr.write("%s: B's file saved at %s s, in A's API %s s later\n" % (
            folder, "%.2f" % (from_b.saved - started) if from_b.saved else "never", "%.2f" % bfile))
    return ("seconds %.3f uploaded %.3f announced %.3f missing %d bfile %.3f bfile_at %.3f a_whole %.3f "
            "b_stall %.3f b_stall_at %d a_stall %.3f b_cost_ratio %.3f b_cpu_ratio %.3f a_cost_ratio %.3f "
            "a_cpu_ratio %.3f") % (
        seconds, uploaded, announced[0] if announced[0] is not None else -1, len(wanted), bfile, bfile_at,
        a_whole, b_stall, b_stall_at, a_stall, ratio(b_cost), ratio(b_cpu), ratio(a_cost), ratio(a_cpu))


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
            if words[0] == "join" and len(words) == 4:
                answer(join(a, b, int(words[1]), words[2], words[3]))
                continue
            if words[0] != "sync" or len(words) not in (4, 5) or (len(words) == 5 and words[4] != "disk"):
                answer("failed unknown command: " + line.strip())
                continue
            answer(sync(a, b, int(words[1]), words[2], words[3], len(words) == 5))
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
