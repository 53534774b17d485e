"""Two running programs, A (alice) and B (bob), share a Space on a server,
driven only through what a user or the web GUI has: the HTTP API of each,
its session cookie, its files route and its event feeds. What concerns
files is checked on disk as well: each program's Space folder, and what
the server holds.

Each step prints a line when it passed. Exit status: 0 passed, 1 failed.

Environment (set by TwoProgramsOverApi_test.cpp):
  KL_FLOW                       "share" (default), "wrongPassword" or "downloadOnArrival"
  KL_REG_URL                    http://127.0.0.1:<port> of the registration stand-in
  KL_A_URL, KL_B_URL            http://127.0.0.1:<port> of each program
  KL_A_USER, KL_B_USER, KL_PASSWORD
  KL_A_SPACES, KL_B_SPACES      folders for each program's Space folders
  KL_SERVER_TYPE                "WebDAV", "DAVO" for the host stand-in, or
                                "Keldarine" for its hosting service
  KL_SERVER_URL, KL_SERVER_USER, KL_SERVER_PASSWORD
  KL_SERVER_BACKUP              when set, a backup of A's that brings the
                                server in, instead of adding it
  KL_SERVER_ROOT                the folder the server keeps its files in
  KL_SPACE_NAME                 the Space's name ("Shared" when unset)
  KL_REMOVED_DEVICE_STEP        when set, "ownDevices" goes on: one of the
                                devices is removed at the registration
                                service, logged in again, and the Space
                                syncs both ways
  KL_CLOCK_OBSERVE              "clockAhead": seconds A runs a year ahead
                                while nothing may be trashed or purged
  KL_A_LOGS                     A's log folder, read for the end of its
                                trash clean-up runs ("clockBack")"""
import calendar
import hashlib
import json
import os
import queue
import sys
import threading
import time
import traceback
import urllib.request

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from kl_api import ApiClient, ApiError, Failure, check, report_waits  # noqa: E402

ENV = os.environ
# "share" (the default): the whole flow on a server; "wrongPassword": only
# the logins, a second client's failed one on A, bob's login on A and A's
# device removed at the registration service; "ownDevices": A and B are
# alice's on two machines of one host name, and the invitation of a Space A
# makes for her own devices reaches B; "homeAlice", "homeBob", "homeBack":
# three runs on one home of A (alice, then bob, then alice again, A started
# anew before each of the last two); "downloadOnArrival": the
# Space shared, then a download on B at the moment a file is announced;
# "bothWays": the Space shared, files from A to B and a change from B to A.
FLOW = ENV.get("KL_FLOW", "share")
SPACE = ENV.get("KL_SPACE_NAME") or "Shared"
STARTED = time.monotonic()
# The invitation comes with B's next poll of the registration server, which
# the test sets to its shortest interval.
INVITATION_WAIT = 150
SYNC_WAIT = 120


def log(text):
    print("[%6.1f s] %s" % (time.monotonic() - STARTED, text), flush=True)


# The waits that took a while, each on a line of its own under the step
# that made it: where the run's time goes.
report_waits(lambda what, seconds: seconds >= 1 and log("  waited %.1f s for %s" % (seconds, what)))


def sha(data):
    return hashlib.sha256(data).hexdigest()


def together(*lanes):
    """Runs the lanes (functions without arguments) side by side and returns
    when all have passed; the first failure ends the wait and is raised at
    once, with the frames of its lane. Each wait in a lane has its own time
    limit, so a lane never keeps the others waiting without end.

    Steps that wait for the other program's next poll each, and that touch
    different things, share that poll this way instead of one poll apiece."""
    ended = queue.Queue()

    def run(lane):
        try:
            lane()
            ended.put(None)
        except BaseException as error:  # noqa: BLE001 - handed on to the caller's thread
            ended.put(error)
    for lane in lanes:
        threading.Thread(target=run, args=(lane,), daemon=True).start()
    for _ in lanes:
        error = ended.get()
        if error is not None:
            raise error


def file_sha(path):
    try:
        with open(path, "rb") as f:
            return sha(f.read())
    except OSError:
        return None


class Side:
    """One program as the driver sees it: its API session, its feeds and its
    Space folder on disk."""

    def __init__(self, label, url, user, spaces):
        self.label = label
        self.api = ApiClient(url, label)
        self.user = user
        self.spaces = spaces
        self.space_id = 0
        self.sse = None
        self.socket = None

        self.folder = None

    def on_disk(self, path):
        return os.path.join(self.folder, *path.strip("/").split("/"))

    def space(self):
        """The Space object named "Shared", or None."""
        spaces = self.api.call("getSpaces")
        return next((s for s in spaces if isinstance(s, dict) and s.get("name") == SPACE and
                     not s.get("id", 0) & 0x80000000), None)

    def entry(self, path, trashed=False):
        """The API file JSON at the path, or None."""
        found = self.api.call("getFiles", {"spaceId": self.space_id, "filePath": path, "trashed": trashed})
        return found[0] if found else None

    def members(self):
        return self.api.call("getSpaceMembers", {"spaceId": self.space_id})

    def close(self):
        for feed in (self.sse, self.socket):
            if feed:
                feed.close()


# ---- the steps -------------------------------------------------------------

def log_in(a, b):
    def log_in_on(side):
        info = side.api.login(side.user, ENV["KL_PASSWORD"])
        check(info.get("isLoginRequired") is False, "%s: logged in, yet a login is required: %s" % (side.label, info))
        side.sse = side.api.events()
    # Each program's first login is mostly its own work (its keys and its
    # device at the registration server): the two go side by side.
    together(lambda: log_in_on(a), lambda: log_in_on(b))
    b.socket = b.api.websocket()
    log("step 1: %s logged in on A, %s on B; their event feeds are open" % (a.user, b.user))


def wrong_password_keeps_the_session(a):
    """Someone else tries alice's account on A with a wrong password: the
    attempt is refused, and the session A's user has goes on."""
    intruder = ApiClient(a.api.base, "A, a second client")
    try:
        intruder.login(a.user, "not-" + ENV["KL_PASSWORD"])
        raise Failure("A logged in with a wrong password")
    except ApiError as refused:
        check(refused.code == 21 and refused.status == 400,
              "A refused the wrong password with %s %s, not 21 (400)" % (refused.code, refused.status))
    try:
        a.api.call("getSpaces")
    except ApiError as error:
        raise Failure("A's session ended after the attempt: %s; login information %s"
                      % (error, a.api.call("getLoginInformation")))
    check(a.api.call("getLoginInformation").get("isLoginRequired") is False,
          "A's login information asks for a login after the attempt: %s" % a.api.call("getLoginInformation"))
    log("a wrong password on A's API is refused with error 21; A's session goes on")


def another_account_is_refused(a, other):
    """bob logs in on A, which holds alice's data since its start: refused in
    words that say what to do, and alice's session goes on."""
    second = ApiClient(a.api.base, "A, bob's client")
    try:
        second.login(other, ENV["KL_PASSWORD"])
        raise Failure("bob logged in on A while A holds alice's data")
    except ApiError as refused:
        text = refused.reply.get("error_message", "")
        check(refused.code == 21 and "Another account's Spaces are open in this program" in text and
              "To log in as %s" % other in text, "A refused bob's login with %s %r" % (refused.code, text))
    info = a.api.call("getLoginInformation")
    check(info.get("isLoginRequired") is False and info.get("username") == a.user,
          "A's login information after bob's attempt: %s" % info)
    a.api.call("getSpaces")
    log("bob's login on A is refused (error 21, in words); alice's session on A goes on")


def standin(method, what, payload=None):
    request = urllib.request.Request(ENV["KL_REG_URL"].rstrip("/") + "/_standin/" + what, method=method,
                                     data=json.dumps(payload).encode() if payload is not None else None,
                                     headers={"Content-Type": "application/json"})
    with urllib.request.urlopen(request, timeout=30) as reply:
        return json.loads(reply.read() or b"{}")


def removed_device_asks_for_login(a):
    """A's device is removed at the registration service: with its next poll
    A says so and asks for a login, which makes it a device again."""
    devices = standin("GET", "secrets/" + a.user)["devices"]
    check(len(devices) == 1, "alice has %d devices at the registration service" % len(devices))
    removed = devices[0]["deviceid"]
    standin("POST", "device", {"deviceid": removed, "removed": True})
    deadline = time.monotonic() + 90
    while True:
        info = a.api.call("getLoginInformation")
        if info.get("reason") == "deviceRemoved":
            break
        check(time.monotonic() < deadline, "A says nothing of its removed device: %s" % info)
        time.sleep(1)
    check(info.get("isLoginRequired") is True and info.get("message") == "Your device has been removed.",
          "A's login information for its removed device: %s" % info)
    try:
        a.api.call("getSpaces")
        raise Failure("A lists its Spaces while its device is removed")
    except ApiError:
        pass
    a.api.login(a.user, ENV["KL_PASSWORD"])
    info = a.api.call("getLoginInformation")
    check(info.get("isLoginRequired") is False and "reason" not in info, "A after the new login: %s" % info)
    devices = standin("GET", "secrets/" + a.user)["devices"]
    live = [d["deviceid"] for d in devices if not d["removed"]]
    check(len(live) == 1 and live[0] != removed, "alice's devices after A's new login: %s" % devices)
    a.api.call("getSpaces")
    log("A's device removed at the registration service: A says so, asks for a login and lists nothing; "
        "the new login makes it device %d" % live[0])


def own_devices(a, b):
    """alice on two machines of one host name: two devices of hers, and the
    Space A makes for her own devices reaches B by itself, within two polls
    of B (each program polls every 20 s)."""
    log_in(a, b)
    devices = [d for d in standin("GET", "secrets/" + a.user)["devices"] if not d["removed"]]
    check(len(devices) == 2, "alice's two programs of one host name are %d devices: %s" % (len(devices), devices))
    names = [d["name"] for d in standin("GET", "dump")["devices"] if not d["removed"]]
    check(names == ["desk", "desk"], "the devices are named %s, not both after the host name desk" % names)
    log("A and B, alice's on two machines named alike, are two devices of hers")
    mark = b.socket.mark()
    started = time.monotonic()
    add_server_and_create(a, own_devices=True)
    join_invitation(a.user, b, mark, wait=60)
    log("the invitation to alice's own devices reached B %.1f s after the Space was made; B joined it"
        % (time.monotonic() - started))
    b.sse.wait_until(lambda: (b.space() or {}).get("status") == "active", "%s active on B" % SPACE, SYNC_WAIT)
    restored_from_a_backup(a, b)
    full_restore_into_the_old_folder(a, b)
    # 10-55 s more (the removal is noticed with a poll): run on demand.
    if ENV.get("KL_REMOVED_DEVICE_STEP"):
        removed_device_keeps_syncing(a, b)


def named_space(side, name):
    return next((s for s in side.api.call("getSpaces") if isinstance(s, dict) and s.get("name") == name and
                 not s.get("id", 0) & 0x80000000), None)


def restored_from_a_backup(a, b):
    """A Space of alice's that B (her other machine) was never invited to
    comes to B through A's backup: B takes the backup in, joins the Space
    it brought, and is a member: what B writes reaches A, and what A
    writes reaches B."""
    name = "Restored"
    server_id = next(s["id"] for s in a.api.call("getServers") if s.get("type") == ENV["KL_SERVER_TYPE"])
    created = a.api.call("createSpace", {"spaceName": name, "serverId": server_id, "spacePath": a.spaces,
                                         "inviteOwnDevices": False})
    a_id = created["spaceId"]
    a_space = a.sse.wait_until(lambda: (lambda s: s if (s or {}).get("status") == "active" else None)(
        named_space(a, name)), "%s active on A" % name, SYNC_WAIT)
    a_folder = a_space["spaceRoot"]
    before = b"alice's file before the backup\n"
    a.api.upload(a_id, "/before.txt", before)
    status, _, backup = a.api.request("GET", "/backup")
    check(status == 200 and backup, "A gave no backup (%s)" % status)
    status, _, body = b.api.request("PUT", "/backup", backup, {"Content-Type": "application/octet-stream"})
    answer = json.loads(body or b"{}")
    check(status == 200 and answer.get("result") is True and answer.get("notImported") == [],
          "B's import of A's backup answered %s: %r" % (status, body[:300]))
    archived = named_space(b, name)
    check(archived and archived.get("status") == "archived", "B lists %s after the backup as %s" % (name, archived))
    b_folder = os.path.join(b.spaces, name)
    joined = b.api.call("joinSpace", {"id": archived["id"], "spacePath": b_folder}, timeout=SYNC_WAIT + 60)
    check(not joined.get("error_message"), "B refused to join %s: %s" % (name, joined))
    b.sse.wait_until(lambda: (named_space(b, name) or {}).get("status") == "active", "%s active on B" % name,
                     SYNC_WAIT)
    b_folder = named_space(b, name).get("spaceRoot") or b_folder
    b.sse.wait_until(lambda: file_sha(os.path.join(b_folder, "before.txt")) == sha(before),
                     "A's file of %s in B's folder" % name, SYNC_WAIT)
    mine, theirs = b"written on the machine that restored the backup\n", b"alice's file after the restore\n"
    with open(os.path.join(b_folder, "from-b.txt"), "wb") as f:
        f.write(mine)
    a.api.upload(a_id, "/after.txt", theirs)
    together(lambda: a.sse.wait_until(lambda: file_sha(os.path.join(a_folder, "from-b.txt")) == sha(mine),
                                      "B's file of %s in A's folder" % name, SYNC_WAIT),
             lambda: b.sse.wait_until(lambda: file_sha(os.path.join(b_folder, "after.txt")) == sha(theirs),
                                      "A's later file of %s in B's folder" % name, SYNC_WAIT))
    log("%s, brought to B by A's backup and joined there, syncs both ways" % name)


def full_restore_into_the_old_folder(a, b):
    """B leaves Shared keeping its folder; meanwhile A deletes one file of it
    for good and keeps another; B joins again with a full restore into the
    old folder: B's folder then holds what the log holds, the deleted file
    gone, and A's folder what it held."""
    gone, kept = b"deleted while B was away\n", b"kept while B was away\n"
    for name, data in (("gone.txt", gone), ("kept.txt", kept)):
        with open(a.on_disk(name), "wb") as f:
            f.write(data)
    b.sse.wait_until(lambda: file_sha(b.on_disk("gone.txt")) == sha(gone) and
                     file_sha(b.on_disk("kept.txt")) == sha(kept), "gone.txt and kept.txt in B's folder", SYNC_WAIT)
    folder = b.folder
    check(b.api.call("deleteSpace", {"id": b.space_id}).get("result") is True, "B refused to leave %s" % SPACE)
    b.sse.wait_until(lambda: (b.space() or {}).get("status") == "archived", "%s archived on B" % SPACE, SYNC_WAIT)
    check(file_sha(os.path.join(folder, "gone.txt")) == sha(gone), "B's kept folder lost gone.txt")
    os.remove(a.on_disk("gone.txt"))
    a.sse.wait_until(lambda: a.entry("/gone.txt", trashed=True) and not a.entry("/gone.txt"),
                     "gone.txt in A's trash", SYNC_WAIT)
    # Deleted for good: the log deletes its last version.
    a.api.call("emptyTrash", {"spaceId": a.space_id}, timeout=SYNC_WAIT)
    a.sse.wait_until(lambda: not a.entry("/gone.txt", trashed=True), "gone.txt out of A's trash", SYNC_WAIT)
    joined = b.api.call("joinSpace", {"id": b.space_id, "spacePath": folder, "fullRestore": True},
                        timeout=SYNC_WAIT + 60)
    check(not joined.get("error_message"), "B refused to join %s again: %s" % (SPACE, joined))
    b.sse.wait_until(lambda: (b.space() or {}).get("status") == "active", "%s active on B again" % SPACE, SYNC_WAIT)
    b.folder = b.space().get("spaceRoot") or folder
    b.sse.wait_until(lambda: not os.path.exists(b.on_disk("gone.txt")), "gone.txt out of B's folder", SYNC_WAIT)
    check(file_sha(b.on_disk("kept.txt")) == sha(kept), "kept.txt is not whole in B's folder")

    def names(side):
        return sorted(n for n in os.listdir(side.folder) if not n.startswith("."))
    check(names(a) == names(b), "A holds %s, B %s after the full restore" % (names(a), names(b)))
    log("B left %s, A deleted gone.txt meanwhile, B's full restore into its old folder took it out" % SPACE)


def removed_device_keeps_syncing(a, b):
    """One of alice's two devices is removed at the registration service:
    that program says so, and her new login on it (a new device) finds the
    Space syncing both ways again, with what the other device writes and
    what it writes itself."""
    def active_members(side):
        return sorted((m.get("name"), m.get("status")) for m in side.members() if m.get("status") == "active")
    members = active_members(a)
    live = [d["deviceid"] for d in standin("GET", "secrets/" + a.user)["devices"] if not d["removed"]]
    standin("POST", "device", {"deviceid": live[-1], "removed": True})
    started = time.monotonic()
    deadline = started + 60
    while True:
        told = [side for side in (a, b) if side.api.call("getLoginInformation").get("reason") == "deviceRemoved"]
        if told:
            break
        check(time.monotonic() < deadline, "neither program says its device was removed")
        time.sleep(1)
    gone, other = (told[0], b if told[0] is a else a)
    gone.api.login(gone.user, ENV["KL_PASSWORD"])
    gone.sse.close()
    gone.sse = gone.api.events()
    log("%s's device removed: %s said so %.1f s later; the new login made it a device again"
        % (gone.user, gone.label, time.monotonic() - started))
    gone.sse.wait_until(lambda: (gone.space() or {}).get("status") == "active", "%s active on %s again"
                        % (SPACE, gone.label), SYNC_WAIT)
    mine, theirs = b"written on the device logged in again\n", b"written on the other device\n"
    with open(gone.on_disk("relogged.txt"), "wb") as f:
        f.write(mine)
    with open(other.on_disk("other.txt"), "wb") as f:
        f.write(theirs)
    other.sse.wait_until(lambda: file_sha(other.on_disk("relogged.txt")) == sha(mine),
                         "relogged.txt in %s's folder" % other.label, SYNC_WAIT)
    gone.sse.wait_until(lambda: file_sha(gone.on_disk("other.txt")) == sha(theirs),
                        "other.txt in %s's folder" % gone.label, SYNC_WAIT)
    # The Space goes on with the device it was joined with: its members
    # are the ones it had.
    for side in (a, b):
        check(active_members(side) == members, "the Space's active members on %s were %s, now %s"
              % (side.label, members, active_members(side)))
    log("after the new login the Space syncs both ways: %s's file reached %s and %s's reached it (%.1f s)"
        % (gone.label, other.label, other.label, time.monotonic() - started))


COPIED = "Copied"
COPIED_BEFORE = b"alice's file before her home was copied\n"


def copied_home_before(a, b):
    """alice's home on A before it is copied: she logs in and has a Space
    with a file in it, and A ends with her login kept (the test then copies
    A's home to B)."""
    info = a.api.login(a.user, ENV["KL_PASSWORD"])
    check(info.get("isLoginRequired") is False, "alice on A: %s" % info)
    devices = [d for d in standin("GET", "secrets/" + a.user)["devices"] if not d["removed"]]
    check(len(devices) == 1, "alice has %d devices before the copy: %s" % (len(devices), devices))
    a.sse = a.api.events()
    added = a.api.call("addServer", {"name": "Apache", "type": ENV["KL_SERVER_TYPE"], "url": ENV["KL_SERVER_URL"],
                                     "username": ENV["KL_SERVER_USER"], "password": ENV["KL_SERVER_PASSWORD"]})
    created = a.api.call("createSpace", {"spaceName": COPIED, "serverId": added["id"], "spacePath": a.spaces,
                                         "inviteOwnDevices": False})
    space = a.sse.wait_until(lambda: (lambda s: s if (s or {}).get("status") == "active" else None)(
        named_space(a, COPIED)), "%s active on A" % COPIED, SYNC_WAIT)
    with open(os.path.join(space["spaceRoot"], "before.txt"), "wb") as f:
        f.write(COPIED_BEFORE)
    a.space_id = created["spaceId"]
    a.sse.wait_until(lambda: (a.entry("/before.txt") or {}).get("confirmed"),
                     "before.txt of %s confirmed by the server" % COPIED, SYNC_WAIT)
    a.sse.close()
    a.api.call("quitApplication", {})
    log("alice logged in on A and has %s with a file; A ends with her login kept" % COPIED)


def copied_home_after(a, b):
    """A and B, a copy of A's data folder, side by side: B says it is a copy
    and asks for a login, which makes it a device of its own; A goes on as
    its device, and the Space A makes for her own devices reaches B."""
    info = b.api.call("getLoginInformation")
    check(info.get("isLoginRequired") is True and info.get("reason") == "installationCopied" and
          "copied from another computer or folder" in info.get("message", ""),
          "B, the copy, says %s" % info)
    kept = [d["deviceid"] for d in standin("GET", "secrets/" + a.user)["devices"] if not d["removed"]]
    info = a.api.login(a.user, ENV["KL_PASSWORD"])
    check(info.get("isLoginRequired") is False and "reason" not in info, "A, the original, says %s" % info)
    info = b.api.login(b.user, ENV["KL_PASSWORD"])
    check(info.get("isLoginRequired") is False and "reason" not in info, "B after its login: %s" % info)
    devices = [d["deviceid"] for d in standin("GET", "secrets/" + a.user)["devices"] if not d["removed"]]
    check(len(devices) == 2 and kept[0] in devices, "alice's devices after B's login: %s (A's was %s)"
          % (devices, kept))
    log("B, a copy of A's data folder, said so and asked for a login; its login made it a device of its own "
        "beside A's (%s)" % devices)
    a.sse = a.api.events()
    b.sse = b.api.events()
    b.socket = b.api.websocket()
    copied_space_joined_again(a, b)
    mark = b.socket.mark()
    server_id = next(s["id"] for s in a.api.call("getServers") if s.get("type") == ENV["KL_SERVER_TYPE"])
    add_server_and_create(a, own_devices=True, server_id=server_id)
    join_invitation(a.user, b, mark, wait=60)
    b.sse.wait_until(lambda: (b.space() or {}).get("status") == "active", "%s active on B" % SPACE, SYNC_WAIT)
    log("the Space alice made on A for her own devices reached B, the copy, which joined it")


def copied_space_joined_again(a, b):
    """The Space A held when its home was copied: B, joined again as a
    member device of its own, keeps its file whole, and what each side
    writes reaches the other once, nothing twice."""
    def working(side):
        found = named_space(side, COPIED)
        return found if (found or {}).get("status") == "active" else None
    a_space = a.sse.wait_until(lambda: working(a), "%s active on A" % COPIED, SYNC_WAIT)
    b_space = b.sse.wait_until(lambda: working(b), "%s joined again and active on B" % COPIED, SYNC_WAIT)
    a_folder, b_folder = a_space["spaceRoot"], b_space["spaceRoot"]
    check(b_folder == os.path.join(b.spaces, COPIED), "B's folder of %s is %s" % (COPIED, b_folder))
    b.sse.wait_until(lambda: file_sha(os.path.join(b_folder, "before.txt")) == sha(COPIED_BEFORE),
                     "the copied before.txt whole in B's folder", SYNC_WAIT)
    from_a, from_b = b"written on A after the copy\n", b"written on B, the copy\n"
    with open(os.path.join(a_folder, "from-a.txt"), "wb") as f:
        f.write(from_a)
    with open(os.path.join(b_folder, "from-b.txt"), "wb") as f:
        f.write(from_b)
    together(lambda: a.sse.wait_until(lambda: file_sha(os.path.join(a_folder, "from-b.txt")) == sha(from_b),
                                      "B's file of %s in A's folder" % COPIED, SYNC_WAIT),
             lambda: b.sse.wait_until(lambda: file_sha(os.path.join(b_folder, "from-a.txt")) == sha(from_a),
                                      "A's file of %s in B's folder" % COPIED, SYNC_WAIT))
    expected = ["before.txt", "from-a.txt", "from-b.txt"]
    for side, folder, space in ((a, a_folder, a_space), (b, b_folder, b_space)):
        on_disk = sorted(n for n in os.listdir(folder) if not n.startswith("."))
        top = side.api.call("getFullFolderContent", {"spaceId": space["id"], "filePath": "/", "trashed": False})
        listed = sorted(e["name"] for e in top if isinstance(e, dict) and not e.get("isDir"))
        conflicts = [e["name"] for e in top if isinstance(e, dict) and
                     (e.get("hasNameConflict") or e.get("hasVersionConflict"))]
        check(on_disk == expected and listed == expected and not conflicts,
              "%s holds %s on disk and lists %s (conflicts %s) in %s"
              % (side.label, on_disk, listed, conflicts, COPIED))
    for side, space in ((a, a_space), (b, b_space)):
        kept = next(e for e in side.api.call("getFullFolderContent", {"spaceId": space["id"], "filePath": "/",
                                                                      "trashed": False}) if e["name"] == "before.txt")
        versions = side.api.call("getVersions", {"fileId": kept["id"]})
        check(len(versions) == 1, "before.txt has %d versions on %s, not the one of A: %s"
              % (len(versions), side.label, versions))
    log("%s, copied with A's home, is joined again on B as a device of its own: B's copy of before.txt kept, "
        "a file of each side reached the other, nothing twice" % COPIED)


def quit_with_logout(side, user):
    side.close()
    side.sse = side.socket = None
    side.api.call("quitApplication", {"logout": True})
    log("%s logged out on %s, which ends" % (user, side.label))


def home_alice(a, b):
    """The first of three runs on one home of A: alice's Space, shared with
    bob on B, with a file of hers; then she logs out and A ends."""
    log_in(a, b)
    add_server_and_create(a)
    invite_and_join(a, b)()
    a.api.upload(a.space_id, "/hers.txt", b"alice's own\n")
    a.sse.wait_until(lambda: file_sha(a.on_disk("hers.txt")) == sha(b"alice's own\n"), "hers.txt in A's folder",
                     SYNC_WAIT)
    quit_with_logout(a, a.user)


def home_bob(a, b):
    """The second run: bob logs in on alice's home (A started again): none of
    her Spaces, files or invitations is listed, found or served; he logs out
    and A ends."""
    a.api.login(b.user, ENV["KL_PASSWORD"])
    spaces = a.api.call("getSpaces")
    check(spaces == [], "bob on A lists %s" % spaces)
    for params in ({"search": "hers", "recursive": True}, {"spaceIds": [1, 2, 3], "recursive": True}):
        found = a.api.call("findFiles", params).get("files")
        check(not found, "bob on A finds %s with %s" % (found, params))
    status, _, _ = a.api.request("GET", ApiClient.files_path(1, "/hers.txt"))
    check(status != 200, "bob on A downloads alice's file (%d)" % status)
    by_number_answers_as_unknown(a)
    log("bob on alice's home: no Space, no file found, alice's file not served")
    quit_with_logout(a, b.user)


def by_number_answers_as_unknown(a):
    """Ids are small and counted up: each of the first ones (alice's file,
    its versions and comments among them) answers bob as an id nobody has."""
    def answer(name, key, number):
        try:
            return "answered", a.api.call(name, {key: number})
        except ApiError as refused:
            return refused.code, refused.reply.get("error_message", "").replace(str(number), "N")
    for name, key in (("getFile", "id"), ("getVersions", "fileId"), ("getVersion", "versionId"),
                      ("getComments", "fileId")):
        unknown = answer(name, key, 999999)
        for number in range(1, 13):
            got = answer(name, key, number)
            check(got == unknown, "bob on A: %s %s=%d answers %r, an unknown id %r" % (name, key, number, got, unknown))
    log("bob on A: files, versions and comments 1-12 answer as ids that do not exist")


def home_back(a, b):
    """The third run: alice back on A (started again): her Space is listed
    and syncing, a new file in her folder reaches bob on B."""
    a.api.login(a.user, ENV["KL_PASSWORD"])
    b.api.login(b.user, ENV["KL_PASSWORD"])
    a.sse = a.api.events()
    b.sse = b.api.events()
    space = a.sse.wait_until(lambda: (lambda s: s if (s or {}).get("status") == "active" else None)(a.space()),
                             "alice's Space %s active on A again" % SPACE, SYNC_WAIT)
    a.folder = space["spaceRoot"]
    b.folder = b.space()["spaceRoot"]
    data = b"written while alice is back\n"
    with open(os.path.join(a.folder, "back.txt"), "wb") as f:
        f.write(data)
    b.sse.wait_until(lambda: file_sha(b.on_disk("back.txt")) == sha(data), "back.txt in B's folder", SYNC_WAIT)
    check(file_sha(b.on_disk("hers.txt")) == sha(b"alice's own\n"), "hers.txt did not reach B")
    log("alice back on A after two restarts: her Space is listed and a new file of hers reaches B")


def restore_server(a):
    """Restores A's backup that holds the server; the server's id."""
    with open(ENV["KL_SERVER_BACKUP"], "rb") as f:
        status, _, body = a.api.request("PUT", "/backup", f.read(), {"Content-Type": "application/octet-stream"})
    check(status == 200, "A refused the backup with %s: %r" % (status, body[:200]))
    servers = [s for s in a.api.call("getServers") if s.get("type") == ENV["KL_SERVER_TYPE"]]
    check(len(servers) == 1, "A lists %d servers of type %s after the backup" % (len(servers), ENV["KL_SERVER_TYPE"]))
    log("step 2: the backup brought server %d (%s) into A" % (servers[0]["id"], servers[0]["name"]))
    return servers[0]["id"]


def add_server_and_create(a, own_devices=False, server_id=None):
    """Step 2: the server on A (server_id when A has it already) and the
    Space on it."""
    if server_id is None and ENV.get("KL_SERVER_BACKUP"):
        server_id = restore_server(a)
    elif server_id is None:
        name = {"WebDAV": "Apache"}.get(ENV["KL_SERVER_TYPE"], "Host")
        added = a.api.call("addServer", {"name": name, "type": ENV["KL_SERVER_TYPE"], "url": ENV["KL_SERVER_URL"],
                                         "username": ENV["KL_SERVER_USER"], "password": ENV["KL_SERVER_PASSWORD"]})
        server_id = added["id"]
    check(any(s["id"] == server_id and s["type"] == ENV["KL_SERVER_TYPE"] for s in a.api.call("getServers")),
          "A lists no server %d of type %s" % (server_id, ENV["KL_SERVER_TYPE"]))
    # Where the new Space's folder goes; joining names the folder itself.
    created = a.api.call("createSpace", {"spaceName": SPACE, "serverId": server_id, "spacePath": a.spaces,
                                         "inviteOwnDevices": own_devices})
    a.space_id = created["spaceId"]
    space = a.sse.wait_until(lambda: (lambda s: s if (s or {}).get("status") == "active" else None)(a.space()),
                             "Space %s active on A" % SPACE, SYNC_WAIT)
    a.folder = space["spaceRoot"]
    check(a.folder == os.path.join(a.spaces, SPACE), "A's Space folder is %s" % a.folder)
    check(os.path.isdir(a.folder), "A's Space folder %s is missing" % a.folder)
    log("step 2: server %d on A; Space %s (%d) is active" % (server_id, SPACE, a.space_id))


def invite_and_join(a, b):
    """Step 3 up to B's join; the function it returns waits until both list
    the Space with two active members, which A learns with its next poll."""
    mark = b.socket.mark()
    a.api.call("inviteMember", {"spaceId": a.space_id, "name": b.user})
    join_invitation(a.user, b, mark)

    def both_list_two_members():
        for side in (a, b):
            wait_two_active_members(side)
        log("step 3: bob invited by name; B's WebSocket announced it; B joined; both list %s with two members" % SPACE)
    return both_list_two_members


def join_invitation(invitor, b, mark, wait=INVITATION_WAIT):
    """B waits for the invitation its WebSocket announces after `mark` and
    joins it into a folder under its Spaces folder."""
    b.socket.wait_for(lambda e: e.get("event") == "NewInvitation", "NewInvitation event", wait, mark)
    invitations = [s for s in b.api.call("getSpaces")
                   if isinstance(s, dict) and s.get("id", 0) & 0x80000000 and s.get("name") == SPACE]
    check(len(invitations) == 1, "B lists %d invitations to %s" % (len(invitations), SPACE))
    check(invitations[0].get("invitor") == invitor, "the invitation names %r as the invitor" % invitations[0].get("invitor"))
    joined = b.api.call("joinSpace", {"id": invitations[0]["id"], "spacePath": os.path.join(b.spaces, SPACE)},
                        timeout=SYNC_WAIT + 60)
    b.space_id = joined["spaceId"]
    b.folder = joined["space"]["spaceRoot"]
    check(b.folder == os.path.join(b.spaces, SPACE), "B's Space folder is %s" % b.folder)
    check(os.path.isdir(b.folder), "B's Space folder %s is missing" % b.folder)


def wait_two_active_members(side):
    side.sse.wait_until(lambda: (side.space() or {}).get("status") == "active" and
                        sum(m.get("status") == "active" for m in side.members()) == 2,
                        "%s listed active with two active members on %s" % (SPACE, side.label), SYNC_WAIT)


FILES = (("empty.txt", b""),
         ("big.bin", None),                       # 5 MiB, made at the start
         ("Grüße – 日本語.txt", "nicht nur ASCII: äöü ß 日本語\n".encode()))


def upload_and_receive(a, b):
    contents = {name: data if data is not None else os.urandom(5 * 1024 * 1024) for name, data in FILES}
    mark = b.sse.mark()
    for name, data in contents.items():
        a.api.upload(a.space_id, "/" + name, data)
    for name, data in contents.items():
        a.sse.wait_until(lambda: file_sha(a.on_disk(name)) == sha(data), "the uploaded %s in A's folder" % name,
                         SYNC_WAIT)
    receive(b, contents, mark)
    log("step 4: three files (0 bytes, 5 MiB, non-ASCII name) uploaded on A, announced on B; "
        "SHA-256 equal on A's disk, B's download and B's disk")
    return contents


def receive(b, contents, mark):
    """B's stream announces each file after `mark`; then its bytes are whole
    in B's folder and in B's download."""
    for name, data in contents.items():
        b.sse.wait_for(lambda e: e.get("event") == "FileEntryChanged" and e.get("name") == name,
                       "FileEntryChanged of %s" % name, SYNC_WAIT, mark)
        b.sse.wait_until(lambda: file_sha(b.on_disk(name)) == sha(data), "%s whole in B's folder" % name, SYNC_WAIT)
        # Once the file is in B's folder; a download asked for at the
        # announcement itself is downloadOnArrival's case.
        check(sha(b.api.download(b.space_id, "/" + name, timeout=60)) == sha(data), "B's download of %s differs" % name)


def download_on_arrival(a, b):
    """B downloads new files as soon as its stream announces them, as a
    person clicks on them in B's list, while their bytes are still on their
    way to B's folder."""
    contents = {name: data if data is not None else os.urandom(5 * 1024 * 1024) for name, data in FILES}
    mark = b.sse.mark()
    for name, data in contents.items():
        a.api.upload(a.space_id, "/" + name, data)
    for name, data in contents.items():
        b.sse.wait_for(lambda e: e.get("event") == "FileEntryChanged" and e.get("name") == name,
                       "FileEntryChanged of " + name, SYNC_WAIT, mark)
        try:
            got = b.api.download(b.space_id, "/" + name, timeout=90)
        except OSError as error:
            raise Failure("B's download of %s, on its way, did not end in 90 s: %s" % (name, error))
        check(sha(got) == sha(data), "B's download of %s differs" % name)
        log("B downloaded %s (%d bytes) at its announcement, whole" % (name, len(data)))


def change_on_b(a, b, contents):
    name = FILES[2][0]
    before = a.entry("/" + name)
    check(before, "A has no %s" % name)
    versions_before = len(a.api.call("getVersions", {"fileId": before["id"]}))
    changed = "bob's words, written into his folder\n".encode()
    with open(b.on_disk(name), "wb") as f:
        f.write(changed)

    def a_has_it():
        versions = [v for v in a.api.call("getVersions", {"fileId": before["id"]}) if not v.get("deleted")]
        current = a.entry("/" + name)
        return (len(versions) > versions_before and current and
                current["currentVersionId"] != before["currentVersionId"] and
                file_sha(a.on_disk(name)) == sha(changed))
    a.sse.wait_until(a_has_it, "a second version of %s with B's content on A" % name, SYNC_WAIT)
    check(sha(a.api.download(a.space_id, "/" + name)) == sha(changed), "A's download of %s is not B's content" % name)
    contents[name + " (first version)"] = contents[name]
    contents[name] = changed
    log("step 5: B wrote %s on disk; A has a second version, the current one with B's content" % name)


def move_keeps_the_file(a, b, contents):
    name = "big.bin"
    before_a = a.entry("/" + name)
    before_b = b.entry("/" + name)
    check(before_a and before_b, "%s is not on both sides before the move" % name)
    a.api.call("createFolder", {"spaceId": a.space_id, "filePath": "/moved"})
    a.api.call("moveFile", {"spaceId": a.space_id, "filePath": "/" + name, "newFilePath": "/moved/" + name})
    check((a.entry("/moved/" + name) or {}).get("id") == before_a["id"], "A's move gave the file a new ID")

    def b_moved():
        moved = b.entry("/moved/" + name)
        return (moved and not b.entry("/" + name) and file_sha(b.on_disk("/moved/" + name)) == sha(contents[name])
                and not os.path.exists(b.on_disk(name)) and moved)
    moved = b.sse.wait_until(b_moved, "%s moved into /moved on B" % name, SYNC_WAIT)
    check(moved["id"] == before_b["id"], "B took the move as a new file: ID %d, before %d" % (moved["id"], before_b["id"]))
    check(not b.entry("/" + name, trashed=True), "B's trash holds %s: the move came as a delete and an add" % name)
    contents["moved/" + name] = contents.pop(name)
    log("step 7: A moved %s into a new folder; B has it there under the same file ID, nothing in its trash" % name)


def trash_and_restore(a, b, contents):
    """Step 8 up to both trashes holding the file; the function it returns
    restores it on A and waits until both folders have it back."""
    name = FILES[2][0]
    file_id = a.entry("/" + name)["id"]
    a.api.call("setTrashed", {"fileId": file_id, "inTrash": True})
    for side in (a, b):
        side.sse.wait_until(lambda: side.entry("/" + name, trashed=True) and not side.entry("/" + name) and
                            not os.path.exists(side.on_disk(name)),
                            "%s in the trash and out of the folder on %s" % (name, side.label), SYNC_WAIT)

    def restore():
        a.api.call("setTrashed", {"fileId": file_id, "inTrash": False})
        for side in (a, b):
            side.sse.wait_until(lambda: side.entry("/" + name) and file_sha(side.on_disk(name)) == sha(contents[name]),
                                "%s back in the folder on %s" % (name, side.label), SYNC_WAIT)
        log("step 8: A trashed %s; both trashes held it; A restored it; both folders have it back" % name)
    return restore



# ---- the steps of the shared flow after the move and the trash ---------------

# A version that is not in the Space folder comes through the download path
# once the program has fetched it from the server into its offline archive;
# a fetch that misses the version cache is tried again a minute later.
VERSION_FETCH_WAIT = 150


def stored_contents(side, name, known):
    """SHA-256 of every content the side keeps of `name` and of its conflict
    copies (any other entry in the root whose name begins with the file's
    stem): each version of each such entry, downloaded through the files
    route, with the current version's content first in its entry's list.
    A version's bytes never change: `known` keeps each one's digest, so that
    asking again downloads only the versions that are new."""
    stem = os.path.splitext(name)[0]
    found = {}
    for entry in side.api.call("getFullFolderContent", {"spaceId": side.space_id, "filePath": "/"}):
        if entry.get("isDir") or not entry.get("name", "").startswith(stem):
            continue
        path = "/" + entry["name"]
        versions = [v for v in side.api.call("getVersions", {"fileId": entry["id"]}) if not v.get("deleted")]
        versions.sort(key=lambda v: v["versionId"] != entry["currentVersionId"])
        for version in versions:
            key = (side.label, entry["id"], version["versionId"])
            if key not in known:
                known[key] = sha(side.api.download(side.space_id, path, file_id=entry["id"],
                                                   version_id=version["versionId"], timeout=VERSION_FETCH_WAIT))
        found[path] = [known[(side.label, entry["id"], v["versionId"])] for v in versions]
    return found


def conflict_while_b_is_off(a, b, contents):
    """Both change the same file while B's sync is switched off through B's
    API: when B syncs again, both contents are kept on both sides, the sides
    agree on the current one and each folder holds it."""
    name = FILES[0][0]
    path = "/" + name
    before = a.entry(path)
    check(before and b.entry(path), "%s is not on both sides before the conflict" % name)
    check(b.api.call("setSpaceSyncEnabled", {"id": b.space_id, "enabled": False}).get("result") is True,
          "B refused to switch its sync off")
    b.sse.wait_until(lambda: (b.space() or {}).get("status") == "inactive", "%s inactive on B" % SPACE, SYNC_WAIT)
    alices = ("alice's words, uploaded while bob's program was not syncing: " + "a" * 40 + "\n").encode()
    bobs = ("bob's words, written into his folder while his program was not syncing: " + "b" * 40 + "\n").encode()
    with open(b.on_disk(name), "wb") as f:
        f.write(bobs)
    a.api.upload(a.space_id, path, alices)

    def a_has_it():
        current = a.entry(path)
        return current and current["currentVersionId"] != before["currentVersionId"] and current.get("confirmed")
    a.sse.wait_until(a_has_it, "A's new version of %s confirmed by the server" % name, SYNC_WAIT)
    check(file_sha(b.on_disk(name)) == sha(bobs), "B's own change of %s was overwritten while its sync was off" % name)
    check(b.api.call("setSpaceSyncEnabled", {"id": b.space_id, "enabled": True}).get("result") is True,
          "B refused to switch its sync on")

    wanted = {sha(alices), sha(bobs)}
    settled = {}
    known = {}

    def both_kept():
        for side in (a, b):
            kept = stored_contents(side, name, known)
            if not wanted <= {c for shas in kept.values() for c in shas}:
                return None
            current = {p: shas[0] for p, shas in kept.items() if shas}
            if any(file_sha(side.on_disk(p)) != c for p, c in current.items()):
                return None
            settled[side.label] = current
        return settled["A"] == settled["B"]
    b.sse.wait_until(both_kept, "both contents of %s kept on A and on B, the folders at the current ones" % name,
                     SYNC_WAIT)
    entries = [e for e in a.api.call("getFullFolderContent", {"spaceId": a.space_id, "filePath": "/"})
               if e["name"] in [p.lstrip("/") for p in settled["A"]]]
    flagged = any(e.get("hasVersionConflict") for e in entries) or len(settled["A"]) > 1
    check(flagged, "A kept both contents of %s, yet shows neither a conflict nor a conflict copy" % name)
    current = settled["A"].get(path)
    check(current in wanted, "the current version of %s on both sides is neither A's nor B's change" % name)
    contents[name + " (alice's)"] = alices
    contents[name + " (bob's)"] = bobs
    contents[name] = alices if current == sha(alices) else bobs
    log("step 6: A and B changed %s while B's sync was off; after it both sides keep both contents (%s), "
        "agree on the current one (%s's) and hold it on disk"
        % (name, ", ".join(sorted(settled["A"])), "alice" if current == sha(alices) else "bob"))


def member_address(side, user):
    """The address-book ID by which the side lists `user` among the members:
    the entry of that name, else the only one that is not the side's own."""
    others = []
    for member in side.members():
        address = side.api.call("getAddressbook", {"id": member["addressId"]})
        if address.get("name") == user:
            return member["addressId"]
        if address.get("icon") != "self":
            others.append(member["addressId"])
    check(len(others) == 1, "%s lists no member %s" % (side.label, user))
    return others[0]


def lower_to_read(a, b):
    """A lowers bob to reading; B learns it with its next poll."""
    bob = member_address(a, b.user)
    check(a.api.call("setMemberPermissionLevel", {"spaceId": a.space_id, "addressId": bob,
                                                  "permissionLevel": "read"}).get("result") is True,
          "A refused to lower bob's permission level")
    b.sse.wait_until(lambda: (b.space() or {}).get("permissionLevel") == "read",
                     "bob's permission level read on B", SYNC_WAIT)


def read_only_member(a, b, contents):
    """Once bob may only read (lower_to_read): B's upload through its API is
    refused, and a file bob puts into his folder reaches nobody."""
    try:
        b.api.upload(b.space_id, "/from-bob.txt", b"bob may only read now\n")
        raise Failure("B's upload was taken in while bob may only read")
    except ApiError as refused:
        check(refused.code == 30 and refused.status == 400,
              "B refused the upload with %s (%s), not 30 (400)" % (refused.code, refused.status))
    check(not b.entry("/from-bob.txt"), "B lists the refused upload")
    on_disk = ("bob put this into his folder while he may only read: " + "r" * 40 + "\n").encode()
    with open(b.on_disk("bob-on-disk.txt"), "wb") as f:
        f.write(on_disk)
    contents["bob-on-disk.txt"] = on_disk

    # A round that both programs certainly went through after bob's tries:
    # a file of A's, confirmed by the server and arrived in B's folder.
    later = ("alice's file after bob became a reader: " + "l" * 40 + "\n").encode()
    a.api.upload(a.space_id, "/after-read-only.txt", later)
    a.sse.wait_until(lambda: (a.entry("/after-read-only.txt") or {}).get("confirmed"),
                     "A's later file confirmed by the server", SYNC_WAIT)
    b.sse.wait_until(lambda: file_sha(b.on_disk("after-read-only.txt")) == sha(later),
                     "A's later file in B's folder", SYNC_WAIT)
    contents["after-read-only.txt"] = later
    for name in ("from-bob.txt", "bob-on-disk.txt"):
        check(not a.entry("/" + name) and not os.path.exists(a.on_disk(name)), "%s reached A" % name)
    check(file_sha(b.on_disk("bob-on-disk.txt")) == sha(on_disk), "B's folder lost the file bob put there")
    log("step 9: bob lowered to read on A; B refused his upload with error 30 (400); neither it nor a file "
        "bob wrote into his folder reached A after a later round of both (B %s that file)"
        % ("lists" if b.entry("/bob-on-disk.txt") else "does not list"))


def remove_member(a, b, contents):
    """A removes bob: B's Space ends and its folder is moved aside with
    everything in it, the file only bob had included."""
    expected = {}
    for folder, _, names in os.walk(b.folder):
        for entry in names:
            full = os.path.join(folder, entry)
            expected[os.path.relpath(full, b.folder)] = file_sha(full)
    # The folder's icon entry is the program's own: it goes with the Space.
    expected.pop(".directory", None)
    check("bob-on-disk.txt" in expected, "B's folder no longer holds the file only bob had")
    bob = member_address(a, b.user)
    check(a.api.call("kickMember", {"spaceId": a.space_id, "addressId": bob}).get("result") is True,
          "A refused to remove bob")

    def moved_aside():
        if (b.space() or {}).get("status") == "active":
            return None
        aside = [os.path.join(b.spaces, d) for d in os.listdir(b.spaces)
                 if d != SPACE and d.startswith(SPACE) and os.path.isdir(os.path.join(b.spaces, d))]
        return aside[0] if len(aside) == 1 else None
    aside = b.sse.wait_until(moved_aside, "%s ended on B and its folder moved aside" % SPACE, SYNC_WAIT)
    lost = [p for p, digest in expected.items() if file_sha(os.path.join(aside, p)) != digest]
    check(not lost, "B's folder moved aside to %s lacks %s" % (aside, lost))
    check(not os.path.exists(b.folder) or not os.listdir(b.folder),
          "B's Space folder %s still holds files next to the one moved aside" % b.folder)
    a.sse.wait_until(lambda: [m.get("status") for m in a.members()].count("active") == 1,
                     "bob no longer an active member on A", SYNC_WAIT)
    check(not a.entry("/bob-on-disk.txt"), "the file only bob had reached A")
    for path, data in contents.items():
        if " (" not in path and path != "bob-on-disk.txt":
            check(file_sha(a.on_disk(path)) == sha(data), "A's folder lost %s" % path)
    told = told_removed(b, aside)
    log("step 10: A removed bob; B's %s is %s and its folder was moved aside to %s with all %d files; "
        "B says %r until bob dismisses it" % (SPACE, told.get("status"), os.path.basename(aside), len(expected),
                                              told.get("status_message")))


def told_removed(side, aside):
    """A member removed by another lists the Space, in words, naming the folder
    its files were kept in, until it dismisses the entry; the folder stays."""
    words = "Removed from Space. Files not yet sent are kept in %s" % aside
    told = side.sse.wait_until(lambda: next((s for s in side.api.call("getSpaces") if isinstance(s, dict) and
                                             s.get("status_message") == words), None),
                               "%s listing the removed Space with %r" % (side.label, words), SYNC_WAIT)
    check(told.get("status") == "deleted" and told.get("name") == SPACE,
          "%s lists the removed Space as %s" % (side.label, told))
    check(side.api.call("deleteSpace", {"id": told["id"]}).get("result") is True,
          "%s refused to dismiss the removed Space's entry" % side.label)
    check(not any(isinstance(s, dict) and s.get("id") == told["id"] for s in side.api.call("getSpaces")),
          "%s still lists the removed Space after it was dismissed" % side.label)
    check(os.path.isdir(aside) and os.listdir(aside), "dismissing the entry took %s with it" % aside)
    return told


def nothing_plain_on_the_server(contents):
    root = ENV["KL_SERVER_ROOT"]
    stored = []
    for folder, _, names in os.walk(root):
        for entry in names:
            with open(os.path.join(folder, entry), "rb") as f:
                stored.append((os.path.relpath(os.path.join(folder, entry), root), f.read()))
    check(stored, "the server holds no files at all")
    for name, data in contents.items():
        if not data:
            continue
        head = data[:64]
        found = [path for path, held in stored if head in held]
        check(not found, "the server holds the plaintext of %s in %s" % (name, found))
    log("step 11: none of the %d files on the server holds the first 64 bytes of a file" % len(stored))


def run_sides(flow):
    """Runs flow(a, b) on the two programs of the environment; 0 when it
    passed, 1 with what failed and where."""
    a = Side("A", ENV["KL_A_URL"], ENV["KL_A_USER"], ENV["KL_A_SPACES"])
    b = Side("B", ENV["KL_B_URL"], ENV["KL_B_USER"], ENV["KL_B_SPACES"])
    try:
        flow(a, b)
    except (Failure, OSError) as error:
        where = [line.strip() for line in traceback.format_exc().splitlines() if "_over_api.py" in line]
        log("FAILED: %s: %s (%s)" % (type(error).__name__, error, "; ".join(where)))
        return 1
    finally:
        a.close()
        b.close()
    log("passed")
    return 0


# ---- the rules by age, with A's clock moved -----------------------------------
#
# Four runs on the hosting service, A started anew before each of the last
# three under another clock (the test sets it): "clockSetup" (both on the
# right clock) makes "Plain" (no trash expiry yet) and "Kept" (retention of
# one month, auto-trash and the delete guard), shares both with bob, puts
# files in, and trashes "fresh.txt" in Plain; "clockBehind" (A two days
# behind) trashes "stale.txt", so that its trash time is two days old;
# "clockAhead" (A a year ahead) sets Plain's trash expiry to one day, which
# starts the clean-up, and watches that nothing is trashed or purged while
# the Spaces say why, then adds "ahead.txt" to Kept and trashes "kept.txt",
# which both sides date by the server's clock; "clockBack" (A on the right clock) takes in new files
# and runs its clean-up, which purges nothing: stale.txt was trashed while
# A's clock ran two days behind, but A knew the server's clock and dated
# the trash by it, so neither A nor bob ever judges it two days old.

CLOCK_SPACES = ("Plain", "Kept")
KEPT_FILES = ("report.txt", "minutes.txt")
# Added to Kept while A runs a year ahead.
AHEAD_FILE = "ahead.txt"
WAIT_WORDS = ("The trash and retention rules wait: this computer's clock differs from the server's",
              "The trash and retention rules wait for the server's clock")


def named_space(side, name):
    spaces = side.api.call("getSpaces")
    return next((s for s in spaces if isinstance(s, dict) and s.get("name") == name and
                 not s.get("id", 0) & 0x80000000), None)


def named_entry(side, space_id, path, trashed=False):
    found = side.api.call("getFiles", {"spaceId": space_id, "filePath": path, "trashed": trashed})
    return found[0] if found else None


def clock_log_in(side):
    info = side.api.login(side.user, ENV["KL_PASSWORD"])
    check(info.get("isLoginRequired") is False, "%s: logged in, yet a login is required: %s" % (side.label, info))
    side.sse = side.api.events()


def clock_ids(side):
    """Space name -> (id, folder) on the side, both Spaces active."""
    def both():
        found = {name: named_space(side, name) for name in CLOCK_SPACES}
        return found if all(found.values()) else None
    found = side.sse.wait_until(both, "both Spaces listed on %s" % side.label, SYNC_WAIT)
    return {name: (space["id"], space.get("spaceRoot")) for name, space in found.items()}


def clock_setup(a, b):
    log_in(a, b)
    server_id = restore_server(a)
    settings = {"Plain": {}, "Kept": {"dataRetentionPeriod": 1, "dataRetentionAutoTrash": True,
                                      "dataRetentionDeleteGuard": True}}
    for name in CLOCK_SPACES:
        params = {"spaceName": name, "serverId": server_id, "spacePath": a.spaces}
        params.update(settings[name])
        a.api.call("createSpace", params)
    ids = clock_ids(a)
    mark = b.socket.mark()
    for name in CLOCK_SPACES:
        a.api.call("inviteMember", {"spaceId": ids[name][0], "name": b.user})
    files = {"Plain": ("fresh.txt", "stale.txt", "kept.txt"), "Kept": KEPT_FILES}
    for name, names in files.items():
        for file_name in names:
            a.api.upload(ids[name][0], "/" + file_name, ("%s in %s\n" % (file_name, name)).encode())
    log("clock 1: Plain and Kept made on the hosting service, bob invited to both, files uploaded on A")
    b.socket.wait_for(lambda e: e.get("event") == "NewInvitation", "NewInvitation event", INVITATION_WAIT, mark)
    invitations = b.sse.wait_until(
        lambda: (lambda found: found if len(found) == 2 else None)(
            [s for s in b.api.call("getSpaces") if isinstance(s, dict) and s.get("id", 0) & 0x80000000 and
             s.get("name") in CLOCK_SPACES]), "both invitations on B", INVITATION_WAIT)
    for invitation in invitations:
        b.api.call("joinSpace", {"id": invitation["id"], "spacePath": os.path.join(b.spaces, invitation["name"])},
                   timeout=SYNC_WAIT + 60)
    fresh = named_entry(a, ids["Plain"][0], "/fresh.txt")
    a.api.call("setTrashed", {"fileId": fresh["id"], "inTrash": True})
    b_ids = clock_ids(b)

    def b_has_all():
        for name, names in files.items():
            for file_name in names:
                trashed = file_name == "fresh.txt"
                if not named_entry(b, b_ids[name][0], "/" + file_name, trashed=trashed):
                    return False
        return True
    b.sse.wait_until(b_has_all, "every file of both Spaces on B, fresh.txt in Plain's trash", SYNC_WAIT * 2)
    log("clock 1: bob joined both; B lists every file, fresh.txt in Plain's trash")


def space_words(side, name):
    return (named_space(side, name) or {}).get("status_message", "")


def wait_words(side, name, words, what):
    seen = []

    def says():
        seen.append(space_words(side, name))
        return seen[-1] == words
    try:
        side.sse.wait_until(says, what, SYNC_WAIT)
    except Failure as error:
        raise Failure("%s; %s said %r" % (error, name, sorted(set(seen))))


def clock_behind(a, b):
    clock_log_in(a)
    ids = clock_ids(a)
    # A has heard the server's clock before it trashes: Kept says that the
    # clocks differ, and A dates what it sends by the server's.
    wait_words(a, "Kept", WAIT_WORDS[0], "Kept's words on A two days behind")
    stale = named_entry(a, ids["Plain"][0], "/stale.txt")
    check(stale, "A lists no stale.txt in Plain")
    a.api.call("setTrashed", {"fileId": stale["id"], "inTrash": True})
    a.sse.wait_until(lambda: named_entry(a, ids["Plain"][0], "/stale.txt", trashed=True),
                     "stale.txt in Plain's trash on A", SYNC_WAIT)
    # The move waits in A's database for the server when A ends before it
    # went out; it carries its trash time either way. Plain has no rule by
    # age yet (no trash expiry): only Kept's retention waits.
    wait_words(a, "Kept", WAIT_WORDS[0], "Kept's words on A two days behind")
    check(space_words(a, "Plain") == "OK", "Plain, without a rule by age, says %r" % space_words(a, "Plain"))
    log("clock 2: A, two days behind, trashed stale.txt; Kept says %r, Plain %r" %
        (space_words(a, "Kept"), space_words(a, "Plain")))


def clock_ahead(a, b):
    clock_log_in(a)
    ids = clock_ids(a)
    a.api.call("setSpaceSetting", {"id": ids["Plain"][0], "key": "trashExpiry", "value": 1})
    for name in CLOCK_SPACES:
        wait_words(a, name, WAIT_WORDS[0], "%s's words on A a year ahead" % name)
    observe = float(ENV.get("KL_CLOCK_OBSERVE", "45"))
    until = time.monotonic() + observe
    rounds = 0
    while True:
        # A's own rows show whatever its rules did: they change here first,
        # and only then go to bob.
        for file_name in ("fresh.txt", "stale.txt"):
            check(named_entry(a, ids["Plain"][0], "/" + file_name, trashed=True),
                  "A a year ahead purged %s from Plain's trash" % file_name)
        for file_name in KEPT_FILES:
            check(named_entry(a, ids["Kept"][0], "/" + file_name) and
                  not named_entry(a, ids["Kept"][0], "/" + file_name, trashed=True),
                  "A a year ahead trashed %s of Kept" % file_name)
        for name in CLOCK_SPACES:
            check(space_words(a, name) == WAIT_WORDS[0], "%s on A says %r" % (name, space_words(a, name)))
        rounds += 1
        if time.monotonic() >= until:
            break
        # Not a synchronisation: the run watches for a while that nothing
        # happens, looking at every event or every two seconds.
        try:
            a.sse.wait_for(lambda e: True, "any event", min(2.0, max(0.1, until - time.monotonic())),
                           a.sse.mark())
        except Failure:
            pass
    log("clock 3: A a year ahead for %.0f s (%d looks), the clean-up asked for: nothing trashed or purged; "
        "both Spaces say %r" % (observe, rounds, WAIT_WORDS[0]))
    # What A writes while a year ahead is dated by the server's clock: the
    # document it adds starts its period this month, the file it trashes was
    # trashed now, on A and on bob's side alike.
    month_then = time.strftime("%Y-%m", time.localtime())
    a.api.upload(ids["Kept"][0], "/" + AHEAD_FILE, ("%s in Kept\n" % AHEAD_FILE).encode())
    kept_file = named_entry(a, ids["Plain"][0], "/kept.txt")
    check(kept_file, "A lists no kept.txt in Plain")
    a.api.call("setTrashed", {"fileId": kept_file["id"], "inTrash": True})
    clock_log_in(b)
    b_ids = clock_ids(b)
    b.sse.wait_until(lambda: named_entry(b, b_ids["Kept"][0], "/" + AHEAD_FILE) and
                     named_entry(b, b_ids["Plain"][0], "/kept.txt", trashed=True),
                     "%s and kept.txt's move to the trash on B" % AHEAD_FILE, SYNC_WAIT * 2)
    months = (month_then, time.strftime("%Y-%m", time.localtime()))
    for side, side_ids in ((a, ids), (b, b_ids)):
        added = named_entry(side, side_ids["Kept"][0], "/" + AHEAD_FILE)
        start = str(added.get("retentionStartTime", ""))
        check(start[:7] in months, "%s: %s's retention starts %r, not this month" % (side.label, AHEAD_FILE, start))
        trashed = named_entry(side, side_ids["Plain"][0], "/kept.txt", trashed=True)
        when = str(trashed.get("trashed", ""))
        check(abs(iso_seconds(when) - time.time()) < 3600,
              "%s: kept.txt shows as trashed at %r, not now" % (side.label, when))
    log("clock 3: A a year ahead added %s to Kept and trashed kept.txt: both sides date them by the server's "
        "clock (retention from %s, trashed now)" % (AHEAD_FILE, months[-1]))


def iso_seconds(text):
    """Seconds since 1970 of an ISO time in UTC ("...Z"); 0 when it is none."""
    try:
        return calendar.timegm(time.strptime(text[:19], "%Y-%m-%dT%H:%M:%S"))
    except ValueError:
        return 0


NEW_FILES = ("new-1.txt", "new-2.txt", "new-3.txt")


def trash_runs_ended():
    """How many trash clean-up runs A's log says have ended."""
    count = 0
    for folder, _, names in os.walk(ENV["KL_A_LOGS"]):
        for name in names:
            try:
                with open(os.path.join(folder, name), "rb") as f:
                    count += f.read().count(b"finished trash cleanup")
            except OSError:
                pass
    return count


def clock_back(a, b):
    # A runs no clean-up before it is logged in.
    runs_before = trash_runs_ended()
    for side in (a, b):
        clock_log_in(side)
    ids = clock_ids(a)
    b_ids = clock_ids(b)
    plain = ids["Plain"][0]
    for file_name in NEW_FILES:
        with open(os.path.join(ids["Plain"][1], file_name), "wb") as f:
            f.write(("%s written on A's disk\n" % file_name).encode())
    started = time.monotonic()
    a.sse.wait_until(lambda: all(named_entry(a, plain, "/" + n) for n in NEW_FILES),
                     "the three new files taken in on A", 90)
    taken = time.monotonic() - started
    # A's clean-up on the right clock, asked for while A ran a year ahead:
    # its log tells when a run has ended.
    a.sse.wait_until(lambda: trash_runs_ended() > runs_before, "A's trash clean-up on the right clock",
                     SYNC_WAIT * 2)
    for file_name in ("fresh.txt", "stale.txt"):
        check(named_entry(a, plain, "/" + file_name, trashed=True),
              "A purged %s, trashed today by the server's clock" % file_name)
    for name in CLOCK_SPACES:
        check(space_words(a, name) == "OK", "%s on A says %r" % (name, space_words(a, name)))
    log("clock 4: A on the right clock took in three new files in %.1f s and ran its clean-up: stale.txt (trashed "
        "while A ran two days behind, dated by the server's clock) and fresh.txt stay in the trash" % taken)
    b.sse.wait_until(lambda: all(named_entry(b, b_ids["Plain"][0], "/" + n) for n in NEW_FILES),
                     "the new files on B", SYNC_WAIT * 2)
    for file_name in ("fresh.txt", "stale.txt"):
        check(named_entry(b, b_ids["Plain"][0], "/" + file_name, trashed=True), "%s left B's trash" % file_name)
        check(named_entry(a, plain, "/" + file_name, trashed=True), "%s left A's trash meanwhile" % file_name)
    for file_name in KEPT_FILES + (AHEAD_FILE,):
        check(named_entry(b, b_ids["Kept"][0], "/" + file_name) and
              not named_entry(b, b_ids["Kept"][0], "/" + file_name, trashed=True), "%s of Kept trashed on B" % file_name)
    log("clock 4: B has the new files; its trash keeps both entries; Kept's files are where they were")


def share(a, b):
    clocks = {"clockSetup": clock_setup, "clockBehind": clock_behind, "clockAhead": clock_ahead,
              "clockBack": clock_back}
    if FLOW in clocks:
        clocks[FLOW](a, b)
        return
    homes = {"homeAlice": home_alice, "homeBob": home_bob, "homeBack": home_back,
             "copiedBefore": copied_home_before, "copiedAfter": copied_home_after}
    if FLOW in homes:
        homes[FLOW](a, b)
        return
    if FLOW == "ownDevices":
        own_devices(a, b)
        return
    log_in(a, b)
    if FLOW == "wrongPassword":
        wrong_password_keeps_the_session(a)
        another_account_is_refused(a, b.user)
        removed_device_asks_for_login(a)
        return
    add_server_and_create(a)
    both_list_two_members = invite_and_join(a, b)
    if FLOW == "downloadOnArrival":
        both_list_two_members()
        download_on_arrival(a, b)
        return
    contents = {}
    if FLOW == "bothWays":
        together(both_list_two_members, lambda: contents.update(upload_and_receive(a, b)))
        change_on_b(a, b, contents)
        nothing_plain_on_the_server(contents)
        return
    # A change waits for the other program's next poll of the log, so steps
    # that touch different things go side by side and share that poll: A's
    # uploads while A learns of B's join; B's change of one file while A
    # moves another; the restore while bob becomes a reader.
    together(both_list_two_members, lambda: contents.update(upload_and_receive(a, b)))
    conflict_while_b_is_off(a, b, contents)
    together(lambda: change_on_b(a, b, contents), lambda: move_keeps_the_file(a, b, contents))
    together(trash_and_restore(a, b, contents), lambda: lower_to_read(a, b))
    read_only_member(a, b, contents)
    remove_member(a, b, contents)
    nothing_plain_on_the_server(contents)


def main():
    return run_sides(share)


if __name__ == "__main__":
    sys.exit(main())
