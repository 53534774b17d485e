"""Three running programs share a Space on a WebDAV server: A (alice, who
makes it), B (bob) and C (carol), driven only through their HTTP APIs and
checked on disk. The run comes in three turns; between them the test stops
C (after the first) and starts it again (after the second):

  threeMembers         the Space shared by three; bob copies files into his
                       folder and alice lowers him to reading while they go
                       out, then raises him again: every file of his reaches
                       A and C once, whole; carol leaves, keeping her folder,
                       and joins again into it, and the files she writes
                       right after reach A once each; alice removes bob, whose
                       program says so, naming the folder his files went to
  threeRemoveStopped   with C stopped, alice removes carol
  threeToldAfterStart  C, started again, says carol was removed and where
                       her files (a file only she had among them) were kept

Each step prints a line when it passed. Exit status: 0 passed, 1 failed.

Environment (set by TwoProgramsOverApi_test.cpp): as for
two_programs_over_api.py, and KL_C_URL, KL_C_USER, KL_C_SPACES for C."""
import os
import sys
import time
import traceback

import two_programs_over_api as two
from two_programs_over_api import (ENV, SPACE, SYNC_WAIT, Side, check, file_sha, join_invitation, log,
                                   member_address, sha, together)

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from kl_api import Failure  # noqa: E402

FLOW = ENV.get("KL_FLOW", "threeMembers")
IMPORTED = 30
# The files carol writes right after joining again.
AFTER_JOIN = 20
# The file carol writes just before her program is stopped.
CAROLS = ("carol-before-the-stop.txt", b"carol wrote this just before her program was stopped\n")


def sides():
    return [Side(label, ENV["KL_%s_URL" % label], ENV["KL_%s_USER" % label], ENV["KL_%s_SPACES" % label])
            for label in "ABC"]


def log_in(*all_sides):
    def log_in_on(side):
        info = side.api.call("getLoginInformation")
        if info.get("isLoginRequired") is not False:
            info = side.api.login(side.user, ENV["KL_PASSWORD"])
        check(info.get("isLoginRequired") is False, "%s: logged in, yet a login is required: %s" % (side.label, info))
        side.sse = side.api.events()
        side.socket = side.api.websocket()
    together(*[lambda s=s: log_in_on(s) for s in all_sides])


def find_space(side):
    """The side's Space of that name as it is now, its folder and id noted."""
    space = side.space()
    if space:
        side.space_id = space["id"]
        side.folder = space.get("spaceRoot") or os.path.join(side.spaces, SPACE)
    return space


def members_active(side, count):
    side.sse.wait_until(lambda: (find_space(side) or {}).get("status") == "active" and
                        sum(m.get("status") == "active" for m in side.members()) == count,
                        "%s active with %d active members on %s" % (SPACE, count, side.label), SYNC_WAIT)


def share(a, b, c):
    two.add_server_and_create(a)
    marks = {side.label: side.socket.mark() for side in (b, c)}
    for side in (b, c):
        a.api.call("inviteMember", {"spaceId": a.space_id, "name": side.user})
    together(lambda: join_invitation(a.user, b, marks["B"]), lambda: join_invitation(a.user, c, marks["C"]))
    together(*[lambda s=s: members_active(s, 3) for s in (a, b, c)])
    log("step 1: alice's %s shared with bob and carol; all three list three active members" % SPACE)


def set_level(a, b, level):
    bob = member_address(a, b.user)
    check(a.api.call("setMemberPermissionLevel", {"spaceId": a.space_id, "addressId": bob,
                                                  "permissionLevel": level}).get("result") is True,
          "A refused to set bob's permission level to %s" % level)
    b.sse.wait_until(lambda: (find_space(b) or {}).get("permissionLevel") == level,
                     "bob's permission level %s on B" % level, SYNC_WAIT)


def import_while_lowered(a, b, c):
    """bob copies files into his folder, a new folder and one inside it; alice
    lowers him to reading once the first of them reached her, while the
    rest are on their way, and raises him again. Every file reaches A and C
    once, whole."""
    contents = {}
    for i in range(IMPORTED):
        folder = "import" if i < IMPORTED // 3 else "import/more"
        contents["%s/f%02d.txt" % (folder, i)] = ("bob's file %d of the import: " % i + "b" * (40 + i) + "\n").encode()
    early = list(contents)[:IMPORTED // 3]
    os.makedirs(b.on_disk("import"))
    for path in early:
        with open(b.on_disk(path), "wb") as f:
            f.write(contents[path])
    a.sse.wait_until(lambda: any(file_sha(a.on_disk(p)) == sha(contents[p]) for p in early),
                     "the first of bob's files on A", SYNC_WAIT)
    bob = member_address(a, b.user)
    check(a.api.call("setMemberPermissionLevel", {"spaceId": a.space_id, "addressId": bob,
                                                  "permissionLevel": "read"}).get("result") is True,
          "A refused to lower bob's permission level")
    os.makedirs(b.on_disk("import/more"))
    for path in list(contents)[IMPORTED // 3:]:
        with open(b.on_disk(path), "wb") as f:
            f.write(contents[path])
    b.sse.wait_until(lambda: (find_space(b) or {}).get("permissionLevel") == "read",
                     "bob's permission level read on B", SYNC_WAIT)
    # A round of A's after bob's files were judged: A's own file reached B.
    later = b"alice's file while bob may only read\n"
    a.api.upload(a.space_id, "/while-read.txt", later)
    b.sse.wait_until(lambda: file_sha(b.on_disk("while-read.txt")) == sha(later), "A's file in B's folder",
                     SYNC_WAIT)
    reached = sum(file_sha(a.on_disk(p)) == sha(d) for p, d in contents.items())
    log("step 2: alice lowered bob to reading while his %d files went out; %d of them reached A by then"
        % (IMPORTED, reached))

    raised = time.monotonic()
    set_level(a, b, "readWrite")
    # B reads the raise with its next poll; its kept changes then go out at
    # once, and A and C take them in with theirs.
    learned = time.monotonic() - raised

    def all_whole(side):
        return all(file_sha(side.on_disk(p)) == sha(d) for p, d in contents.items())
    together(*[lambda s=s: s.sse.wait_until(lambda: all_whole(s), "all of bob's files whole on %s" % s.label,
                                            SYNC_WAIT) for s in (a, c)])
    took = time.monotonic() - raised
    for side in (a, c):
        # Once: nothing beside them in either folder, no copy of a name.
        held = sorted(os.path.relpath(os.path.join(folder, name), side.folder).replace(os.sep, "/")
                      for folder, _, names in os.walk(side.on_disk("import")) for name in names)
        check(held == sorted(contents), "%s holds %s in import/, not bob's %d files"
              % (side.label, [p for p in held if p not in contents], IMPORTED))
        listed = sorted(e.get("name") for e in side.api.call("getFullFolderContent", {
            "spaceId": side.space_id, "filePath": "/import/more/"}))
        wanted = sorted(p.rsplit("/", 1)[1] for p in contents if p.startswith("import/more/"))
        check(listed == wanted, "%s lists %s in import/more/, not bob's %d files"
              % (side.label, [n for n in listed if n not in wanted] or listed, len(wanted)))
    log("step 3: bob raised again; all %d of his files and both his folders reached A and C once, whole, "
        "%.1f s after the raise (B read it after %.1f s)" % (IMPORTED, took, learned))
    return contents


def leave_and_join_again(a, c):
    """carol leaves, keeping her folder, and joins again into it: one Space of
    the old name on C, in that folder, nothing beside it; nothing doubled
    for A."""
    kept = c.folder
    before = sorted(os.listdir(a.folder))
    check(c.api.call("deleteSpace", {"id": c.space_id}).get("result") is True, "C refused to leave %s" % SPACE)
    c.sse.wait_until(lambda: (find_space(c) or {}).get("status") == "archived", "%s archived on C" % SPACE,
                     SYNC_WAIT)
    check(os.path.isdir(kept) and os.listdir(kept), "C's kept folder %s is gone or empty" % kept)
    joined = c.api.call("joinSpace", {"id": c.space_id, "spacePath": kept}, timeout=SYNC_WAIT + 60)
    check(not joined.get("error_message"), "C refused to join again: %s" % joined)
    members_active(c, 3)
    named = [s for s in c.api.call("getSpaces") if isinstance(s, dict) and s.get("name", "").startswith(SPACE)]
    check(len(named) == 1 and named[0]["name"] == SPACE and named[0].get("spaceRoot") == kept,
          "C lists %s after joining again into %s" % ([(s.get("name"), s.get("spaceRoot")) for s in named], kept))
    # The program's own entries of the Spaces folder (its icon, the backups
    # of the account) aside.
    beside = [d for d in os.listdir(c.spaces) if d != SPACE and d.startswith(SPACE)]
    check(not beside, "C's Spaces folder holds %s beside %s" % (beside, SPACE))
    # Files carol writes right after her files were placed: taken in by her
    # scanner, whatever state her Space's tasks were in, and each on A once.
    written = {"after-join/w%02d.txt" % i: ("carol wrote this right after joining again %d\n" % i).encode()
               for i in range(AFTER_JOIN)}
    os.makedirs(c.on_disk("after-join"))
    for path, content in written.items():
        with open(c.on_disk(path), "wb") as f:
            f.write(content)
    a.sse.wait_until(lambda: all(file_sha(a.on_disk(p)) == sha(d) for p, d in written.items()),
                     "the %d files carol wrote right after joining again on A" % AFTER_JOIN, SYNC_WAIT)
    check(sorted(os.listdir(a.on_disk("after-join"))) == sorted(os.path.basename(p) for p in written),
          "A's after-join folder holds %s" % sorted(os.listdir(a.on_disk("after-join"))))
    # A round after carol's join: a file of A's reaches her folder; A holds
    # what it held.
    data = b"alice's file after carol came back\n"
    a.api.upload(a.space_id, "/after-carol.txt", data)
    c.sse.wait_until(lambda: file_sha(c.on_disk("after-carol.txt")) == sha(data), "A's file in C's folder",
                     SYNC_WAIT)
    check(sorted(os.listdir(a.folder)) == sorted(before + ["after-carol.txt", "after-join"]),
          "A's folder after carol's return: %s" % sorted(set(os.listdir(a.folder)) ^ set(before)))
    log("step 4: carol left, keeping %s, and joined again into it: one Space %s on C, nothing beside it, "
        "nothing doubled on A; the %d files she wrote right after reached A once each"
        % (os.path.basename(kept), SPACE, AFTER_JOIN))


def moved_aside(side):
    aside = [os.path.join(side.spaces, d) for d in os.listdir(side.spaces)
             if d != SPACE and d.startswith(SPACE) and os.path.isdir(os.path.join(side.spaces, d))]
    return aside[0] if len(aside) == 1 else None


def remove(a, side):
    address = member_address(a, side.user)
    check(a.api.call("kickMember", {"spaceId": a.space_id, "addressId": address}).get("result") is True,
          "A refused to remove %s" % side.user)


def remove_running(a, b):
    remove(a, b)
    aside = b.sse.wait_until(lambda: moved_aside(b), "%s's folder moved aside on B" % SPACE, SYNC_WAIT)
    told = two.told_removed(b, aside)
    log("step 5: alice removed bob while B ran; B said %r until bob dismissed it" % told.get("status_message"))


def three_members():
    a, b, c = sides()
    try:
        log_in(a, b, c)
        share(a, b, c)
        import_while_lowered(a, b, c)
        leave_and_join_again(a, c)
        remove_running(a, b)
        with open(c.on_disk(CAROLS[0]), "wb") as f:
            f.write(CAROLS[1])
    finally:
        for side in (a, b, c):
            side.close()


def remove_stopped():
    a, _, c = sides()
    try:
        log_in(a)
        find_space(a)
        remove(a, c)
        a.sse.wait_until(lambda: any(m.get("status") == "kicked" and m["addressId"] == member_address(a, c.user)
                                     for m in a.members()), "carol removed on A", SYNC_WAIT)
        log("step 6: alice removed carol while C was stopped")
    finally:
        a.close()


def told_after_start():
    _, _, c = sides()
    try:
        log_in(c)
        aside = c.sse.wait_until(lambda: moved_aside(c), "%s's folder moved aside on C after its start" % SPACE,
                                 SYNC_WAIT)
        check(file_sha(os.path.join(aside, CAROLS[0])) == sha(CAROLS[1]),
              "carol's last file is not in %s" % aside)
        told = two.told_removed(c, aside)
        log("step 7: C, started again, said %r; carol's last file is in %s"
            % (told.get("status_message"), os.path.basename(aside)))
    finally:
        c.close()


def main():
    flows = {"threeMembers": three_members, "threeRemoveStopped": remove_stopped,
             "threeToldAfterStart": told_after_start}
    try:
        flows[FLOW]()
    except (Failure, OSError) as error:
        where = [line.strip() for line in traceback.format_exc().splitlines() if "_over_api.py" in line]
        log("FAILED: %s: %s (%s)" % (type(error).__name__, error, "; ".join(where)))
        return 1
    log("passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
