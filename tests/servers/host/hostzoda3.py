"""The ZODa3 side of the host-server stand-in (docs/protocols/host-zoda3.md).

A mix-in of hoststandin.StandIn: it reads the request path, checks the
authentication code and the time stamp, runs the command on the Space state
and builds the reply body (checksum-progress lines, compact JSON envelope,
authorisation tail, payload).
"""

import base64
import hashlib
import json
import os
import urllib.parse

import hostformats as fmt
from hostformats import Reply, bare, data_reply

# Command word -> number of path parts before the arguments (None: 0 or 1).
COMMANDS = {
    "getlog": 1, "putlog": 1, "delblob": 0, "lenblob": 1, "putblob": 1, "getblob": 1,
    "lenpub": 2, "putpub": 2, "setpub": 2, "delpub": 2, "puburl": 2,
    "addmeta": 1, "putmeta": 1, "newmeta": 1, "delmeta": 1, "getmeta": None, "optmeta": 0,
    "listsnap": 0, "restsnap": 0, "modisnap": 0, "newsnap": 0, "delsnap": 0,
    "initclup": 0, "compclup": 0, "listchng": 0, "delspace": 0,
}
POST_COMMANDS = ("putlog", "putblob", "putpub", "addmeta", "putmeta", "newmeta", "compclup")

E_UNKNOWN = -1
E_MD5 = -2
E_BODY = -3
E_PASSWORD = -24952
E_SPACE_MISSING = -25010
E_NO_SPACE = -25011
E_BAD_URL = -25014
E_FILE_MISSING = -25015
E_RECOVERY = -25018
E_TIME = -25019
E_FEATURE = -25025
S_SPACE_DELETED = 0x4
S_RESTORE_REQUIRED = 0x200
MAX_LOG_REPLY = 4 << 20       # bytes of whole frames per Space and getlog


def version_tuple(text):
    return tuple(int(p) for p in text.split("."))


def compact(obj):
    return json.dumps(obj, separators=(",", ":"), ensure_ascii=False).encode("utf-8")


def spid_value(sid):
    return int(sid) if sid.isdigit() and int(sid) < 2 ** 53 else sid


class Zoda3Error(Exception):
    """An exception envelope in place of the reply."""

    def __init__(self, err, msg, with_time=False):
        super().__init__(msg)
        self.err = err
        self.msg = msg
        self.with_time = with_time


class Zoda3Request:
    def __init__(self, cmd, parts, args, segments, ts, auth):
        self.cmd = cmd
        self.parts = parts          # path parts, decoded
        self.args = args            # [(key, value)] in order, "pv", "ts", "auth" included
        self.segments = segments    # hashed segments: parts and arguments up to "ts"
        self.ts = ts
        self.auth = auth

    def arg(self, key, default=None):
        for k, v in self.args:
            if k == key:
                return v
        return default

    def int_arg(self, key, default=None):
        value = self.arg(key)
        if value is None:
            return default
        try:
            return int(value, 10)
        except ValueError:
            raise Zoda3Error(E_BAD_URL, "argument %s is not a number" % key)

    def groups(self):
        """The arguments of each Space: a new group at every "spid"."""
        out = []
        for k, v in self.args:
            if k == "spid":
                out.append({"spid": v})
            elif out and k not in ("pv", "ts", "auth"):
                out[-1].setdefault(k, v)
        return out


class Zoda3Mixin:
    """Serves ZODa3 commands on the StandIn's state (called under its lock)."""

    # ---- request ----------------------------------------------------------------

    def zoda3_parse(self, req, rest):
        cmd = rest[0]
        if req.query_text:
            raise Zoda3Error(E_BAD_URL, "arguments travel in the path")
        count = COMMANDS[cmd]
        if count is None:
            count = 1 if len(rest) > 1 and not rest[1].startswith("spid~") else 0
        parts = rest[1:1 + count]
        if len(parts) != count:
            raise Zoda3Error(E_BAD_URL, "path parts missing")
        args = []
        for segment in rest[1 + count:]:
            key, sep, value = segment.partition("~")
            if not sep or not key:
                raise Zoda3Error(E_BAD_URL, "an argument is key~value")
            args.append((key, value))
        if not args or args[-1][0] != "auth":
            raise Zoda3Error(E_PASSWORD, "authentication missing")
        auth = args[-1][1]
        body_args = args[:-1]
        ts = None
        if body_args and body_args[-1][0] == "ts":
            ts = body_args[-1][1]
            body_args = body_args[:-1]
        if any(k in ("ts", "auth") for k, _ in body_args):
            raise Zoda3Error(E_BAD_URL, "ts and auth come last")
        pv = [i for i, (k, _) in enumerate(body_args) if k == "pv"]
        wants_pv = version_tuple(self.state["version"]) >= (3, 6, 2)
        if wants_pv:
            if pv != [len(body_args) - 1] or body_args[-1][1] != "2":
                raise Zoda3Error(E_BAD_URL, "pv~2 comes after the arguments")
        elif pv:
            raise Zoda3Error(E_BAD_URL, "this server takes no pv")
        segments = parts + ["%s~%s" % kv for kv in body_args]
        return Zoda3Request(cmd, parts, args, segments, ts, auth)

    def zoda3_authenticate(self, q):
        spids = [v for k, v in q.args if k == "spid"]
        if not spids:
            raise Zoda3Error(E_NO_SPACE, "no Space named")
        spaces = self.state["spaces"]
        if all(s in spaces for s in spids):
            secret = b"".join(spaces[s]["password"].encode("utf-8") for s in spids)
            hashed = [s.encode("utf-8") for s in q.segments]
            if q.ts is not None:
                hashed.append(("ts~" + q.ts).encode("utf-8"))
            if fmt.zoda3_auth(q.cmd, hashed, secret) != q.auth:
                raise Zoda3Error(E_PASSWORD, "authentication failed")
        # A Space the server does not know has no password to check against:
        # its entry answers -25010 and the hash stays unchecked.
        if q.ts is None:
            if q.cmd != "getblob":
                raise Zoda3Error(E_BAD_URL, "time stamp missing")
        else:
            try:
                ts = int(q.ts, 10)
            except ValueError:
                raise Zoda3Error(E_BAD_URL, "time stamp is not a number")
            if abs(ts - self.now()) > int(self.state.get("tolerance", 300)):
                raise Zoda3Error(E_TIME, "System time differs from Server time", with_time=True)

    # ---- reply ------------------------------------------------------------------

    def zoda3_body(self, envelope, secret, payload=None, rule=None):
        raw = compact(envelope)
        tail = fmt.zoda3_tail(raw, secret)
        action = rule["action"] if rule else None
        if action == "tail":
            if rule.get("mode") == "missing":
                tail = ""
            else:
                tail = fmt.b64url(hashlib.sha256(b"wrong" + raw).digest())
        body = raw + tail.encode("ascii")
        if action == "pib":
            lines = rule.get("lines") or ["#pib=%d" % (i * 10) for i in range(int(rule.get("count", 2)))]
            body = b"".join(line.encode("utf-8") + b"\n" for line in lines) + body
        if payload is not None and len(payload):
            body += b"\n\n" + payload
        return body

    def zoda3_exception(self, err, msg, with_time=False, rule=None):
        envelope = {"type": "exception", "err": err, "msg": msg}
        if with_time:
            envelope["ts"] = self.now()
        return self.zoda3_body(envelope, b"", rule=rule)

    def zoda3(self, req, rest):
        """The reply of a ZODa3 request as (status, body, content type, extra headers)."""
        rule = req.rule
        try:
            if version_tuple(self.state["version"]) < (3, 5, 4):
                raise Zoda3Error(E_FEATURE, "this server speaks no ZODa3")
            q = self.zoda3_parse(req, rest)
            if (req.method == "POST") != (q.cmd in POST_COMMANDS):
                raise Zoda3Error(E_BAD_URL, "%s is a %s" % (q.cmd, "POST" if q.cmd in POST_COMMANDS else "GET"))
            self.zoda3_authenticate(q)
            if rule and rule["action"] == "exception":
                raise Zoda3Error(int(rule.get("err", E_UNKNOWN)), rule.get("msg", "injected"),
                                 with_time="ts" in rule)
            result = getattr(self, "z_" + q.cmd)(req, q)
        except Zoda3Error as e:
            return Reply(200, self.zoda3_exception(e.err, e.msg, e.with_time, rule), "application/json")
        if isinstance(result, Reply):
            return result
        entries, payload, json_payload = result
        if rule and rule["action"] == "entry_error":
            for entry in entries:
                for key in ("err", "stat", "msg"):
                    if key in rule:
                        entry[key] = rule[key]
            payload = None
        cont = q.cmd + ("/json" if json_payload and payload is not None else "")
        envelope = {"type": "spaces", "cont": cont, "auth": q.auth, "slist": entries}
        asked = [v for k, v in q.args if k == "spid"]
        secret = b"".join(
            self.state["spaces"][e["_sid"]]["password"].encode("utf-8") for e in entries
            if e.get("err") != E_SPACE_MISSING and e["_sid"] in self.state["spaces"] and e["_sid"] in asked)
        for entry in entries:
            del entry["_sid"]
        return Reply(200, self.zoda3_body(envelope, secret, payload, rule), "application/json")

    # ---- Space entries ----------------------------------------------------------

    def z_entry(self, sid, rid):
        """(entry, space): the entry with its error when the Space cannot serve, else err 0."""
        entry = {"_sid": sid, "spid": spid_value(sid), "err": 0}
        space = self.state["spaces"].get(sid)
        if space is None:
            entry["err"] = E_SPACE_MISSING
            return entry, None
        if space["deleted"]:
            entry.update(err=E_SPACE_MISSING, stat=S_SPACE_DELETED)
            return entry, None
        if space.get("origin") == "klp":
            # Spaces made by the encrypted create have klp or davo URLs, and
            # those speak only the older protocol.
            entry.update(err=E_FEATURE, msg="this Space speaks the older protocol only")
            return entry, None
        restore = space.get("restore")
        if restore is not None and str(rid) != str(restore["rid"]):
            entry.update(err=E_RECOVERY, stat=S_RESTORE_REQUIRED, rid=int(restore["rid"]), rpos=restore["rpos"])
            if restore.get("rson") is not None:
                entry["rson"] = restore["rson"]
            return entry, None
        if space["stat"]:
            entry["stat"] = space["stat"]
        return entry, space

    def z_single(self, q):
        return self.z_entry(q.arg("spid"), q.arg("rid", "0"))

    def body_checked(self, req, q):
        """The request body, checked against "dlen" and "bmd5"; None when it does not match."""
        dlen = q.int_arg("dlen")
        bmd5 = q.arg("bmd5")
        if dlen is not None and dlen != len(req.body):
            return None
        if bmd5 is not None and hashlib.md5(req.body).hexdigest() != bmd5.lower():
            return None
        return req.body

    def log_end(self, sid, kind):
        closed = self.closed_pages(sid, kind)
        last = self.page_path(sid, kind, "last.log")
        return closed, os.path.getsize(last) if os.path.isfile(last) else 0

    @staticmethod
    def kind_of(q):
        kind = q.parts[0]
        if kind not in ("protolog", "snapshot"):
            raise Zoda3Error(E_BAD_URL, "the log is protolog or snapshot")
        return kind

    # ---- log --------------------------------------------------------------------

    def z_getlog(self, req, q):
        kind = self.kind_of(q)
        entries = []
        payload = b""
        for group in q.groups():
            entry, space = self.z_entry(group["spid"], group.get("rid", "0"))
            entries.append(entry)
            if space is None:
                continue
            sid = group["spid"]
            text = group.get("lpos") or "0_0"
            try:
                numbers = [int(p) for p in text.replace(":", "_").split("_")]
                page, offset = numbers[0], numbers[1]
            except (ValueError, IndexError):
                entry["err"] = E_BAD_URL
                continue
            closed, _ = self.log_end(sid, kind)
            data = b""
            if page <= closed:
                name = "last.log" if page == closed else "%d.log" % page
                path = self.page_path(sid, kind, name)
                if os.path.isfile(path):
                    with open(path, "rb") as f:
                        f.seek(offset)
                        rest = f.read(2 * MAX_LOG_REPLY)
                    ends = [e for e in fmt.frame_ends(rest) if e <= MAX_LOG_REPLY] or fmt.frame_ends(rest)[:1]
                    data = rest[:ends[-1]] if ends else rest[:MAX_LOG_REPLY]
            if not data and page < closed:
                entry.update(rlen=0, npos="%d_0" % (page + 1))
            else:
                entry.update(rlen=len(data), npos="%d_%d" % (page, offset + len(data)))
            payload += data
            if "mmod" in group and str(space["mmod"]) != group["mmod"]:
                entry["mmod"] = space["mmod"]
                entry["meta"] = [self.meta_json(m) for m in space["meta"] if m["mtyp"] in (1, 2, 3)]
        return entries, payload, False

    def z_putlog(self, req, q):
        kind = self.kind_of(q)
        entry, space = self.z_single(q)
        if space is not None:
            body = self.body_checked(req, q)
            parsed = fmt.frame_parse(body) if body else None
            if body is None or parsed is None or parsed[2] != len(body):
                entry["err"] = E_BODY
            else:
                with open(self.page_path(q.arg("spid"), kind, "last.log"), "ab") as f:
                    f.write(body)
                entry["npos"] = "%d_%d" % self.log_end(q.arg("spid"), kind)
        return [entry], None, False

    # ---- blobs and public copies --------------------------------------------------

    def blob_place(self, q):
        if q.cmd in ("lenblob", "putblob", "getblob"):
            return ["data", q.parts[0]]
        return ["public", q.parts[0], q.parts[1]]

    def z_lenblob(self, req, q):
        entry, space = self.z_single(q)
        if space is not None:
            path = self.blob_path(q.arg("spid"), self.blob_place(q))
            entry["flen"] = os.path.getsize(path) if os.path.isfile(path) else 0
        return [entry], None, False

    z_lenpub = z_lenblob

    def z_putblob(self, req, q):
        entry, space = self.z_single(q)
        if space is None:
            return [entry], None, False
        path = self.blob_path(q.arg("spid"), self.blob_place(q))
        body = self.body_checked(req, q)
        boff = q.int_arg("boff", 0)
        stored = os.path.getsize(path) if os.path.isfile(path) else 0
        if body is None:
            entry["err"] = E_BODY
        elif boff not in (0, stored):
            entry.update(err=E_UNKNOWN, msg="boff %d differs from the stored length %d" % (boff, stored))
        else:
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "r+b" if boff else "wb") as f:
                f.seek(boff)
                f.truncate()
                f.write(body)
            fmd5 = q.arg("fmd5")
            if fmd5 is not None:
                with open(path, "rb") as f:
                    whole = hashlib.md5(f.read()).hexdigest()
                if whole != fmd5.lower():
                    os.remove(path)
                    entry["err"] = E_MD5
            if q.cmd == "putpub" and entry["err"] == 0:
                self.public_settings(q, space)
            if entry["err"] == 0:
                entry["flen"] = os.path.getsize(path)
        return [entry], None, False

    z_putpub = z_putblob

    def public_settings(self, q, space):
        key = "%s/%s" % (q.parts[0], q.parts[1])
        settings = space.setdefault("public", {}).setdefault(key, {})
        if q.arg("expi") is not None:
            settings["expi"] = q.int_arg("expi") if q.arg("expi") else None
        if q.arg("u_p") is not None:
            # Only a digest of the link password is kept.
            settings["u_p"] = hashlib.sha256(q.arg("u_p").encode("utf-8")).hexdigest()
        if q.arg("k") is not None:
            settings["keyed"] = True
        self._save()

    def z_getblob(self, req, q):
        entry, space = self.z_single(q)
        if space is None:
            return [entry], None, False
        path = self.blob_path(q.arg("spid"), self.blob_place(q))
        if not os.path.isfile(path):
            entry["err"] = E_FILE_MISSING
            return [entry], None, False
        boff = q.int_arg("boff", 0)
        dlen = q.int_arg("dlen", 0)
        with open(path, "rb") as f:
            total = os.fstat(f.fileno()).st_size
            f.seek(min(boff, total))
            data = f.read(dlen) if dlen else f.read()
        return data_reply(data, total)

    def z_delblob(self, req, q):
        entry, space = self.z_single(q)
        if space is not None:
            for key, value in q.args:
                if key == "bid":
                    path = self.blob_path(q.arg("spid"), ["data", value])
                    if os.path.isfile(path):
                        os.remove(path)
        return [entry], None, False

    def z_setpub(self, req, q):
        entry, space = self.z_single(q)
        if space is not None:
            if not os.path.isfile(self.blob_path(q.arg("spid"), self.blob_place(q))):
                entry["err"] = E_FILE_MISSING
            else:
                self.public_settings(q, space)
        return [entry], None, False

    def z_delpub(self, req, q):
        entry, space = self.z_single(q)
        if space is not None:
            path = self.blob_path(q.arg("spid"), self.blob_place(q))
            if os.path.isfile(path):
                os.remove(path)
            space.get("public", {}).pop("%s/%s" % tuple(q.parts), None)
            self._save()
        return [entry], None, False

    def z_puburl(self, req, q):
        entry, space = self.z_single(q)
        if space is not None:
            if not os.path.isfile(self.blob_path(q.arg("spid"), self.blob_place(q))):
                entry["err"] = E_FILE_MISSING
            else:
                self.public_settings(q, space)
                # The short path below "<base>/public/", as a host answers it:
                # the client puts the base in front (and the key behind).
                entry["url"] = "/".join(urllib.parse.quote(p, safe="") for p in [q.arg("spid")] + q.parts)
        return [entry], None, False

    def public_get(self, req, sid, file_id, name):
        """An unauthenticated GET of a published copy."""
        space = self.state["spaces"].get(sid)
        if space is None or space["deleted"]:
            return bare(404)
        path = self.blob_path(sid, ["public", file_id, name])
        settings = space.get("public", {}).get("%s/%s" % (file_id, name), {})
        if not os.path.isfile(path) or (settings.get("expi") and settings["expi"] < self.now()):
            return bare(404)
        with open(path, "rb") as f:
            return Reply(200, f.read(), "application/octet-stream")

    # ---- meta items ---------------------------------------------------------------

    @staticmethod
    def meta_json(m):
        return {"mid": m["mid"], "gid": m["gid"], "ctim": m["ctim"], "mtim": m["mtim"], "data": m["data"],
                "mtyp": m["mtyp"]}

    def z_setmeta(self, req, q):
        entry, space = self.z_single(q)
        if space is None:
            return [entry], None, True
        body = self.body_checked(req, q)
        if body is None:
            entry["err"] = E_BODY
            return [entry], None, True
        gid = q.parts[0]
        mtyp = q.int_arg("mtyp", 0)
        found = [m for m in space["meta"] if m["gid"] == gid and m["mtyp"] == mtyp]
        data = base64.b64encode(body).decode("ascii")
        if found and q.cmd == "newmeta":
            entry["err"] = E_UNKNOWN
            entry["msg"] = "the item exists"
            return [entry], compact([self.meta_json(found[0])]), True
        if found and q.cmd == "addmeta":
            item = found[0]
        else:
            now = self.now()
            item = {"mid": space["next_mid"], "gid": gid, "mtyp": mtyp, "data": data,
                    "ctim": found[0]["ctim"] if found else now, "mtim": now}
            space["next_mid"] += 1
            space["meta"] = [m for m in space["meta"] if m not in found] + [item]
            space["mmod"] += 1
            self._save()
        entry["mmod"] = space["mmod"]
        return [entry], compact([self.meta_json(item)]), True

    z_addmeta = z_putmeta = z_newmeta = z_setmeta

    def z_delmeta(self, req, q):
        entry, space = self.z_single(q)
        if space is not None:
            kept = [m for m in space["meta"] if m["gid"] != q.parts[0]]
            if len(kept) != len(space["meta"]):
                space["meta"] = kept
                space["mmod"] += 1
                self._save()
            entry["mmod"] = space["mmod"]
        return [entry], None, False

    def z_getmeta(self, req, q):
        entry, space = self.z_single(q)
        if space is None:
            return [entry], None, True
        mtyp = q.int_arg("mtyp", 0)
        items = [m for m in space["meta"] if m["mtyp"] == mtyp and (not q.parts or m["gid"] == q.parts[0])]
        items.sort(key=lambda m: m["mid"])
        if version_tuple(self.state["version"]) >= (3, 7, 2):
            mid = q.int_arg("mid")
            mlim = q.int_arg("mlim")
            if mid is not None:
                items = [m for m in items if m["mid"] > mid]
            if mlim is not None:
                items = items[:max(0, mlim)]
        entry["mmod"] = space["mmod"]
        return [entry], compact([self.meta_json(m) for m in items]), True

    def z_optmeta(self, req, q):
        entry, space = self.z_single(q)
        if space is None:
            return [entry], None, True
        options = space.setdefault("meta_options", {}).setdefault(str(q.int_arg("mtyp", 0)), {"mq": False, "mage": 0})
        if q.arg("mq") is not None:
            options["mq"] = q.arg("mq") == "1"
        if q.arg("mage") is not None:
            options["mage"] = q.int_arg("mage")
        self._save()
        return [entry], compact({"mq": options["mq"], "mage": options["mage"]}), True

    # ---- snapshots, clean-up, changes, deletion -----------------------------------

    def z_listsnap(self, req, q):
        entry, space = self.z_single(q)
        return [entry], (compact(space["snapshots"]) if space is not None else None), True

    def z_newsnap(self, req, q):
        entry, space = self.z_single(q)
        if space is None:
            return [entry], None, True
        sid = q.arg("spid")
        now = self.now()
        snap = {"snid": max([s.get("snid", 0) for s in space["snapshots"]] + [0]) + 1, "ctim": now, "mtim": now,
                "logp": "%d_%d" % self.log_end(sid, "protolog"), "slogp": "%d_%d" % self.log_end(sid, "snapshot"),
                "flag": 1, "dels": 0}
        space["snapshots"].append(snap)
        self._save()
        return [entry], compact([snap]), True

    def find_snapshot(self, q, space):
        snid = q.int_arg("snid")
        for snap in space["snapshots"]:
            if snap.get("snid") == snid:
                return snap
        return None

    def add_change(self, space, what, q):
        space["changes"].append({"chid": len(space["changes"]) + 1, "what": what, "when": self.now(),
                                 "user": base64.urlsafe_b64decode(q.arg("usr") + "==").decode("utf-8", "replace")
                                 if q.arg("usr") else ""})

    def z_restsnap(self, req, q):
        entry, space = self.z_single(q)
        if space is not None:
            snap = self.find_snapshot(q, space)
            if snap is None:
                entry["err"] = E_FILE_MISSING
            else:
                old = space.get("restore") or {"rid": q.int_arg("rid", 0)}
                space["restore"] = {"rid": int(old["rid"]) + 1, "rpos": snap.get("logp", "0_0"), "rson": snap}
                self.add_change(space, "snapshot-restored", q)
                self._save()
        return [entry], None, False

    def z_delsnap(self, req, q):
        entry, space = self.z_single(q)
        if space is not None:
            snap = self.find_snapshot(q, space)
            if snap is None:
                entry["err"] = E_FILE_MISSING
            else:
                space["snapshots"].remove(snap)
                self.add_change(space, "snapshot-deleted", q)
                self._save()
        return [entry], None, False

    def z_modisnap(self, req, q):
        entry, space = self.z_single(q)
        if space is not None:
            options = space.setdefault("snapshot_options", {})
            for key in ("snq", "snfreq", "snmage"):
                if q.arg(key) is not None:
                    options[key] = q.int_arg(key)
            self._save()
        return [entry], None, False

    def z_initclup(self, req, q):
        entry, space = self.z_single(q)
        if space is None:
            return [entry], None, True
        sid = q.arg("spid")
        ends = {"logp": "%d_%d" % self.log_end(sid, "protolog"), "slogp": "%d_%d" % self.log_end(sid, "snapshot")}
        # Phase 1 (running) until the client completes (2) or cancels (0) it.
        space["clup"] = dict(ends, phase=1, time=self.now())
        self._save()
        return [entry], compact(ends), True

    def z_compclup(self, req, q):
        entry, space = self.z_single(q)
        if space is None:
            return [entry], None, False
        body = self.body_checked(req, q)
        if body is None:
            entry["err"] = E_BODY
            return [entry], None, False
        try:
            document = json.loads(body.decode("utf-8"))
        except (UnicodeDecodeError, ValueError):
            document = None
        # A cancelled clean-up sends only the two log positions, no blob list.
        clup = space.get("clup") or {}
        clup["phase"] = 2 if isinstance(document, dict) and "data" in document else 0
        space["clup"] = clup
        self._save()
        return [entry], None, False

    def z_listchng(self, req, q):
        if version_tuple(self.state["version"]) < (3, 7, 5):
            raise Zoda3Error(E_FEATURE, "no change list before 3.7.5")
        entry, space = self.z_single(q)
        return [entry], (compact(space["changes"]) if space is not None else None), True

    def z_delspace(self, req, q):
        entry, space = self.z_single(q)
        if space is not None:
            self.delete_space(q.arg("spid"))
        return [entry], None, False
