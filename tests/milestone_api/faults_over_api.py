"""Two running programs, A (alice) and B (bob), share a Space on apache as
two_programs_over_api.py has them do, through faults a user's machine
meets; its steps are reused from there.

The programs reach apache through a small TCP relay of this script, which
can slow either direction, can hold a request back, and sees each request's
method, path and body length: so the script knows when a transfer is in its
middle, can check the server's files against what was uploaded, and can
have one member's message reach the log after another's.

What only the test's C++ side can do (kill B and start it again, stop and
start apache) the script asks for with a line "@@ <command>" on its standard
output; the answer comes as one line on its standard input.

Environment: as two_programs_over_api.py, with KL_FLOW one of
  "killDuringDownload"          B killed (SIGKILL) while the 5 MiB file comes
  "killsDuringManyFiles"        B killed (SIGKILL) at three random points while
                                200 files come; then B stopped, a page of its
                                database's file table lost, and B started with
                                the database recovery
  "serverStoppedDuringUpload"   apache stopped while A uploads the 5 MiB file
  "diskFull"                    KL_B_SPACES is a small disk of its own
  "dataDiskFull"                A alone (B is A again), its data folder
                                KL_A_DATA a small disk of its own that is
                                filled while uploads come, fifteen rounds
  "receiverDataDiskFull"        B's data folder KL_B_DATA a small disk of its
                                own with 10 MiB free while A uploads a new
                                30 MiB version of a file B holds, five rounds,
                                the room given back after each
  "moveBackViaApi"              A moves a folder of many files through moveFile
                                and the user renames it back on A's disk while
                                the move is still being taken in
  "moveBackOnDisk"              the same with the first move made on disk
  "renamedFilesAtOnce"          A and B rename the same file at about the same
                                time, one member's message held on its way to
                                the log while the other's lands first; twice,
                                each member's message last once
  "renamedFoldersAtOnce"        the same with a folder
  "trashedAndMovedIntoAtOnce"   a file renamed by A and trashed by B, A's
                                message last; a file moved into a folder by A
                                that B renames, B's message last
  "replacedAndRestored"         on A's disk a folder replaced by a file of its
                                name and a file by a folder of its name, then
                                every entry deleted, then each top entry of
                                A's trash brought back through the API
  "spaceFolderAway"             A's Space folder renamed away while A runs and
                                renamed back, then replaced by a symbolic link
                                to a folder outside and put back; with
                                KL_A_SPACES_DISK=1 the disk
                                that holds it (KL_A_SPACES) unmounted and
                                mounted again by the test's C++ side, and
                                detached under a writer by path; then A
                                stopped and a backup one change older
                                restored at the path
  "renamedOntoAndCaseTwins"     on A's disk a file renamed onto another synced
                                one of its size; then the old bytes copied
                                back over it, two files whose names differ only
                                in letter case, and a rename in letter case
  "caseTwinsOnBoth"             Report.txt made on A's disk and report.txt on
                                B's in the same folder at about the same time,
                                A's message held on its way to the log while
                                B's lands first"""
import os
import random
import re
import select
import socket
import subprocess
import sys
import threading
import time
import urllib.parse

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "support"))
import two_programs_over_api as flow  # noqa: E402
from kl_api import ApiClient, ApiError, Failure, check  # noqa: E402
from two_programs_over_api import ENV, FILES, log, sha, file_sha  # noqa: E402

BIG = FILES[1][0]
MIB = 1024 * 1024
# A retried transfer may wait for the program's back-off first.
RECOVERY_WAIT = 180
# The longest the relay holds a request back, should the script fail to
# let it go.
HOLD_LIMIT = 60
# The file names the program and apache write a file under before it is
# whole.
TEMPORARY_ENDINGS = (".tmp", ".part", "_part", "~part")


def ask(command, timeout=120):
    """Has the test's C++ side do something; its answer, or Failure."""
    print("@@ " + command, flush=True)
    ready, _, _ = select.select([sys.stdin], [], [], timeout)
    check(ready, "no answer to %s within %d s" % (command, timeout))
    answer = sys.stdin.readline().strip()
    check(answer and not answer.startswith("error"), "%s: %s" % (command, answer or "the test ended its input"))
    return answer


class Relay:
    """A TCP relay from a port of its own to apache's. Each direction can be
    slowed (bytes per second, 0 for full speed); the requests that went
    through are listed with their method, path, body length, the body bytes
    sent so far and the answer's bytes received so far."""

    def __init__(self, upstream_port):
        self.upstream_port = upstream_port
        self.rate_up = 0
        self.rate_down = 0
        self.requests = []
        self.refused = 0
        # The request to hold back: a test of the requests and the gate the
        # one found waits at; the one held.
        self._hold = None
        self.held = None
        self._condition = threading.Condition()
        self._listener = socket.create_server(("127.0.0.1", 0))
        self.port = self._listener.getsockname()[1]
        threading.Thread(target=self._accept, daemon=True).start()

    def url(self, server_url):
        parsed = urllib.parse.urlparse(server_url)
        return parsed._replace(netloc="127.0.0.1:%d" % self.port).geturl()

    def wait_for(self, matches, what, timeout):
        """The first listed request for which matches(request) holds, or
        Failure."""
        deadline = time.monotonic() + timeout
        with self._condition:
            while True:
                found = next((r for r in self.requests if matches(r)), None)
                if found:
                    return dict(found)
                left = deadline - time.monotonic()
                if left <= 0:
                    raise Failure("the relay saw no %s within %d s (last requests: %s)" % (
                        what, timeout, [(r["method"], r["path"][-40:], r["length"]) for r in self.requests[-8:]]))
                self._condition.wait(left)

    def wait_refused(self, since, what, timeout):
        with self._condition:
            check(self._condition.wait_for(lambda: self.refused > since, timeout),
                  "no %s within %d s" % (what, timeout))

    def hold_next(self, matches):
        """Holds the next request for which matches(request) holds, before
        any byte of it reaches the server, until release(). Its connection
        waits; the others go on."""
        with self._condition:
            self._hold = (matches, threading.Event())
            self.held = None

    def wait_held(self, what, timeout):
        with self._condition:
            check(self._condition.wait_for(lambda: self.held is not None, timeout),
                  "the relay held no %s within %d s" % (what, timeout))
            return dict(self.held)

    def release(self):
        with self._condition:
            hold, self._hold = self._hold, None
        if hold:
            hold[1].set()

    def refusals(self):
        with self._condition:
            return self.refused

    def _accept(self):
        while True:
            try:
                client, _ = self._listener.accept()
            except OSError:
                return
            try:
                server = socket.create_connection(("127.0.0.1", self.upstream_port), timeout=10)
            except OSError:
                with self._condition:
                    self.refused += 1
                    self._condition.notify_all()
                client.close()
                continue
            server.settimeout(None)
            state = {"head": b"", "body_left": 0, "parsing": True, "current": None}
            threading.Thread(target=self._pump, args=(client, server, True, state), daemon=True).start()
            threading.Thread(target=self._pump, args=(server, client, False, state), daemon=True).start()

    def _pump(self, source, target, up, state):
        try:
            while True:
                rate = self.rate_up if up else self.rate_down
                data = source.recv(max(4096, rate // 20) if rate else 65536)
                if not data:
                    break
                if up:
                    self._read_requests(state, data)
                    gate = state.pop("gate", None)
                    if gate:
                        gate.wait(HOLD_LIMIT)
                else:
                    with self._condition:
                        if state["current"] is not None:
                            state["current"]["received"] += len(data)
                            self._condition.notify_all()
                target.sendall(data)
                if rate:
                    # Pacing the bytes, not waiting for anything.
                    time.sleep(len(data) / rate)
        except OSError:
            pass
        for end in (source, target):
            try:
                end.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
            end.close()

    def _read_requests(self, state, data):
        """Follows the requests in the client's bytes: a head, then a body of
        its Content-Length (a chunked body ends the following)."""
        with self._condition:
            while data and state["parsing"]:
                if state["body_left"]:
                    taken = min(state["body_left"], len(data))
                    state["body_left"] -= taken
                    state["current"]["sent"] += taken
                    data = data[taken:]
                    continue
                state["head"] += data
                data = b""
                end = state["head"].find(b"\r\n\r\n")
                if end < 0:
                    state["parsing"] = len(state["head"]) < 65536
                    break
                head, data = state["head"][:end], state["head"][end + 4:]
                state["head"] = b""
                lines = head.decode("latin-1").split("\r\n")
                words = lines[0].split(" ")
                headers = {}
                for line in lines[1:]:
                    name, _, value = line.partition(":")
                    headers[name.strip().lower()] = value.strip()
                if "chunked" in headers.get("transfer-encoding", "").lower():
                    state["parsing"] = False
                length = int(headers.get("content-length", "0") or 0)
                state["current"] = {"method": words[0], "path": words[1] if len(words) > 1 else "",
                                    "length": length, "sent": 0, "received": 0}
                state["body_left"] = length
                self.requests.append(state["current"])
                if self._hold and self.held is None and self._hold[0](state["current"]):
                    self.held = state["current"]
                    state["gate"] = self._hold[1]
            self._condition.notify_all()


def through_relay():
    """Starts the relay to apache and points the server A adds at it."""
    parsed = urllib.parse.urlparse(ENV["KL_SERVER_URL"])
    relay = Relay(parsed.port)
    ENV["KL_SERVER_URL"] = relay.url(ENV["KL_SERVER_URL"])
    return relay


def share(a, b):
    flow.log_in(a, b)
    flow.add_server_and_create(a)
    flow.invite_and_join(a, b)


def upload(a, names=None):
    """A uploads the files (all three by default) through the upload path;
    their contents by name."""
    contents = {name: data if data is not None else os.urandom(5 * MIB)
                for name, data in FILES if names is None or name in names}
    for name, data in contents.items():
        a.api.upload(a.space_id, "/" + name, data)
    return contents


def whole_on(side, contents, timeout=flow.SYNC_WAIT):
    for name, data in contents.items():
        side.sse.wait_until(lambda: file_sha(side.on_disk(name)) == sha(data),
                            "%s whole in %s's folder" % (name, side.label), timeout)
        check(sha(side.api.download(side.space_id, "/" + name, timeout=60)) == sha(data),
              "%s's download of %s differs" % (side.label, name))


def files_below(folder):
    """The Space's files on disk; the desktop's decoration of the Space
    folder itself (".directory") is the program's, not a Space file."""
    found = set()
    for where, _, names in os.walk(folder):
        for name in names:
            found.add(os.path.relpath(os.path.join(where, name), folder))
    found.discard(".directory")
    return found


def versions_of(side, name):
    entry = side.entry("/" + name)
    check(entry, "%s lists no %s" % (side.label, name))
    return [v for v in side.api.call("getVersions", {"fileId": entry["id"]}) if not v.get("deleted")]


def killed_during_download(a, b):
    relay = through_relay()
    share(a, b)
    # About five seconds for the 5 MiB on the way down; what A uploads goes
    # at full speed.
    relay.rate_down = MIB
    contents = upload(a)
    for name, data in contents.items():
        a.sse.wait_until(lambda: file_sha(a.on_disk(name)) == sha(data), "the uploaded %s in A's folder" % name,
                         flow.SYNC_WAIT)
    started = relay.wait_for(lambda r: r["method"] == "GET" and r["received"] >= MIB // 2,
                             "download of more than half a MiB", flow.SYNC_WAIT)
    check(not os.path.exists(b.on_disk(BIG)), "B had %s whole before the middle of its download" % BIG)
    log("B has received %d bytes of %s; killing B" % (started["received"], started["path"]))
    url = ask("killB")
    size = os.path.getsize(b.on_disk(BIG)) if os.path.exists(b.on_disk(BIG)) else None
    check(size in (None, len(contents[BIG])), "after the kill, B's folder holds %s with %s bytes" % (BIG, size))
    relay.rate_down = 0
    restart_b(b, url)
    log("B started again at %s and logged in" % url)
    whole_on(b, contents, RECOVERY_WAIT)
    found = files_below(b.folder)
    check(found == set(contents), "B's Space folder holds %s, not the three files" % sorted(found))
    for name in contents:
        check(len(versions_of(b, name)) == 1, "B lists %d versions of %s" % (len(versions_of(b, name)), name))
    log("B, killed in the middle of %s and started again, holds exactly the three files, each whole, "
        "one version each, no temporary file" % BIG)


def restart_b(b, url):
    """B, killed and started again at url by the test's C++ side, logged in
    again with fresh feeds."""
    b.close()
    b.api = ApiClient(url, "B")
    b.sse = None
    info = b.api.login(b.user, ENV["KL_PASSWORD"])
    check(info.get("isLoginRequired") is False, "B, started again: logged in, yet a login is required: %s" % info)
    b.sse = b.api.events()


def killed_during_many_files(a, b):
    relay = through_relay()
    share(a, b)
    # About eight seconds for all of them on the way down, so that the kills
    # fall while B writes files into its folder.
    relay.rate_down = MIB
    contents = {"f%03d.bin" % i: os.urandom(random.randint(1, 80) * 1024) for i in range(200)}
    for name, data in contents.items():
        a.api.upload(a.space_id, "/" + name, data)
    names = set(contents)
    kills = sorted(random.sample(range(5, 190), 3))
    log("B will be killed once it holds %s of the 200 files" % kills)
    for count in kills:
        b.sse.wait_until(lambda: len(files_below(b.folder) & names) >= count,
                         "%d of the files in B's folder" % count, RECOVERY_WAIT)
        url = ask("killB")
        log("B killed with %d files in its folder; stray files then: %s" % (
            len(files_below(b.folder) & names), sorted(files_below(b.folder) - names)[:6]))
        restart_b(b, url)
    relay.rate_down = 0
    whole_on(b, contents, RECOVERY_WAIT)
    b.sse.wait_until(lambda: files_below(b.folder) == names, "B's Space folder without a stray file",
                     flow.SYNC_WAIT)
    check(files_below(a.folder) == names, "A's Space folder holds %s" % sorted(files_below(a.folder) - names))
    for name, data in contents.items():
        check(file_sha(a.on_disk(name)) == sha(data), "A's %s changed" % name)
    log("B, killed three times while 200 files came, holds the same 200 files as A, each whole, and no "
        "temporary file")

    # B stopped, the last leaf page of its file table lost meanwhile, and B
    # started with the database recovery its words offer: B sends none of
    # its files as new, so A lists each once; B holds them all again, and
    # edits on either side reach the other.
    url = ask("recoverB", timeout=400)
    restart_b(b, url)
    log("B started again with the recovery of its damaged database")
    whole_on(b, contents, RECOVERY_WAIT)
    everything = sorted(names)
    settled(b, lambda: listed(b, "/") == everything, "B lists each of the 200 files once", RECOVERY_WAIT)
    check(listed(a, "/") == everything,
          "A lists %d entries for the 200 files after B's recovery" % len(listed(a, "/")))
    edits = {"b": ("f000.bin", os.urandom(3000)), "a": ("f001.bin", os.urandom(3000))}
    for writer, reader, key in ((b, a, "b"), (a, b, "a")):
        name, data = edits[key]
        with open(writer.on_disk(name), "wb") as out:
            out.write(data)
        reader.sse.wait_until(lambda: file_sha(reader.on_disk(name)) == sha(data),
                              "%s's edit of %s in %s's folder" % (writer.label, name, reader.label), flow.SYNC_WAIT)
    settled_all([(side, lambda side=side: listed(side, "/") == everything, "%s lists each file once" % side.label)
                 for side in (a, b)], flow.SYNC_WAIT)
    log("after B's database recovery both list each of the 200 files once, and an edit on each reached the other")


def server_stopped_during_upload(a, b):
    relay = through_relay()
    share(a, b)
    # About five seconds for the 5 MiB on the way up.
    relay.rate_up = MIB
    contents = upload(a, (BIG,))
    cut = relay.wait_for(lambda r: r["method"] == "PUT" and r["length"] >= 2 * MIB and r["sent"] >= MIB,
                         "upload of more than 2 MiB in its middle", flow.SYNC_WAIT)
    refused = relay.refusals()
    ask("stopServer")
    log("apache stopped when %d of %d bytes of %s had gone" % (cut["sent"], cut["length"], cut["path"]))
    relay.wait_refused(refused, "attempt to reach the stopped server", RECOVERY_WAIT)
    relay.upstream_port = int(ask("startServer"))
    relay.rate_up = 0
    log("apache started again")
    whole_on(b, contents, RECOVERY_WAIT)
    check(file_sha(a.on_disk(BIG)) == sha(contents[BIG]), "A's %s changed" % BIG)
    check(len(versions_of(a, BIG)) == 1, "A lists %d versions of %s" % (len(versions_of(a, BIG)), BIG))

    root = ENV["KL_SERVER_ROOT"]
    stored = files_below(root)
    left = [p for p in stored if p.endswith(TEMPORARY_ENDINGS) or ".davfs.tmp" in p]
    check(not left, "the server holds temporary files: %s" % left)
    uploaded = {}
    for request in relay.requests:
        path = urllib.parse.unquote(request["path"])
        if request["method"] == "PUT" and path.endswith("_part") and path.startswith("/dav/"):
            uploaded[path[len("/dav/"):-len("_part")]] = request["length"]
    blobs = [(p, n) for p, n in uploaded.items() if p in stored]
    check(blobs, "none of the uploaded blobs is on the server: %s" % sorted(uploaded))
    for path, length in blobs:
        size = os.path.getsize(os.path.join(root, path))
        check(size == length, "the server's %s has %d bytes, its upload %d" % (path, size, length))
    log("an upload cut by a stopped apache completed once it was back: %d blobs whole on the server, "
        "no temporary file; B has %s whole" % (len(blobs), BIG))


def disk_full(a, b):
    disk = os.statvfs(b.spaces)
    free = disk.f_bavail * disk.f_frsize
    filler = os.path.join(b.spaces, "filler")
    # Two MiB stay free: room for the small files, not for the big one.
    with open(filler, "wb") as f:
        f.write(b"\0" * max(0, free - 2 * MIB))
    share(a, b)
    contents = upload(a)
    small = {name: data for name, data in contents.items() if name != BIG}
    whole_on(b, small)

    def b_reports_it():
        space = b.space() or {}
        errors = [e for e in b.api.call("getActivities", {"spaceIds": [b.space_id],
                                                          "typeFilter": ["conflictAndError"]})
                  if e.get("type") == "noDiskFreeSpace"]
        return (space, errors) if space.get("status") == "error" and errors else None
    space, errors = b.socket.wait_until(b_reports_it, "B's Space in error with a no-disk-space activity",
                                        flow.SYNC_WAIT)
    check(space.get("status_message") == "No Free Disk Space", "B's Space says %r" % space.get("status_message"))
    log("B reports its full disk: Space %s (%s), activity %r" % (space["status"], space["status_message"],
                                                                errors[0].get("message")))
    check(not os.path.exists(b.on_disk(BIG)), "B's folder holds a %s that cannot be whole" % BIG)
    for name, data in contents.items():
        check(file_sha(a.on_disk(name)) == sha(data), "A's %s changed" % name)
        check(sha(a.api.download(a.space_id, "/" + name)) == sha(data), "A's download of %s differs" % name)
    check((a.space() or {}).get("status") == "active", "A's Space is %s" % a.space())
    check(files_below(a.folder) == set(contents), "A's Space folder holds %s" % sorted(files_below(a.folder)))
    check(len(versions_of(a, BIG)) == 1, "A lists %d versions of %s" % (len(versions_of(a, BIG)), BIG))
    os.remove(filler)
    log("the filler is gone: B's disk has room")
    whole_on(b, contents, RECOVERY_WAIT)
    check(files_below(b.folder) == set(contents), "B's Space folder holds %s" % sorted(files_below(b.folder)))
    b.sse.wait_until(lambda: (b.space() or {}).get("status") == "active", "B's Space active again", flow.SYNC_WAIT)
    log("B reported its full disk through the API, A lost nothing, and B completed once there was room")


# The rounds of a full data disk (KL_DATA_DISK_ROUNDS asks for others by
# hand), the room each round leaves in turn, and the uploads that meet it.
# The body of 6 MiB always fits: this client sends a whole body before it
# reads, and an answer given midway (the program's tests see that one) would
# reach it only by luck; the import's copy never does.
DATA_DISK_ROUNDS = int(os.environ.get("KL_DATA_DISK_ROUNDS", "15"))
DATA_DISK_LEFT_MIB = (7, 9, 11, 13, 15)
DATA_DISK_UPLOADS = 6
FULL_DISK_TEXT = "Not enough disk space"
# The program's name goes into the Space's text.
DATA_VOLUME_FULL = "%s Data Volume Full" % os.environ.get("KL_WEBGUI_BRAND", "Keldarine")


def data_disk_full(a, _):
    """A's data folder is filled to leave a few MiB, six uploads of 6 MiB
    come, then the room comes back and one small upload follows; fifteen
    rounds. Each big upload is refused with the full disk's error, the Space
    says so, the import folder stays empty, and the small upload is stored;
    in the end every stored file downloads byte for byte."""
    data = ENV["KL_A_DATA"]
    imports = os.path.join(data, "importData")
    filler = os.path.join(data, "filler")

    def left_in_imports():
        return sorted(os.listdir(imports)) if os.path.isdir(imports) else []

    def uploaded():
        """Waits until every version is on the server and nothing waits in
        the transfer folder: the disk is filled while the program only takes
        uploads."""
        a.sse.wait_until(lambda: not a.api.call("getFilesWithUnconfirmedVersionsOrDelayedUploads",
                                                {"spaceId": a.space_id, "filePath": "/"}) and
                         not files_below(os.path.join(data, "transferOut")),
                         "every version of A's on the server", flow.SYNC_WAIT)

    info = a.api.login(a.user, ENV["KL_PASSWORD"])
    check(info.get("isLoginRequired") is False, "A: logged in, yet a login is required: %s" % info)
    a.sse = a.api.events()
    flow.add_server_and_create(a)
    # Blobs already in the version cache when the disk fills: the current
    # package holds some of them, and none may suffer.
    stored = {}
    for name, size in (("seed-small.txt", 1000), ("seed-mid.bin", 300 * 1024), ("seed-big.bin", 6 * MIB)):
        stored[name] = os.urandom(size)
        a.api.upload(a.space_id, "/" + name, stored[name])
    uploaded()
    for round_ in range(DATA_DISK_ROUNDS):
        left = DATA_DISK_LEFT_MIB[round_ % len(DATA_DISK_LEFT_MIB)] * MIB
        disk = os.statvfs(data)
        with open(filler, "wb") as f:
            os.posix_fallocate(f.fileno(), 0, max(1, disk.f_bavail * disk.f_frsize - left))
        refused = 0
        for upload_ in range(DATA_DISK_UPLOADS):
            name = "big-%02d-%d.bin" % (round_, upload_)
            content = os.urandom(6 * MIB)
            try:
                a.api.upload(a.space_id, "/" + name, content)
                stored[name] = content
            except ApiError as error:
                message = error.reply.get("error_message")
                check(error.code == 21 and message == FULL_DISK_TEXT,
                      "round %d: upload %s refused with %s %r, not 21 %r" % (round_, name, error.code, message,
                                                                            FULL_DISK_TEXT))
                refused += 1
            check(not left_in_imports(), "round %d: after %s the import folder holds %s"
                  % (round_, name, left_in_imports()))
        check(refused > 0, "round %d: no upload met the full disk" % round_)
        seen = {}

        def says_full():
            seen.update(a.space() or {})
            return seen.get("status_message") == DATA_VOLUME_FULL
        try:
            a.sse.wait_until(says_full, "round %d: the Space says %r" % (round_, DATA_VOLUME_FULL), 60)
        except Failure as error:
            raise Failure("%s; it said %r (%r)" % (error, seen.get("status_message"), seen.get("status")))
        os.remove(filler)
        name = "small-%02d.txt" % round_
        stored[name] = os.urandom(20000)
        try:
            a.api.upload(a.space_id, "/" + name, stored[name])
        except ApiError as error:
            raise Failure("round %d: the first upload after the room came back was refused: %s" % (round_, error))
        check(not left_in_imports(), "round %d: after %s the import folder holds %s"
              % (round_, name, left_in_imports()))
        uploaded()
        log("round %d: %d MiB left, %d of %d uploads refused as %r, the Space said %r, nothing left in the import "
            "folder; with room again %s was stored" % (round_, left // MIB, refused, DATA_DISK_UPLOADS,
                                                       FULL_DISK_TEXT, DATA_VOLUME_FULL, name))
    for name, content in stored.items():
        check(sha(a.api.download(a.space_id, "/" + name, timeout=60)) == sha(content),
              "the download of %s differs from its upload" % name)
    a.sse.wait_until(lambda: (a.space() or {}).get("status") == "active", "A's Space active again", flow.SYNC_WAIT)
    log("a full data disk, %d rounds: every big upload refused as a full disk, nothing left behind, the next "
        "upload stored each time, all %d stored files whole" % (DATA_DISK_ROUNDS, len(stored)))


# The rounds of a new version that B's data disk has no room for
# (KL_RECEIVER_ROUNDS asks for others by hand), the room B's disk has left,
# and the size of each new version.
RECEIVER_ROUNDS = int(os.environ.get("KL_RECEIVER_ROUNDS", "5"))
RECEIVER_LEFT = 10 * MIB
RECEIVER_SIZE = 30 * MIB


def receiver_data_disk_full(a, b):
    """B holds r1.bin whole; its data disk is filled to leave 10 MiB, A
    uploads a new version of 30 MiB, then the room comes back; five rounds.
    While the disk is full B says "Data Volume Full" and keeps its copy
    whole in its folder; nothing goes into the trash on either member, A's
    file stays A's; once there is room the new version arrives on B."""
    data = ENV["KL_B_DATA"]
    filler = os.path.join(data, "filler")
    name = "r1.bin"
    share(a, b)
    held = os.urandom(2 * MIB)
    a.api.upload(a.space_id, "/" + name, held)
    whole_on(b, {name: held})

    def nothing_trashed(round_):
        for side in (a, b):
            trashed = listed(side, "/", trashed=True)
            check(name not in trashed, "round %d: %s's trash holds %s" % (round_, side.label, trashed))

    for round_ in range(1, RECEIVER_ROUNDS + 1):
        disk = os.statvfs(data)
        with open(filler, "wb") as f:
            os.posix_fallocate(f.fileno(), 0, max(1, disk.f_bavail * disk.f_frsize - RECEIVER_LEFT))
        incoming = os.urandom(RECEIVER_SIZE)
        a.api.upload(a.space_id, "/" + name, incoming)
        missing = []

        def says_full():
            # B's copy must never be gone meanwhile, not only at the end.
            if file_sha(b.on_disk(name)) != sha(held):
                missing.append(time.monotonic())
            return (b.space() or {}).get("status_message") == DATA_VOLUME_FULL
        b.sse.wait_until(says_full, "round %d: B's Space says %r" % (round_, DATA_VOLUME_FULL), flow.SYNC_WAIT,
                         recheck=0.5)
        check(not missing, "round %d: B's %s was not its old copy while its disk was full" % (round_, name))
        check(file_sha(b.on_disk(name)) == sha(held), "round %d: B's %s changed" % (round_, name))
        # A writes its own copy of the upload into its folder after it has
        # answered: on a slow machine B may say "full" before that copy is
        # whole, so A's folder is waited for, not read at once.
        whole_on(a, {name: incoming})
        nothing_trashed(round_)
        os.remove(filler)
        whole_on(b, {name: incoming}, RECOVERY_WAIT)
        b.sse.wait_until(lambda: (b.space() or {}).get("status_message") != DATA_VOLUME_FULL,
                         "round %d: B's Space no longer says %r" % (round_, DATA_VOLUME_FULL), flow.SYNC_WAIT)
        check(file_sha(a.on_disk(name)) == sha(incoming), "round %d: A's %s changed" % (round_, name))
        nothing_trashed(round_)
        log("round %d: B said %r and kept its copy while its data disk was full; the new version arrived "
            "once there was room" % (round_, DATA_VOLUME_FULL))
        held = incoming
    check(len(versions_of(a, name)) == RECEIVER_ROUNDS + 1, "A lists %d versions of %s" % (
        len(versions_of(a, name)), name))
    log("a receiving member's full data disk, %d rounds: its copy never went, nothing was trashed, each new "
        "version arrived once there was room" % RECEIVER_ROUNDS)


# Enough files that the move is still being taken in, logged and applied on
# B when the folder is renamed back; few enough that a busy two-core run
# stays well inside the entry's time. KL_MOVED_COUNT asks for more by hand
# (10000: the size of folder a user moves), with waits that grow with it.
MOVED_COUNT = int(os.environ.get("KL_MOVED_COUNT", "300"))
MOVE_WAIT = max(RECOVERY_WAIT, MOVED_COUNT // 5)
# How long a side must stay without an event, its end state holding, to
# count as settled.
QUIET_SECONDS = 8
# A folder A makes once settled: B holding it has taken in all A logged before.
SETTLED_MARK = "settled-mark"


def listed(side, folder, trashed=False):
    """The names the side's API lists in the folder."""
    found = side.api.call("getFullFolderContent", {"spaceId": side.space_id, "filePath": folder,
                                                   "trashed": trashed}, timeout=60)
    return sorted(e.get("name") for e in found if isinstance(e, dict))


def settled(side, condition, what, timeout):
    """Waits until condition() holds and then holds on through a quiet spell
    of the side's events: a move taken in late would otherwise pass unseen."""
    deadline = time.monotonic() + timeout
    while True:
        side.sse.wait_until(condition, what, max(1, deadline - time.monotonic()))
        mark = side.sse.mark()
        try:
            side.sse.wait_for(lambda event: True, "event", QUIET_SECONDS, since=mark)
        except Failure:
            if condition():
                return
        check(time.monotonic() < deadline, "%s: %s did not settle within %d s" % (side.label, what, timeout))


def settled_all(waits, timeout):
    """settled() for several (side, condition, what) at once: each condition
    holds, and then all hold on through one quiet spell of every side's
    events, the spells side by side rather than one after the other."""
    deadline = time.monotonic() + timeout
    while True:
        for side, condition, what in waits:
            side.sse.wait_until(condition, what, max(1, deadline - time.monotonic()))
        marks = [side.sse.mark() for side, _, _ in waits]
        quiet_end = time.monotonic() + QUIET_SECONDS
        stirred = False
        for (side, _, _), mark in zip(waits, marks):
            try:
                side.sse.wait_for(lambda event: True, "event", max(0, quiet_end - time.monotonic()), since=mark)
                stirred = True
                break
            except Failure:
                pass
        if not stirred and all(condition() for _, condition, _ in waits):
            return
        check(time.monotonic() < deadline, "%s did not settle within %d s" % (
            "; ".join("%s: %s" % (side.label, what) for side, _, what in waits), timeout))


def moved_and_renamed_back(a, b, through_api):
    share(a, b)
    contents = {"f%03d.txt" % i: os.urandom(random.randint(64, 2048)) for i in range(MOVED_COUNT)}
    os.makedirs(a.on_disk("big"))
    for name, data in contents.items():
        with open(a.on_disk("big/" + name), "wb") as f:
            f.write(data)
    names = sorted(contents)
    on_disk = {"big/" + name for name in names}
    for side in (a, b):
        side.sse.wait_until(lambda: files_below(side.folder) == on_disk and listed(side, "/big") == names,
                            "the %d files under big on %s" % (MOVED_COUNT, side.label), MOVE_WAIT)
    log("A and B hold the %d files under big" % MOVED_COUNT)

    if through_api:
        answers = []

        def move():
            try:
                answers.append(a.api.call("moveFile", {"spaceId": a.space_id, "filePath": "/big",
                                                       "newFilePath": "/big-moved"}, timeout=MOVE_WAIT))
            except (Failure, OSError) as error:
                answers.append(error)
        mover = threading.Thread(target=move, daemon=True)
        mover.start()
        # The program fills the new folder entry by entry: the user can
        # rename it back once the old one has gone from the disk.
        a.sse.wait_until(lambda: os.path.isdir(a.on_disk("big-moved")) and not os.path.exists(a.on_disk("big")),
                         "big-moved in place of big on A's disk", flow.SYNC_WAIT, recheck=0.02)
        log("big moved on A's disk; moveFile has %s" % ("answered" if answers else "not answered yet"))
    else:
        os.rename(a.on_disk("big"), a.on_disk("big-moved"))
        a.sse.wait_until(lambda: a.entry("/big-moved"), "big-moved in A's listing", flow.SYNC_WAIT, recheck=0.02)
    os.rename(a.on_disk("big-moved"), a.on_disk("big"))
    log("A moved big to big-moved %s; the user renamed it back on A's disk; A lists %d files in big-moved then" % (
        "through moveFile" if through_api else "on disk", len(listed(a, "/big-moved") if a.entry("/big-moved")
                                                               else [])))
    if through_api:
        mover.join(MOVE_WAIT)
        check(answers, "moveFile did not answer")
        log("moveFile answered %r" % (answers[0],))

    def as_renamed_back(side):
        def holds():
            return ({p for p in files_below(side.folder) if not p.startswith(SETTLED_MARK + "/")} == on_disk and
                    not os.path.exists(side.on_disk("big-moved")) and
                    [n for n in listed(side, "/") if n not in (".directory", SETTLED_MARK)] == ["big"] and
                    listed(side, "/big") == names and
                    not side.entry("/big-moved") and
                    not listed(side, "/", trashed=True) and not listed(side, "/big", trashed=True))
        return holds
    def state(side):
        below = files_below(side.folder)
        listing = lambda folder, trashed=False: len(listed(side, folder, trashed)) if side.entry(
            folder, trashed) or folder == "/" else None
        return ("%s: %d files on disk (%d under big, %d under big-moved, first folders %s), listed: root %s, "
                "big %s, big-moved %s, trash %s, trash of big %s" % (
                    side.label, len(below), len([p for p in below if p.startswith("big/")]),
                    len([p for p in below if p.startswith("big-moved/")]),
                    sorted({os.path.dirname(p) for p in below})[:4], listed(side, "/"), listing("/big"),
                    listing("/big-moved"), listed(side, "/", True)[:6], listing("/big", True)))
    waits = [(side, as_renamed_back(side), "everything under big on %s, nothing under big-moved or in the trash" %
              side.label) for side in (a, b)]
    try:
        settled_all(waits, MOVE_WAIT)
        # B ends as it started, so its quiet spell alone proves nothing: A's
        # moves may still be on their way (on a loaded machine B took them
        # in after the spell). A folder A makes now stands after them in the
        # log, which B takes in in order.
        a.api.call("createFolder", {"spaceId": a.space_id, "filePath": "/" + SETTLED_MARK})
        b.sse.wait_until(lambda: b.entry("/" + SETTLED_MARK), "A's %s on B" % SETTLED_MARK, MOVE_WAIT)
        settled_all(waits, MOVE_WAIT)
    except Failure:
        log("the end state: %s; %s" % (state(a), state(b)))
        raise
    for side in (a, b):
        for name, data in contents.items():
            check(file_sha(side.on_disk("big/" + name)) == sha(data), "%s's big/%s changed" % (side.label, name))
        for name in names[:3]:
            check(sha(side.api.download(side.space_id, "/big/" + name, timeout=60)) == sha(contents[name]),
                  "%s's download of big/%s differs" % (side.label, name))
    log("after a move of %d files renamed back while it was taken in, A and B hold them all under big, "
        "each once and whole, none under big-moved or in the trash" % MOVED_COUNT)


# A member's message on its way to the log: the upload of its temporary
# file into a page of the log, before it is moved onto a slot.
MESSAGE_UPLOAD = re.compile(r"/log/[0-9]+L/[^/]+$")
SLOT = re.compile(r"[0-9]+M")


def is_message_upload(request):
    path = urllib.parse.unquote(request["path"])
    return (request["method"] == "PUT" and MESSAGE_UPLOAD.search(path) is not None
            and not SLOT.fullmatch(path.rsplit("/", 1)[-1]))


def log_slots():
    """The messages the server's Space log holds."""
    count = 0
    for where, _, names in os.walk(ENV["KL_SERVER_ROOT"]):
        parts = where.split(os.sep)
        if len(parts) >= 2 and parts[-2] == "log" and re.fullmatch(r"[0-9]+L", parts[-1]):
            count += sum(1 for name in names if SLOT.fullmatch(name))
    return count


def others_activities(side):
    """How many activity entries of other members the side lists."""
    found = side.api.call("getActivities", {"spaceIds": [side.space_id], "userFilter": "otherUsers"})
    return sum(max(1, int(e.get("count") or 1)) for e in found if isinstance(e, dict))


def one_after_the_other(relay, held, change_held, first, change_first, what, ends_as):
    """held makes its change while the relay holds its message back on the
    way to the log; first makes its own meanwhile, whose message lands in the
    log first; then held's message goes on and lands after it. Both sides
    must then end as ends_as(side) wants it, before the next change starts."""
    seen = {side.label: others_activities(side) for side in (held, first)}
    slots = log_slots()
    relay.hold_next(is_message_upload)
    change_held()
    relay.wait_held("upload of %s's message" % held.label, flow.SYNC_WAIT)
    change_first()
    first.sse.wait_until(lambda: log_slots() > slots, "%s's message in the log" % first.label, flow.SYNC_WAIT,
                         recheck=0.1)
    relay.release()
    held.sse.wait_until(lambda: log_slots() > slots + 1, "%s's held message in the log" % held.label,
                        flow.SYNC_WAIT, recheck=0.1)
    log("%s: %s's message landed in the log first, %s's held one after it" % (what, first.label, held.label))
    for side in (held, first):
        try:
            # Until it has taken in the other's change, a side shows its own
            # change, whatever it will make of the log.
            side.sse.wait_until(lambda: others_activities(side) > seen[side.label],
                                "%s: the other's change taken in by %s" % (what, side.label), flow.SYNC_WAIT)
            side.sse.wait_until(lambda: ends_as(side), "%s: %s as the log ordered it" % (what, side.label),
                                flow.SYNC_WAIT)
        except Failure:
            log("; ".join("%s: %s" % (s.label, tree(s)) for s in sorted((held, first), key=lambda s: s.label)))
            raise
    log("%s: both end as the log ordered it" % what)


def tree(side):
    """What the side shows: its Space folder's files, and per folder of the
    API the names it lists (live and trashed)."""
    shown = {"disk": sorted(files_below(side.folder))}
    top = side.api.call("getFullFolderContent", {"spaceId": side.space_id, "filePath": "/", "trashed": False},
                        timeout=60)
    folders = ["/"] + sorted("/" + e["name"] for e in top if isinstance(e, dict) and e.get("isDir"))
    for folder in folders:
        shown["api " + folder] = listed(side, folder)
    shown["api trash"] = listed(side, "/", trashed=True)
    return shown


def changed_by_both(a, b, kind):
    relay = through_relay()
    share(a, b)
    names = {"files": ("first.txt", "second.txt"),
             "folders": ("fold1/f1.txt", "fold1/f2.txt", "fold2/f1.txt", "fold2/f2.txt"),
             "trashAndMoveInto": ("third.txt", "x.txt", "dest/d1.txt")}[kind]
    contents = {name: os.urandom(random.randint(64, 2048)) for name in names}
    for name, data in contents.items():
        os.makedirs(os.path.dirname(a.on_disk(name)), exist_ok=True)
        with open(a.on_disk(name), "wb") as f:
            f.write(data)
    for side in (a, b):
        side.sse.wait_until(lambda: files_below(side.folder) == set(contents) and
                            all(side.entry("/" + name) for name in contents),
                            "the %d files on %s" % (len(contents), side.label), flow.SYNC_WAIT)
    log("A and B hold the %d files" % len(contents))

    def move(side, path, new_path):
        return lambda: side.api.call("moveFile", {"spaceId": side.space_id, "filePath": path,
                                                  "newFilePath": new_path})

    def trash(side, path):
        return lambda: side.api.call("setTrashed", {"fileId": side.entry(path)["id"], "inTrash": True})

    # Where the files end, by their former names: the change whose message
    # the log holds last decides, on both.
    expected = {}

    def ends_with(moved):
        """What a side shows after the change: each file (by its former name)
        at its new place, whole, listed there and nowhere else."""
        expected.update(moved)
        gone = set(moved.values()) | {name.replace("-by-A", "-by-B") for name in moved} | {
            name.replace("-by-B", "-by-A") for name in moved}

        def holds(side):
            below = files_below(side.folder)
            return (all(name in below and file_sha(side.on_disk(name)) == sha(contents[was]) and
                        side.entry("/" + name) for name, was in moved.items()) and
                    not any(name in below or side.entry("/" + name) for name in gone - set(moved)))
        return holds

    # Each member's message last once.
    if kind == "files":
        one_after_the_other(relay, a, move(a, "/first.txt", "/first-by-A.txt"),
                            b, move(b, "/first.txt", "/first-by-B.txt"), "first.txt renamed by both",
                            ends_with({"first-by-A.txt": "first.txt"}))
        one_after_the_other(relay, b, move(b, "/second.txt", "/second-by-B.txt"),
                            a, move(a, "/second.txt", "/second-by-A.txt"), "second.txt renamed by both",
                            ends_with({"second-by-B.txt": "second.txt"}))
    elif kind == "folders":
        one_after_the_other(relay, a, move(a, "/fold1", "/fold1-by-A"),
                            b, move(b, "/fold1", "/fold1-by-B"), "fold1 renamed by both",
                            ends_with({"fold1-by-A/f1.txt": "fold1/f1.txt", "fold1-by-A/f2.txt": "fold1/f2.txt"}))
        one_after_the_other(relay, b, move(b, "/fold2", "/fold2-by-B"),
                            a, move(a, "/fold2", "/fold2-by-A"), "fold2 renamed by both",
                            ends_with({"fold2-by-B/f1.txt": "fold2/f1.txt", "fold2-by-B/f2.txt": "fold2/f2.txt"}))
    else:
        one_after_the_other(relay, a, move(a, "/third.txt", "/third-by-A.txt"),
                            b, trash(b, "/third.txt"), "third.txt renamed by A, trashed by B",
                            ends_with({"third-by-A.txt": "third.txt"}))
        one_after_the_other(relay, b, move(b, "/dest", "/dest-by-B"),
                            a, move(a, "/x.txt", "/dest/x.txt"), "x.txt moved into dest by A, dest renamed by B",
                            ends_with({"dest/x.txt": "x.txt", "dest-by-B/d1.txt": "dest/d1.txt"}))

    def as_ordered(side):
        return lambda: files_below(side.folder) == set(expected) and all(
            file_sha(side.on_disk(name)) == sha(contents[was]) for name, was in expected.items())
    try:
        settled_all([(side, as_ordered(side), "the files where the log's order puts them on %s" % side.label)
                     for side in (a, b)], MOVE_WAIT)
    except Failure:
        log("A: %s\nB: %s" % (tree(a), tree(b)))
        raise
    shown = {side.label: tree(side) for side in (a, b)}
    check(shown["A"] == shown["B"], "A and B differ:\nA: %s\nB: %s" % (shown["A"], shown["B"]))
    log("members who changed the same files and folders at once end alike, as the log ordered their "
        "changes: %s" % shown["A"])


# B's poll interval as the test sets it.
POLL_SECONDS = 20


def replaced_and_restored(a, b):
    """A folder e7/dirthing (holding f.txt) replaced on A's disk by a file of
    its name, and a file e7/thing by a folder of its name, both at once: A
    and B hold the new entries soon, whatever numbers A's file system gave
    the new ones (on ext4 the deleted entries' numbers come again at once).
    Then every entry of the Space deleted on A's disk, which both members
    take for a deletion; then each top entry of A's trash brought back
    through the API: on both, what stood at each name last is back there,
    whole, and the entries it had replaced are still in the trash."""
    share(a, b)
    first = {"e7/thing": os.urandom(300), "e7/dirthing/f.txt": os.urandom(400),
             "e7/other.txt": os.urandom(200), "top.txt": os.urandom(100)}
    for name, data in first.items():
        os.makedirs(os.path.dirname(a.on_disk(name)), exist_ok=True)
        with open(a.on_disk(name), "wb") as f:
            f.write(data)

    def space_files(side):
        """The Space's files on the side's disk; not the copies the program
        keeps in its own hidden folder of the Space."""
        return {name for name in files_below(side.folder) if not name.startswith(".tmp$" + os.sep)}

    def settle(conditions, what):
        """Both sides: conditions(side) holds on each, "what on <side>"."""
        try:
            settled_all([(side, conditions(side), "%s on %s" % (what, side.label)) for side in (a, b)], flow.SYNC_WAIT)
        except Failure:
            for shown in (a, b):
                log("%s: %s, trash %s, trash of e7 %s" % (shown.label, tree(shown), listed(shown, "/", trashed=True),
                                                          listed(shown, "/e7", trashed=True)
                                                          if shown.entry("/e7", trashed=True) else None))
            raise

    def holds(side, contents, folders):
        def check_side():
            return (space_files(side) == set(contents) and
                    all(file_sha(side.on_disk(name)) == sha(data) for name, data in contents.items()) and
                    all((side.entry("/" + name) or {}).get("isDir") is False for name in contents) and
                    all((side.entry("/" + name) or {}).get("isDir") is True for name in folders))
        return check_side
    settle(lambda side: holds(side, first, ["e7", "e7/dirthing"]), "the first files")
    log("A and B hold e7/thing and the folder e7/dirthing")

    second = {"e7/thing/g.txt": os.urandom(500), "e7/dirthing": os.urandom(600),
              "e7/other.txt": first["e7/other.txt"], "top.txt": first["top.txt"]}
    swapped = time.monotonic()
    os.remove(a.on_disk("e7/thing"))
    for where, _, names in os.walk(a.on_disk("e7/dirthing"), topdown=False):
        for name in names:
            os.remove(os.path.join(where, name))
        os.rmdir(where)
    os.makedirs(a.on_disk("e7/thing"))
    for name in ("e7/thing/g.txt", "e7/dirthing"):
        with open(a.on_disk(name), "wb") as f:
            f.write(second[name])
    settle(lambda side: holds(side, second, ["e7", "e7/thing"]), "the swapped entries")
    took = time.monotonic() - swapped
    # After a quiet spell of both sides' events; B with its next poll (every
    # POLL_SECONDS), or the one after.
    log("A and B hold the file e7/dirthing and the folder e7/thing %.1f s after the swap (polls every %d s)" % (
        took, POLL_SECONDS))

    for name in os.listdir(a.folder):
        path = os.path.join(a.folder, name)
        if name in (".directory", ".tmp$"):
            continue
        if os.path.isdir(path):
            for where, dirs, names in os.walk(path, topdown=False):
                for entry in names:
                    os.remove(os.path.join(where, entry))
                os.rmdir(where)
        else:
            os.remove(path)
    settle(lambda side: lambda: not space_files(side) and not listed(side, "/"), "nothing left")
    log("every entry deleted on A's disk; A and B hold nothing, A's trash lists %s" % listed(a, "/", trashed=True))

    top = a.api.call("getFullFolderContent", {"spaceId": a.space_id, "filePath": "/", "trashed": True}, timeout=60)
    for entry in top:
        if isinstance(entry, dict):
            a.api.call("setTrashed", {"fileId": entry["id"], "inTrash": False}, timeout=60)
    settle(lambda side: lambda: holds(side, second, ["e7", "e7/thing"])() and
           listed(side, "/e7", trashed=True) == ["dirthing", "thing"] and
           listed(side, "/e7/dirthing", trashed=True) == ["f.txt"],
           "the newer entries back, the older ones in the trash,")
    for side in (a, b):
        check(sha(side.api.download(side.space_id, "/e7/dirthing", timeout=60)) == sha(second["e7/dirthing"]),
              "%s's download of e7/dirthing differs" % side.label)
        old = side.entry("/e7/dirthing/f.txt", trashed=True)
        check(old, "%s lists no f.txt in the trash" % side.label)
        check(sha(side.api.download(side.space_id, "/e7/dirthing/f.txt", file_id=old["id"], trashed=True,
                                    timeout=60)) == sha(first["e7/dirthing/f.txt"]),
              "%s's download of the trashed f.txt differs" % side.label)
    log("the top entries of A's trash brought back: on A and B the file e7/dirthing and the folder e7/thing "
        "are back at their names, whole; the folder e7/dirthing with f.txt and the file e7/thing they had "
        "replaced are still in the trash")


def version_digests(side, name):
    """The digests of the contents of the file's versions, the current one
    first, the others sorted."""
    entry = side.entry("/" + name)
    check(entry, "%s lists no %s" % (side.label, name))
    digests = []
    for version in versions_of(side, name):
        digest = sha(side.api.download(side.space_id, "/" + name, file_id=entry["id"],
                                       version_id=version["versionId"], timeout=60))
        digests.append((version["versionId"] != entry["currentVersionId"], digest))
    return [digest for _, digest in sorted(digests)]


def renamed_onto_and_case_twins(a, b):
    """On A's disk (a Linux file system that tells letter case apart):
    mover.txt renamed onto taken.txt, both synced, of one size and written
    within a second: both members end with mover's bytes as taken.txt's
    current version, mover.txt in the trash and taken's old bytes among its
    versions, and A hears of no change of B's. Then at once: the old bytes
    copied back over taken.txt by the user (they become current for both),
    Readme.txt and README.txt made side by side (both members hold the two
    files at the same two names of their own, one of them with " (2)"), the
    folders docs/ and Docs/ made so, each with an a.txt of its own (the
    same, folders and content), report.txt renamed to Report.txt and the
    folder notes/ to Notes/ (only the new spelling on both)."""
    share(a, b)
    mover, taken, report, note = os.urandom(1200), os.urandom(1200), os.urandom(300), os.urandom(200)
    os.mkdir(a.on_disk("notes"))
    for name, data in (("mover.txt", mover), ("taken.txt", taken), ("report.txt", report), ("notes/n.txt", note)):
        with open(a.on_disk(name), "wb") as f:
            f.write(data)

    def holds(side, files, gone=()):
        def check_side():
            return (all(file_sha(side.on_disk(n)) == sha(d) and side.entry("/" + n) for n, d in files.items()) and
                    not any(os.path.exists(side.on_disk(n)) or side.entry("/" + n) for n in gone))
        return check_side

    def settle_both(files, gone, what):
        try:
            settled_all([(side, holds(side, files, gone), "%s on %s" % (what, side.label)) for side in (b, a)],
                        flow.SYNC_WAIT)
        except Failure:
            log("A: %s\nB: %s" % (tree(a), tree(b)))
            raise
    settle_both({"mover.txt": mover, "taken.txt": taken, "report.txt": report, "notes/n.txt": note}, (),
                "the first files")
    log("A and B hold mover.txt, taken.txt (both of 1200 bytes), report.txt and notes/n.txt")

    heard = others_activities(a)
    os.rename(a.on_disk("mover.txt"), a.on_disk("taken.txt"))
    settle_both({"taken.txt": mover}, ("mover.txt",), "mover's bytes at taken.txt, no mover.txt")
    check(others_activities(a) == heard, "A heard of a change of B's: %d activities, %d before" % (
        others_activities(a), heard))
    for side in (a, b):
        check(sha(side.api.download(side.space_id, "/taken.txt", timeout=60)) == sha(mover),
              "%s's current taken.txt is not mover's" % side.label)
        check(side.entry("/mover.txt", trashed=True), "%s's trash holds no mover.txt" % side.label)
    digests = {side.label: version_digests(side, "taken.txt") for side in (a, b)}
    check(digests["A"] == digests["B"] == [sha(mover), sha(taken)],
          "the versions of taken.txt differ from mover's bytes over the old ones: %s" % digests)
    log("mover.txt renamed onto taken.txt on A: on both taken.txt holds mover's bytes, its old bytes are its "
        "older version, mover.txt is in the trash, and B sent nothing")

    # The user copies the old bytes back over taken.txt, makes two files
    # whose names differ only in letter case, and renames report.txt in
    # letter case, all at once.
    with open(a.on_disk("taken.txt"), "wb") as f:
        f.write(taken)
    twins = {"Readme.txt": os.urandom(700), "README.txt": os.urandom(800)}
    for name, data in twins.items():
        with open(a.on_disk(name), "wb") as f:
            f.write(data)
    os.rename(a.on_disk("report.txt"), a.on_disk("Report.txt"))
    folder_twins = {"docs": os.urandom(600), "Docs": os.urandom(650)}
    for name, data in folder_twins.items():
        os.mkdir(a.on_disk(name))
        with open(a.on_disk(name + "/a.txt"), "wb") as f:
            f.write(data)
    os.rename(a.on_disk("notes"), a.on_disk("Notes"))

    def folders_apart(side):
        def check_side():
            found = {}
            for name in ("docs", "Docs", "docs (2)", "Docs (2)"):
                digest = file_sha(side.on_disk(name + "/a.txt"))
                if digest is not None:
                    found[digest] = name
            return (sorted(found) == sorted(sha(d) for d in folder_twins.values()) and
                    all(side.entry("/" + name + "/a.txt") for name in found.values()) and found)
        return check_side

    def twins_apart(side):
        def check_side():
            found = {}
            for name in ("Readme.txt", "README.txt", "Readme (2).txt", "README (2).txt"):
                digest = file_sha(side.on_disk(name))
                if digest is not None:
                    found[digest] = name
            return (sorted(found) == sorted(sha(d) for d in twins.values()) and
                    all(side.entry("/" + name) for name in found.values()) and found)
        return check_side
    settle_both({"taken.txt": taken, "Report.txt": report, "Notes/n.txt": note}, ("report.txt", "notes"),
                "the old bytes back at taken.txt, only Report.txt and only Notes/")
    places = {}
    folders = {}
    settled_all([(side, twins_apart(side), "the two files of one name but for case apart on %s" % side.label)
                 for side in (a, b)] +
                [(side, folders_apart(side), "the two folders of one name but for case apart on %s" % side.label)
                 for side in (a, b)], flow.SYNC_WAIT)
    for side in (a, b):
        places[side.label] = twins_apart(side)()
        folders[side.label] = folders_apart(side)()
        check(sha(side.api.download(side.space_id, "/taken.txt", timeout=60)) == sha(taken),
              "%s's current taken.txt is not the old bytes copied back" % side.label)
        listed_names = [n for n in listed(side, "/") if n != ".directory"]
        check(sorted(listed_names) == sorted(["taken.txt", "Report.txt", "Notes"] + list(places[side.label].values())
                                             + list(folders[side.label].values())),
              "%s lists %s" % (side.label, listed_names))
    check(places["A"] == places["B"], "the two files stand at other names on A and B: %s" % places)
    check(folders["A"] == folders["B"], "the two folders stand at other names on A and B: %s" % folders)
    log("the old bytes copied back over taken.txt are current on both; Readme.txt and README.txt stand as %s "
        "and docs/ and Docs/ as %s on both, each with its own bytes; report.txt renamed to Report.txt and notes/ "
        "to Notes/ are only the new spelling on both" % (sorted(places["A"].values()), sorted(folders["A"].values())))


def case_twins_on_both(a, b):
    """A makes Report.txt and B report.txt in the folder docs/ at about the
    same time, each on its own disk (Linux file systems that tell letter
    case apart), A's message held on its way to the log while B's lands
    first. Neither file is lost on either member: both members hold both
    files whole, at the same two names, listed so, with nothing in the
    trash; and both go on: a file made on each disk afterwards reaches the
    other."""
    relay = through_relay()
    share(a, b)
    os.mkdir(a.on_disk("docs"))
    with open(a.on_disk("docs/before.txt"), "wb") as f:
        f.write(b"the folder's first file")
    settled_all([(side, lambda side=side: side.entry("/docs/before.txt") and
                  os.path.exists(side.on_disk("docs/before.txt")), "docs/before.txt on %s" % side.label)
                 for side in (a, b)], flow.SYNC_WAIT)
    twins = {"A": ("Report.txt", os.urandom(900)), "B": ("report.txt", os.urandom(1100))}

    def write(side):
        name, data = twins[side.label]
        def make():
            with open(side.on_disk("docs/" + name), "wb") as f:
                f.write(data)
        return make

    def both_whole(side):
        """Each twin's bytes once in docs/ under one of the names it may end
        at, listed there; nothing else new."""
        found = {}
        for name in ("Report.txt", "report.txt", "Report (2).txt", "report (2).txt"):
            digest = file_sha(side.on_disk("docs/" + name))
            if digest is not None:
                if not side.entry("/docs/" + name):
                    return None
                found[name] = digest
        wanted = sorted(sha(data) for _, data in twins.values())
        return found if sorted(found.values()) == wanted else None

    one_after_the_other(relay, a, write(a), b, write(b), "Report.txt on A and report.txt on B",
                        lambda side: both_whole(side))
    places = {}
    try:
        settled_all([(side, lambda side=side: both_whole(side), "both twins whole on %s" % side.label)
                     for side in (a, b)], MOVE_WAIT)
    except Failure:
        log("A: %s\nB: %s" % (tree(a), tree(b)))
        raise
    for side in (a, b):
        places[side.label] = both_whole(side)
        check(listed(side, "/", trashed=True) == [] and listed(side, "/docs", trashed=True) == [],
              "%s's trash holds %s" % (side.label, listed(side, "/docs", trashed=True)))
    check(places["A"] == places["B"], "the twins stand at other names on A and B: %s" % places)
    shown = {side.label: tree(side) for side in (a, b)}
    check(shown["A"] == shown["B"], "A and B differ:\nA: %s\nB: %s" % (shown["A"], shown["B"]))
    # Neither member stopped: a file made on each disk now reaches the other.
    after = {side.label: ("docs/after-%s.txt" % side.label, os.urandom(500)) for side in (a, b)}
    for side in (a, b):
        name, data = after[side.label]
        with open(side.on_disk(name), "wb") as f:
            f.write(data)
    whole_on(b, dict([after["A"]]))
    whole_on(a, dict([after["B"]]))
    log("Report.txt made on A and report.txt on B at once stand whole on both as %s; both members go on" %
        sorted(places["A"].items()))

# The words of A's Space while its folder is away, and once it is back.
PATH_NOT_FOUND = "Space Path Not Found"
# Far below the periodic check of the Space folders (minutes): the watcher's
# word or its look for the folder's return.
FOLDER_NOTICE_WAIT = 30


def space_folder_away(a, b):
    """A's Space folder goes away while A runs, renamed, replaced by a link
    to a folder outside, and, where the test could mount a disk for A's
    Spaces, with that disk unmounted: A says at
    once that the folder is not found; B keeps every file meanwhile; once the
    folder is back A resumes without a restart, a new file on A's disk
    reaches B and a real deletion on A's disk reaches B as well."""
    share(a, b)
    contents = upload(a)
    whole_on(b, contents)

    def a_says(text):
        def says():
            space = a.space() or {}
            # A folder that stands at the path but is not the Space's adds
            # what to do after the words.
            return space if (space.get("status_message") or "").startswith(text) else None
        return says

    def away_and_back(what, go, come, notice_wait=FOLDER_NOTICE_WAIT, new_file_after=True):
        started = time.monotonic()
        go()
        space = a.sse.wait_until(a_says(PATH_NOT_FOUND), "A's Space saying %r once its folder was %s" % (
            PATH_NOT_FOUND, what), notice_wait)
        log("A's folder %s: after %.1f s A's Space says %r (%s)" % (what, time.monotonic() - started,
                                                                  space["status_message"], space["status"]))
        # B holds on to everything through a quiet spell of its events.
        settled(b, lambda: all(file_sha(b.on_disk(n)) == sha(d) for n, d in contents.items()),
                "B keeping every file while A's folder is away", flow.SYNC_WAIT)
        check(listed(b, "/", trashed=True) == [], "B's trash holds %s" % listed(b, "/", trashed=True))
        started = time.monotonic()
        come()
        space = a.sse.wait_until(lambda: (lambda s: s if s.get("status") == "active" else None)(a.space() or {}),
                                 "A's Space active again once its folder is back", FOLDER_NOTICE_WAIT)
        log("A's folder back: after %.1f s A's Space says %r" % (time.monotonic() - started,
                                                               space["status_message"]))
        if not new_file_after:
            return
        # Resumed without a restart: a new file on A's disk is uploaded by
        # A, its message in the log. Its way to B (B's next poll) goes on
        # beside the next scene: each scene's quiet spell on B, and the
        # restore's start, wait until it is whole on B.
        name = "after-%s.txt" % what.split()[0]
        data = os.urandom(4096)
        with open(a.on_disk(name), "wb") as f:
            f.write(data)
        contents[name] = data
        a.sse.wait_until(lambda: (a.entry("/" + name) or {}).get("confirmed"),
                         "%s confirmed on A" % name, flow.SYNC_WAIT, recheck=0.5)
        log("%s, written on A's disk after its folder came back, is confirmed on A; B takes it in beside the next "
            "scene" % name)

    away = a.folder + ".away"
    away_and_back("renamed away", lambda: os.rename(a.folder, away), lambda: os.rename(away, a.folder))

    # Moved aside and a symbolic link put in its place, to a folder outside
    # the Space holding a private key and a file named as one of the Space's:
    # A does not follow it, so nothing of it reaches B (the checks above and
    # at the end hold B's files to their contents and names), and the real
    # folder back at the path resumes A with its old entries.
    real = a.folder + ".real"
    outside = a.folder + ".outside"
    os.makedirs(outside)
    with open(os.path.join(outside, "id_rsa"), "wb") as f:
        f.write(b"-----BEGIN OPENSSH PRIVATE KEY-----\n" + os.urandom(64))
    with open(os.path.join(outside, "empty.txt"), "wb") as f:
        f.write(b"not the Space's empty.txt\n")

    def replace_by_link():
        os.rename(a.folder, real)
        os.symlink(outside, a.folder)

    def real_back():
        os.remove(a.folder)
        os.rename(real, a.folder)

    away_and_back("replaced by a link", replace_by_link, real_back)
    check(sorted(os.listdir(outside)) == ["empty.txt", "id_rsa"], "the folder outside holds %s" % sorted(
        os.listdir(outside)))
    # Another folder mounted onto A's Space folder while A runs (a bind
    # mount), holding a private key, notes and a file named as one of the
    # Space's: one shared name does not make it the Space's folder. A sees
    # it at its next download (B writes a file meanwhile): nothing of it
    # reaches B, nothing of B's goes, and once it is unmounted A resumes by
    # itself and takes in B's file.
    foreign = a.folder + ".foreign"
    os.makedirs(foreign)
    probe = a.folder + ".probe"
    os.makedirs(probe)
    can_bind = subprocess.run(["mount", "--bind", probe, probe], capture_output=True).returncode == 0
    if can_bind:
        subprocess.run(["umount", probe], check=True)
        for name, data in (("id_rsa", b"-----BEGIN OPENSSH PRIVATE KEY-----\n" + os.urandom(64)),
                           ("notes.txt", b"private notes\n"), ("empty.txt", b"not the Space's empty.txt\n")):
            with open(os.path.join(foreign, name), "wb") as f:
                f.write(data)
        from_b = os.urandom(4096)

        def cover():
            subprocess.run(["mount", "--bind", foreign, a.folder], check=True)
            with open(b.on_disk("from-b-while-covered.txt"), "wb") as f:
                f.write(from_b)

        away_and_back("covered by a bind mount", cover, lambda: subprocess.run(["umount", a.folder], check=True),
                      flow.SYNC_WAIT)
        a.sse.wait_until(lambda: file_sha(a.on_disk("from-b-while-covered.txt")) == sha(from_b),
                         "B's file of the time A's folder was covered on A's disk", flow.SYNC_WAIT)
        contents["from-b-while-covered.txt"] = from_b
        check(sorted(os.listdir(foreign)) == ["empty.txt", "id_rsa", "notes.txt"], "the folder mounted over A's holds %s"
              % sorted(os.listdir(foreign)))
    else:
        log("no bind mount can be made here: the covered folder is left out")
    if os.environ.get("KL_A_SPACES_DISK") == "1":
        away_and_back("unmounted with its disk", lambda: ask("unmountA"), lambda: ask("mountA"))
        # Detached at once (`umount -l`) while a file of it is open, and
        # then a writer by path makes a folder and a file on the bare mount
        # point, as download tools and cameras do: A sees it at its next
        # download (B writes a file meanwhile). That folder is not A's Space
        # folder: nothing of it reaches B, B keeps everything, and once the
        # disk is back A takes in B's file by itself.
        held = open(a.on_disk(sorted(contents)[0]), "rb")
        from_b_detached = os.urandom(4096)

        def detach_under_a_writer():
            ask("detachA")
            os.makedirs(a.on_disk("q2"), exist_ok=True)
            with open(a.on_disk("q2/IMG_0001.JPG"), "wb") as f:
                f.write(os.urandom(2048))
            with open(b.on_disk("from-b-while-detached.txt"), "wb") as f:
                f.write(from_b_detached)

        def attach_again():
            held.close()
            ask("mountA")

        # B's file reaching A shows A resumed by itself.
        away_and_back("detached under a writer by path", detach_under_a_writer, attach_again, flow.SYNC_WAIT,
                      new_file_after=False)
        a.sse.wait_until(lambda: file_sha(a.on_disk("from-b-while-detached.txt")) == sha(from_b_detached),
                         "B's file of the time A's disk was detached on A's disk", flow.SYNC_WAIT)
        contents["from-b-while-detached.txt"] = from_b_detached
        check(not os.path.exists(b.on_disk("q2")) and listed(b, "/").count("q2") == 0,
              "the writer's folder on A's bare mount point reached B")
    else:
        log("no disk of its own for A's Spaces: the unmount is left out")

    restored_from_a_backup(a, b, contents)

    # The look-alike: a file really deleted on A's disk goes on B as well.
    gone = sorted(contents)[0]
    os.remove(a.on_disk(gone))
    b.sse.wait_until(lambda: not os.path.exists(b.on_disk(gone)), "%s deleted on B as on A" % gone,
                     flow.SYNC_WAIT)
    del contents[gone]
    # The program's own folder ".tmp$" keeps what a deletion took aside.
    kept = {name for name in files_below(b.folder) if not name.startswith(".tmp$" + os.sep)}
    check(kept == set(contents), "B's Space folder holds %s" % sorted(kept))
    log("A's folder went away and came back without a loss on B; %s, deleted on A's disk, went on B" % gone)


def restored_from_a_backup(a, b, contents):
    """A's Space folder backed up; then a file added, one edited and one
    renamed on A, all reaching B; A stopped, the backup restored into a new
    folder at the path while B writes a file, A started again. A's folder is
    brought in line with the log: A ends with the current files at their
    current names and B's new one, and B loses nothing, gets nothing
    trashed, set back or twice, and no new version of the edited file."""
    backup = a.folder + ".backup"
    subprocess.run(["cp", "-a", a.folder, backup], check=True)
    small = sorted(name for name in contents if name.startswith("after-"))
    check(len(small) >= 2, "the files written after the folder came back are %s" % small)
    edited, renamed = small[0], small[1]
    contents[edited] = os.urandom(3000)
    with open(a.on_disk(edited), "wb") as f:
        f.write(contents[edited])
    contents["after-backup.txt"] = os.urandom(1500)
    with open(a.on_disk("after-backup.txt"), "wb") as f:
        f.write(contents["after-backup.txt"])
    new_name = "renamed-since-the-backup.txt"
    os.rename(a.on_disk(renamed), a.on_disk(new_name))
    contents[new_name] = contents.pop(renamed)
    whole_on(b, contents)
    b.sse.wait_until(lambda: not os.path.exists(b.on_disk(renamed)), "%s renamed on B as on A" % renamed,
                     flow.SYNC_WAIT)
    versions = len(versions_of(b, edited))

    ask("stopA")
    a.close()
    aside = a.folder + ".before-restore"
    os.rename(a.folder, aside)
    subprocess.run(["cp", "-a", backup, a.folder], check=True)
    subprocess.run(["rm", "-rf", aside, backup], check=True)
    log("A stopped; its backup, older than %s, %s and the rename to %s, restored" % (edited, "after-backup.txt",
                                                                                  new_name))
    # B goes on meanwhile.
    contents["from-b-while-a-stopped.txt"] = os.urandom(2500)
    with open(b.on_disk("from-b-while-a-stopped.txt"), "wb") as f:
        f.write(contents["from-b-while-a-stopped.txt"])

    url = ask("startA")
    a.api = ApiClient(url, "A")
    a.sse = None
    info = a.api.login(a.user, ENV["KL_PASSWORD"])
    check(info.get("isLoginRequired") is False, "A, started again: logged in, yet a login is required: %s" % info)
    a.sse = a.api.events()

    def a_current():
        return (not os.path.exists(a.on_disk(renamed)) and
                all(file_sha(a.on_disk(n)) == sha(d) for n, d in contents.items()))

    def b_keeps():
        found = {name for name in files_below(b.folder) if not name.startswith(".tmp$" + os.sep)}
        return found == set(contents) and all(file_sha(b.on_disk(n)) == sha(d) for n, d in contents.items())
    # Both members' quiet spells side by side.
    settled_all([(a, a_current, "A's restored folder holding the current files at their current names"),
                 (b, b_keeps, "B keeping every current file once after A's restore")],
                max(RECOVERY_WAIT, flow.SYNC_WAIT))
    kept = {name for name in files_below(a.folder) if not name.startswith(".tmp$" + os.sep)}
    check(kept == set(contents), "A's Space folder holds %s" % sorted(kept))
    check(listed(b, "/", trashed=True) == [], "B's trash holds %s" % listed(b, "/", trashed=True))
    check(sorted(n for n in listed(b, "/")) == sorted(contents), "B lists %s" % listed(b, "/"))
    check(len(versions_of(b, edited)) == versions, "B lists %d versions of %s, not %d" % (
        len(versions_of(b, edited)), edited, versions))
    log("A's backup, restored one change older, was brought in line with the log: B lost nothing and got "
        "nothing twice")


FLOWS = {"killDuringDownload": killed_during_download,
         "killsDuringManyFiles": killed_during_many_files,
         "serverStoppedDuringUpload": server_stopped_during_upload,
         "diskFull": disk_full,
         "dataDiskFull": data_disk_full,
         "receiverDataDiskFull": receiver_data_disk_full,
         "moveBackViaApi": lambda a, b: moved_and_renamed_back(a, b, True),
         "moveBackOnDisk": lambda a, b: moved_and_renamed_back(a, b, False),
         "renamedFilesAtOnce": lambda a, b: changed_by_both(a, b, "files"),
         "renamedFoldersAtOnce": lambda a, b: changed_by_both(a, b, "folders"),
         "trashedAndMovedIntoAtOnce": lambda a, b: changed_by_both(a, b, "trashAndMoveInto"),
         "replacedAndRestored": replaced_and_restored,
         "spaceFolderAway": space_folder_away,
         "renamedOntoAndCaseTwins": renamed_onto_and_case_twins,
         "caseTwinsOnBoth": case_twins_on_both}


def main():
    return flow.run_sides(FLOWS[ENV["KL_FLOW"]])


if __name__ == "__main__":
    sys.exit(main())
