"""Two running programs, A (alice) and B (bob), share a Space on apache
through the test's forwarding server, as two_programs_over_api.py has them
do, while the Space's log meets what a server's owner, its storage or a
proxy on the way does to it: slots deleted before a member read them, file
times that lie about a slot's age, a message's MOVE held past its lock.

This script deletes slots and moves file times in apache's folder
(KL_SERVER_ROOT) itself; for what only the forwarding server can do or see
it asks the test's C++ side with a line "@@ <command>" (as
faults_over_api.py does): "holdSlotMove", "waitHeld", "release", "mark",
"requests", "gets <suffix>" (how long ago, in ms, each GET of a path
ending so came), "damage <suffix> <kind>", "damaged", "shiftDate <s>",
"replay on|off" and "replays".

A member takes itself "offline" by switching its sync off through its API:
it then neither reads nor writes the log, so a slot can be deleted before it
read it.

Environment: as faults_over_api.py, with KL_POLL_SECONDS the programs' poll
interval, KL_WRITE_WINDOW_SECONDS their write window where the test
shortened it (else the program's minute), and KL_FLOW one of
  "writerAtHole"   A held at a hole B's deleted slot left while A saves a
                   file; then A back from offline, its stored position behind
                   such a hole, with a file saved while it was away; then
                   files named like slots past a page's end put into the log's
                   last page, and a file each way
  "holesShown"     a hole of two slots mid-log, shown on B's Space while it
                   holds B; then holes of one slot whose next slot the server
                   dates five minutes behind and five minutes ahead of its
                   Date
  "moveHeld"       A's MOVE onto its slot held 106 s, past its 20-s lock;
                   then B's first answer for a slot damaged (a byte flipped,
                   cut with and without its length) with A's next message
                   behind it; the server's Date a day ahead for a file each
                   way; and a cache that replays old answers while B saves a
                   file, named on B's Space, both files whole once it goes"""
import glob
import json
import os
import re
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "support"))
import two_programs_over_api as flow  # noqa: E402
from faults_over_api import ask, files_below, share, versions_of  # noqa: E402
from kl_api import check  # noqa: E402
from two_programs_over_api import ENV, file_sha, log, sha  # noqa: E402

POLL = int(ENV.get("KL_POLL_SECONDS", "20"))
# How long a missing slot with later slots behind it is waited for: the
# programs' write window (KL_WRITE_WINDOW_SECONDS where the test shortened
# it).
WINDOW = int(ENV.get("KL_WRITE_WINDOW_SECONDS", "60"))
# The longest a hole may hold a reader: the window, two polls after it, and
# room for a slow machine's late poll.
HOLE_WAIT = WINDOW + 4 * POLL + 60
# How long the forwarding server holds A's MOVE: past the 20-s lock, as
# seen on a congested proxy.
MOVE_HELD = 106
# Names shaped like slots that no writer makes in a page of any size the
# programs use.
STRAYS = ("6007M", "4294967295M")
STRAY_BOUND = 6007
PAGE = re.compile(r"([0-9]+)L")
SLOT = re.compile(r"([0-9]+)M")


def log_folder():
    found = [f for f in glob.glob(os.path.join(ENV["KL_SERVER_ROOT"], "*", "log")) if os.path.isdir(f)]
    check(len(found) == 1, "the server holds %d message logs: %s" % (len(found), found))
    return found[0]


def slots():
    """The slots the server's message log holds: (page, number) -> file."""
    held = {}
    root = log_folder()
    for page in os.listdir(root):
        page_match = PAGE.fullmatch(page)
        if not page_match:
            continue
        for name in os.listdir(os.path.join(root, page)):
            slot_match = SLOT.fullmatch(name)
            path = os.path.join(root, page, name)
            if slot_match and os.path.isfile(path):
                held[(int(page_match.group(1)), int(slot_match.group(1)))] = path
    return held


def suffix(slot):
    return "/log/%dL/%dM" % slot


def named(slot_list):
    return ", ".join("%dL/%dM" % s for s in sorted(slot_list))


def sync(side, enabled):
    check(side.api.call("setSpaceSyncEnabled", {"id": side.space_id, "enabled": enabled}).get("result") is True,
          "%s refused to switch its sync %s" % (side.label, "on" if enabled else "off"))
    if not enabled:
        side.sse.wait_until(lambda: (side.space() or {}).get("status") == "inactive",
                            "%s inactive on %s" % (flow.SPACE, side.label), flow.SYNC_WAIT)


def saved(side, name):
    """side uploads a small file through its API and waits until the server
    confirmed it; its contents and the log's slots its message took."""
    data = ("%s's %s, %s\n" % (side.label, name, os.urandom(8).hex())).encode()
    before = set(slots())
    side.api.upload(side.space_id, "/" + name, data)
    side.sse.wait_until(lambda: (side.entry("/" + name) or {}).get("confirmed") and set(slots()) - before,
                        "%s's %s confirmed and in the log" % (side.label, name), flow.SYNC_WAIT, recheck=0.2)
    return data, sorted(set(slots()) - before)


def sent_to(side, other, name):
    """side uploads a small file through its API while its own reader may be
    held (so the file is not confirmed on side yet); waits until it is whole
    on other. Its contents, the seconds that took, and the slots taken
    meanwhile."""
    data = ("%s's %s, %s\n" % (side.label, name, os.urandom(8).hex())).encode()
    before = set(slots())
    started = time.monotonic()
    side.api.upload(side.space_id, "/" + name, data)
    whole_on(other, name, data)
    return data, time.monotonic() - started, sorted(set(slots()) - before)


def whole_on(side, name, data, timeout=flow.SYNC_WAIT):
    side.sse.wait_until(lambda: file_sha(side.on_disk(name)) == sha(data),
                        "%s whole in %s's folder" % (name, side.label), timeout, recheck=0.5)


def once_on(side, names):
    """Each of the names is on the side as one file of one version, and its
    folder holds no copy of any."""
    for name in names:
        count = len(versions_of(side, name))
        check(count == 1, "%s lists %d versions of %s" % (side.label, count, name))
    stems = [os.path.splitext(n)[0] for n in names]
    copies = [f for f in files_below(side.folder) if f not in names and any(f.startswith(s) for s in stems)]
    check(not copies, "%s's folder holds copies: %s" % (side.label, copies))


def get_times(slot, since=0.0):
    """When (on this script's clock) each GET of the slot since `since` came
    through the forwarding server, the first first."""
    ages = json.loads(ask("gets " + suffix(slot)))
    now = time.monotonic()
    return [t for t in (now - age / 1000.0 for age in ages) if t >= since]


def requests_since_mark():
    return json.loads(ask("requests"))


def brief(requests):
    return " ".join("%s %s" % (method, ",".join("%sx%d" % (status, count) for status, count in sorted(by.items())))
                    for method, by in sorted(requests.items()))


def share_and_settle(a, b):
    """The Space shared, and a file each way, so that both readers stand at
    the log's end."""
    share(a, b)
    flow.wait_two_active_members(a)
    flow.wait_two_active_members(b)
    data, _ = saved(a, "from-a.txt")
    whole_on(b, "from-a.txt", data)
    data, _ = saved(b, "from-b.txt")
    whole_on(a, "from-b.txt", data)
    log("the Space is shared and a file went each way; the log holds %d slots" % len(slots()))


def first_get(slot, since, what, timeout=HOLE_WAIT):
    """When the first GET of the slot since `since` came: a reader met it."""
    deadline = time.monotonic() + timeout
    while True:
        times = get_times(slot, since)
        if times:
            return times[0]
        check(time.monotonic() < deadline, "no reader asked for %s (%s) within %d s" % (suffix(slot), what, timeout))
        # Asking the test's side again, not waiting for it.
        time.sleep(1)


def read_past(last, since, who):
    """Waits until the one member online read past the slot `last`: its
    reader asked for the slot after it."""
    first_get((last[0], last[1] + 1), since, "%s's reader past %s" % (who, named([last])))


def delete(hole):
    for slot in hole:
        os.remove(slots()[slot])
    return time.monotonic()


def writer_at_hole(a, b):
    share_and_settle(a, b)
    files = {}

    # A held at the hole: B's first file's slot is deleted before A read
    # it, B's second is behind it; A saves a file while it stands there.
    sync(a, False)
    since = time.monotonic()
    files["b1.txt"], hole = saved(b, "b1.txt")
    files["b2.txt"], behind = saved(b, "b2.txt")
    read_past(behind[-1], since, "B")
    deleted = delete(hole)
    log("(a) B's message in %s deleted after B read past it, while A was off; B's next one in %s"
        % (named(hole), named(behind)))
    sync(a, True)
    met = first_get(hole[0], deleted, "A's reader at the hole")
    log("(a) A's reader met the hole once its sync came on")
    ask("mark")
    files["a1.txt"], reached, landed = sent_to(a, b, "a1.txt")
    refilled = [s for s in landed if s in hole]
    log("(a) A's a1.txt reached B %.1f s after its upload (A's reader held at the hole); its message went to %s%s; "
        "requests: %s" % (reached, named(landed), " (into the hole, and again at the end)" if refilled else "",
                          brief(requests_since_mark())))
    check(any(s > behind[-1] for s in landed), "A's message is nowhere behind the log's end %s" % named(behind))
    whole_on(a, "b2.txt", files["b2.txt"], HOLE_WAIT)
    log("(a) A passed the hole %.1f s after it met it, and has B's b2.txt" % (time.monotonic() - met))

    # A back from offline: its stored position lies before B's next three
    # messages, the middle one deleted; A saved a file while away.
    sync(a, False)
    files["a2.txt"] = ("alice's a2.txt, written while her program was off: %s\n" % os.urandom(8).hex()).encode()
    with open(a.on_disk("a2.txt"), "wb") as f:
        f.write(files["a2.txt"])
    since = time.monotonic()
    files["b3.txt"], first = saved(b, "b3.txt")
    files["b4.txt"], hole = saved(b, "b4.txt")
    files["b5.txt"], behind = saved(b, "b5.txt")
    read_past(behind[-1], since, "B")
    delete(hole)
    log("(b) while A was off, B wrote %s, %s (deleted) and %s" % (named(first), named(hole), named(behind)))
    ask("mark")
    before = set(slots())
    started = time.monotonic()
    sync(a, True)
    whole_on(b, "a2.txt", files["a2.txt"])
    reached = time.monotonic() - started
    landed = sorted(set(slots()) - before)
    log("(b) A's a2.txt reached B %.1f s after A came back; its message went to %s; requests: %s" % (
        reached, named(landed), brief(requests_since_mark())))
    check(landed and any(s > behind[-1] for s in landed), "A's message is nowhere behind the log's end %s"
          % named(behind))
    for name in ("b3.txt", "b5.txt"):
        whole_on(a, name, files[name], HOLE_WAIT)
    log("(b) A passed the hole %.1f s after it came back, and has B's b3.txt and b5.txt" % (
        time.monotonic() - started))

    # (c) Files named like slots past a page's end put into the log's last
    # page (any page's size is far below both numbers): no slot, no
    # position. Each member's next file reaches the other within two polls,
    # its message right behind the log's last slot.
    page = max(p for p, _ in slots())
    for stray in STRAYS:
        with open(os.path.join(log_folder(), "%dL" % page, stray), "wb") as f:
            f.write(os.urandom(64))
    log("(c) %s put into page %d" % (", ".join(STRAYS), page))
    for side, other, name in ((a, b, "a3.txt"), (b, a, "b6.txt")):
        last = max(s for s in slots() if s[1] < STRAY_BOUND)
        files[name], reached, landed = sent_to(side, other, name)
        check(reached <= 2 * POLL + 15, "%s reached %s %.1f s after its upload, more than two polls"
              % (name, other.label, reached))
        check(landed and all(s[1] < STRAY_BOUND for s in landed) and min(landed) > last,
              "%s's message went to %s, not right behind %s" % (name, named(landed), named([last])))
        log("(c) %s's %s reached %s %.1f s after its upload, in %s" % (side.label, name, other.label, reached,
                                                                        named(landed)))

    # Nothing lost, nothing twice: B holds every file once; A every file
    # but the two whose messages were deleted.
    once_on(b, ["from-a.txt", "from-b.txt", "a1.txt", "a2.txt", "b1.txt", "b2.txt", "b3.txt", "b4.txt",
                "b5.txt", "a3.txt", "b6.txt"])
    once_on(a, ["from-a.txt", "from-b.txt", "a1.txt", "a2.txt", "b2.txt", "b3.txt", "b5.txt", "a3.txt",
                "b6.txt"])
    for name, data in files.items():
        check(file_sha(b.on_disk(name)) == sha(data), "B's %s differs" % name)
    log("A's files reached B in both kinds, each once; of the two files whose slots were deleted A holds %s"
        % ([n for n in ("b1.txt", "b4.txt") if os.path.exists(a.on_disk(n))] or "none"))


def watch_hole(b, hole, deleted, name, data, words=None):
    """B stands before the hole (its first slot hole[0]) with name's message
    behind it: waits until name is whole on B, looking at B's Space every
    second; returns the seconds from B's first GET of the hole to the pass,
    the polls after the window, and the seconds the words were shown."""
    met = first_get(hole[0], deleted, "B's reader at the hole")
    shown = []
    passed = None
    deadline = met + HOLE_WAIT
    seen = set()
    while passed is None:
        said = (b.space() or {}).get("status_message") or ""
        seen.add(said)
        if words and words in said:
            shown.append(time.monotonic())
        if file_sha(b.on_disk(name)) == sha(data):
            passed = time.monotonic()
            break
        check(time.monotonic() < deadline, "B did not pass %s within %d s; its Space says %r"
              % (named(hole), HOLE_WAIT, said))
        # Looking at B's Space once a second while the hole holds it.
        time.sleep(1)
    gets = get_times(hole[0], deleted)
    after = [t for t in gets if t >= met + WINDOW]
    check(passed - met >= WINDOW, "B passed %s %.1f s after it first asked for it, before the %d-s window"
          % (named(hole), passed - met, WINDOW))
    check(1 <= len(after) <= 2, "B passed %s at its %d. poll after the window (GETs at %s s)"
          % (named(hole), len(after), ", ".join("%.1f" % (t - met) for t in gets)))
    check(not words or shown, "B's Space never said \"%s\" while the hole held it; it said %s" % (words, sorted(seen)))
    return passed - met, len(after), len(gets), shown and (shown[0] - met, shown[-1] - met)


def holes_shown(a, b):
    share_and_settle(a, b)
    files = {}

    # Two slots missing mid-log, A's messages behind them.
    sync(b, False)
    since = time.monotonic()
    taken = {}
    for name in ("c1.txt", "c2.txt", "c3.txt", "c4.txt"):
        files[name], taken[name] = saved(a, name)
    hole = taken["c2.txt"] + taken["c3.txt"]
    check(len(hole) == 2, "c2.txt and c3.txt took %s, not two slots" % named(hole))
    read_past(taken["c4.txt"][-1], since, "A")
    deleted = delete(hole)
    words = "log slot %d is still missing while later slots are there" % hole[0][1]
    ask("mark")
    sync(b, True)
    whole_on(b, "c1.txt", files["c1.txt"])
    seconds, after, gets, shown = watch_hole(b, hole, deleted, "c4.txt", files["c4.txt"], words)
    b.sse.wait_until(lambda: words not in ((b.space() or {}).get("status_message") or ""),
                     "B's Space no longer naming the hole", POLL * 2)
    check((b.space() or {}).get("status") == "active", "B's Space is %s after the hole" % b.space())
    log("two-slot hole %s: B showed \"%s\" from %.1f s to %.1f s after it met it, passed it after %.1f s at the %d. "
        "poll after the window (%d GETs of %s); requests: %s" % (
            named(hole), words, shown[0], shown[1], seconds, after, gets, named(hole[:1]),
            brief(requests_since_mark())))

    # One slot missing, the slot behind dated five minutes behind the
    # server's Date and then five minutes ahead of it: only B's own sight
    # of the hole tells its age.
    lost = ["c2.txt", "c3.txt"]
    for lie, kind in ((-300, "behind"), (300, "ahead of")):
        sync(b, False)
        since = time.monotonic()
        first, second = "d-%s-1.txt" % kind.split()[0], "d-%s-2.txt" % kind.split()[0]
        files[first], hole = saved(a, first)
        files[second], behind = saved(a, second)
        read_past(behind[-1], since, "A")
        deleted = delete(hole)
        now = time.time()
        for slot in behind:
            os.utime(slots()[slot], (now + lie, now + lie))
        lost.append(first)
        ask("mark")
        sync(b, True)
        seconds, after, gets, _ = watch_hole(b, hole, deleted, second, files[second])
        log("hole %s, the slot behind dated 5 min %s Date: passed after %.1f s at the %d. poll after the window "
            "(%d GETs); requests: %s" % (named(hole), kind, seconds, after, gets, brief(requests_since_mark())))
    once_on(b, [n for n in files if n not in lost])


def move_held(a, b):
    share_and_settle(a, b)
    ask("holdSlotMove")
    data = ("alice's file whose message is held on its way: %s\n" % os.urandom(8).hex()).encode()
    a.api.upload(a.space_id, "/held.txt", data)
    ask("waitHeld")
    held = time.monotonic()
    ask("mark")
    log("A's MOVE onto its slot is held")
    # The hold is the fault itself: the MOVE stays on its way this long,
    # while A's Space is looked at every second.
    said = set()
    while time.monotonic() - held < MOVE_HELD:
        said.add((a.space() or {}).get("status_message") or "")
        time.sleep(1)
    ask("release")
    released = time.monotonic()
    while file_sha(b.on_disk("held.txt")) != sha(data):
        said.add((a.space() or {}).get("status_message") or "")
        check(time.monotonic() - released < flow.SYNC_WAIT,
              "held.txt not on B %d s after the release; A's Space said %s" % (flow.SYNC_WAIT, sorted(said)))
        time.sleep(0.5)
    reached = time.monotonic() - released
    requests = requests_since_mark()
    check(not [s for s in said if "another writer" in s], "A's Space said %s" % sorted(said))
    check(reached <= 2 * POLL + 15, "held.txt reached B %.1f s after the release, more than two polls" % reached)
    moves = requests.get("MOVE", {})
    log("A's MOVE held %d s; held.txt on B %.1f s after the release; A's Space said %s; requests since the hold: %s"
        % (MOVE_HELD, reached, sorted(said), brief(requests)))
    check(sum(moves.values()) <= 4, "A sent %d MOVEs after the hold" % sum(moves.values()))
    once_on(b, ["held.txt"])
    on_the_way(a, b)


# What B's Space says while a cache on the way replays old answers.
STALE = "the server's answers do not change"


def on_the_way(a, b):
    """The answers on the way between the members and apache: damaged once,
    dated a day ahead, replayed by a cache."""
    names = ["held.txt"]
    # B's first answer for A's next slot damaged, A's message after it
    # behind: B reads it again and has both files, whatever the kind.
    for kind in ("flip", "cutWithLength", "cutWithoutLength"):
        sync(b, False)
        damaged = int(ask("damaged"))
        first, second = "dm-%s-1.txt" % kind, "dm-%s-2.txt" % kind
        since = time.monotonic()
        data1, taken = saved(a, first)
        data2, behind = saved(a, second)
        # A's own reader is past both first: the damaged answer is B's.
        read_past(behind[-1], since, "A")
        ask("damage %s %s" % (suffix(taken[0]), kind))
        sync(b, True)
        whole_on(b, first, data1)
        whole_on(b, second, data2)
        check(int(ask("damaged")) == damaged + 1, "B's answer for %s was not damaged" % named(taken[:1]))
        names += [first, second]
        log("(d) B's answer for %s damaged (%s): both files whole on B" % (named(taken[:1]), kind))

    # The server's Date a day ahead: plain slots sync at once.
    ask("shiftDate 86400")
    for side, other, name in ((a, b, "date-a.txt"), (b, a, "date-b.txt")):
        data, reached, _ = sent_to(side, other, name)
        check(reached <= 2 * POLL + 15, "%s reached %s %.1f s after its upload with the Date a day ahead"
              % (name, other.label, reached))
        names.append(name)
        log("(e) the Date a day ahead: %s's %s on %s after %.1f s" % (side.label, name, other.label, reached))
    ask("shiftDate 0")

    # A cache that replays: B saves a file while it lasts. Once that lasts
    # longer than a write takes, B's Space says so; once it goes, the file
    # reaches A and nothing was lost.
    ask("replay on")
    end = max(slots())
    end = (end[0], end[1] + 1)
    first_get(end, time.monotonic(), "a reader at the log's end behind the cache")
    started = time.monotonic()
    data = ("bob's file saved behind a replaying cache: %s\n" % os.urandom(8).hex()).encode()
    b.api.upload(b.space_id, "/stale.txt", data)
    b.sse.wait_until(lambda: STALE in ((b.space() or {}).get("status_message") or ""),
                     "B's Space naming the replayed answers", WINDOW + 4 * POLL + 60, recheck=1)
    shown = time.monotonic() - started
    replays = int(ask("replays"))
    ask("replay off")
    whole_on(a, "stale.txt", data)
    b.sse.wait_until(lambda: STALE not in ((b.space() or {}).get("status_message") or ""),
                     "B's Space no longer naming the replayed answers", 3 * POLL + 30, recheck=1)
    names.append("stale.txt")
    log("(f) a replaying cache (%d answers replayed): B's Space named it %.1f s after B saved stale.txt; the file "
        "on A once it went" % (replays, shown))
    once_on(a, names)
    once_on(b, names)


FLOWS = {"writerAtHole": writer_at_hole,
         "holesShown": holes_shown,
         "moveHeld": move_held}


def main():
    return flow.run_sides(FLOWS[ENV["KL_FLOW"]])


if __name__ == "__main__":
    sys.exit(main())
