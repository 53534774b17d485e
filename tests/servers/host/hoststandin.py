#!/usr/bin/python3
"""A host server on 127.0.0.1 for the client's tests.

  hoststandin.py --port N [--tls-port M --cert FILE --key FILE] --state DIR
                 --version 3.7.5 [--base /base] [--klp-password PW]

Port 0 takes any free port. When both servers listen, the line
"READY <port> [<tls port>]" goes to standard output; SIGTERM or SIGINT
stops the stand-in. It speaks the older host protocol with its sessions
and the encrypted Space creation (docs/protocols/host-kl2.md), ZODa3
(docs/protocols/host-zoda3.md, in hostzoda3.py), the hosting service with
its Space creation and statistics (docs/protocols/hosting-service.md, in
hosthosting.py), the version ping, and under "/_standin/" a control
interface for the tests (docs/protocols/host-standin.md). Rules set there
inject faults.

The state lives in DIR, under one lock, and survives a restart: state.json
for the Spaces and settings, one folder per Space (named by the hex of its
id) with the log pages and blobs, and requests.jsonl with one line per
request. The stand-in never holds a Space key: messages, blobs and meta
items stay opaque bytes. It knows access passwords and the KLP server
password and writes none of them to its request log.
"""

import argparse
import base64
import fcntl
import hashlib
import http.server
import json
import os
import re
import secrets
import select
import shutil
import signal
import socket
import ssl
import sys
import threading
import time
import urllib.parse
import xml.etree.ElementTree as ET

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from loopbackserver import LoopbackServer  # noqa: E402
import hostformats as fmt  # noqa: E402
from hostformats import Reply, bare, data_reply  # noqa: E402
from hosthosting import ELEMENT_RE, SERVICE_PATH, HostingMixin, hosting_command  # noqa: E402
from hostzoda3 import COMMANDS as ZODA3_COMMANDS, Zoda3Mixin  # noqa: E402

PING_PATH = "/vxas/p1_as/p1a/ping.xml"
CONTROL_PREFIX = "/_standin/"
SESSION_LIFETIME = 120          # seconds after a session's latest next code
LOG_KINDS = ("protolog", "snapshot")
PAGE_RE = re.compile(r"^(0|[1-9][0-9]{0,17})\.log$")
PASSWORD_RE = re.compile(r"^[!-.0-9;-?A-~]{1,128}$")   # printable, no blank, "/", ":" or "@"
SECRET_HEADERS = ("authorization", "proxy-authorization")

# Host-server error codes and status flags the stand-in answers with.
E_UNKNOWN = -1
E_MD5 = -2
E_FRAME = -3
E_BAD_HEADER = -14014
E_UNKNOWN_METHOD = -14006
E_SPACE_MISSING = -25010
E_BAD_URL = -25014
E_RECOVERY = -25018
E_DECRYPT = -25104
E_XML = -25201
S_SPACE_DELETED = 0x4
S_RESTORE_REQUIRED = 0x200


class Request:
    def __init__(self, method, target, headers, body, tls, port):
        self.method = method
        self.target = target
        path, _, query = target.partition("?")
        self.path = path
        self.query_text = query
        self.query = urllib.parse.parse_qs(query, keep_blank_values=True)
        self.headers = headers          # lower-case name -> value
        self.body = body
        self.tls = tls
        self.port = port
        self.rule = None                # the fault rule that fired, if any

    def header(self, name):
        return self.headers.get(name.lower())

    def query_item(self, name):
        values = self.query.get(name)
        return values[0] if values else None

    def has_session(self):
        return self.header("P1Session") is not None or self.body == b"LOGIN\r\n"


def xml_error(errorcode, status=None, message="", restore=None, http=200):
    return Reply(http, fmt.harbourstock(errorcode, status, message, restore), "text/xml")


class BadRequest(Exception):
    def __init__(self, reply):
        super().__init__("bad request")
        self.reply = reply


def decode_segment(raw):
    """One path segment, percent-decoded alone; refused when it could leave its folder."""
    try:
        text = urllib.parse.unquote_to_bytes(raw).decode("utf-8")
    except UnicodeDecodeError:
        raise BadRequest(xml_error(E_BAD_URL, message="segment is not UTF-8", http=400))
    if ".." in text or "/" in text or "\\" in text or any(ord(ch) < 0x20 or ord(ch) == 0x7F for ch in text):
        raise BadRequest(xml_error(E_BAD_URL, message="segment refused", http=400))
    return text


def hex_name(text):
    return text.encode("utf-8").hex()


def parse_int(text, what):
    try:
        return int(text, 10)
    except (TypeError, ValueError):
        raise BadRequest(xml_error(E_BAD_HEADER, message="bad %s" % what, http=400))


class StandIn(Zoda3Mixin, HostingMixin):
    """The state and the protocol logic; the HTTP layer only carries bytes."""

    def __init__(self, state_dir, version, base, klp_password):
        self.dir = os.path.abspath(state_dir)
        self.base = "/" + base.strip("/") if base.strip("/") else ""
        self.base_segments = [s for s in self.base.split("/") if s]
        self.klp_password = klp_password
        self.lock = threading.RLock()
        self.sessions = {}
        self.ports = {}                 # "plain" and "tls": the ports listened on
        self.stopping = threading.Event()
        os.makedirs(os.path.join(self.dir, "spaces"), exist_ok=True)
        self.state = self._load()
        if version:
            self.state["version"] = version
        self._save()

    # ---- state ----------------------------------------------------------------

    @staticmethod
    def _fresh_state():
        return {
            "version": "3.7.5",
            "clock": {"fixed": None, "offset": 0},
            "tolerance": 300,
            "nextcode": None,
            "check_frames": True,
            "next_space_id": 1000,
            "pubpre": None,
            "server_name": "hoststandin",
            "spaceurl_scheme": "kl2",
            "statistics": {"host": {}, "depot": {}},
            "spaces": {},
            "faults": [],
        }

    def _load(self):
        state = self._fresh_state()
        try:
            with open(os.path.join(self.dir, "state.json"), encoding="utf-8") as f:
                state.update(json.load(f))
        except FileNotFoundError:
            pass
        return state

    def _save(self):
        path = os.path.join(self.dir, "state.json")
        with open(path + ".tmp", "w", encoding="utf-8") as f:
            json.dump(self.state, f, indent=1, sort_keys=True)
        os.replace(path + ".tmp", path)

    def now(self):
        clock = self.state["clock"]
        if clock.get("fixed") is not None:
            return int(clock["fixed"])
        return int(time.time()) + int(clock.get("offset") or 0)

    def space_dir(self, sid):
        return os.path.join(self.dir, "spaces", hex_name(sid))

    def log_dir(self, sid, kind):
        return os.path.join(self.space_dir(sid), kind)

    def closed_pages(self, sid, kind):
        n = 0
        while os.path.exists(os.path.join(self.log_dir(sid, kind), "%d.log" % n)):
            n += 1
        return n

    def page_path(self, sid, kind, page):
        return os.path.join(self.log_dir(sid, kind), page)

    def blob_path(self, sid, place):
        if place[0] == "data":
            return os.path.join(self.space_dir(sid), "data", hex_name(place[1]))
        return os.path.join(self.space_dir(sid), "public", hex_name(place[1]), hex_name(place[2]))

    def new_space(self, sid=None, password=None, title="", origin="control"):
        if sid is None:
            sid = str(self.state["next_space_id"])
            self.state["next_space_id"] += 1
        password = password or secrets.token_hex(16)
        self.state["spaces"][sid] = {
            "password": password, "title": title, "origin": origin, "deleted": False, "stat": 0,
            "mmod": 0, "next_mid": 1, "meta": [], "snapshots": [], "changes": [], "restore": None,
            "created": self.now(), "statistics": {},
        }
        for kind in LOG_KINDS:
            os.makedirs(self.log_dir(sid, kind), exist_ok=True)
        os.makedirs(os.path.join(self.space_dir(sid), "data"), exist_ok=True)
        os.makedirs(os.path.join(self.space_dir(sid), "public"), exist_ok=True)
        self._save()
        return sid, password

    # ---- requests ---------------------------------------------------------------

    def handle(self, req):
        if req.path.startswith(CONTROL_PREFIX) or req.path == CONTROL_PREFIX.rstrip("/"):
            try:
                return self.control(req)
            except BadRequest as bad:
                return bad.reply
        with self.lock:
            rule = self.take_fault(req)
        req.rule = rule
        reply = self.fault_reply(rule, req) if rule else None
        if reply is None:
            try:
                reply = self.serve(req)
            except BadRequest as bad:
                reply = bad.reply
        if rule:
            self.fault_transform(rule, req, reply)
        self.log_request(req, reply)
        return reply

    def log_request(self, req, reply):
        headers = {k: ("<redacted>" if k in SECRET_HEADERS else v) for k, v in req.headers.items()}
        # Link passwords of published copies travel in the path: not logged.
        path = re.sub(r"/u_p~[^/]*", "/u_p~<redacted>", req.path)
        line = {
            "time": time.time(), "method": req.method, "path": path, "query": req.query_text,
            "headers": headers, "body_length": len(req.body),
            "body_sha256": hashlib.sha256(req.body).hexdigest(), "tls": req.tls,
            "status": None if reply.hang or reply.cut == "before_headers" else reply.status,
        }
        with self.lock:
            with open(os.path.join(self.dir, "requests.jsonl"), "a", encoding="utf-8") as f:
                f.write(json.dumps(line, sort_keys=True) + "\n")

    def split_path(self, path):
        raw = path.split("/")[1:]
        if raw and raw[-1] == "":
            raw = raw[:-1]
        if any(s == "" for s in raw):
            raise BadRequest(xml_error(E_BAD_URL, message="empty segment", http=400))
        return [decode_segment(s) for s in raw]

    def serve(self, req):
        if req.path == PING_PATH:
            if req.method not in ("GET", "HEAD"):
                return xml_error(E_UNKNOWN_METHOD, message="ping is a GET", http=405)
            body = ('<?xml version="1.0" encoding="utf-8"?><ping><intresult>0</intresult>'
                    "<sver>%s</sver></ping>" % self.state["version"]).encode("utf-8")
            return Reply(200, body, "text/xml")
        if req.path == SERVICE_PATH:
            return self.hosting(req)
        segments = self.split_path(req.path)
        if len(segments) == 3 and segments[0] == "ranged" and req.method in ("GET", "HEAD"):
            with self.lock:
                return self.ranged_get(req, segments[1], segments[2])
        if (len(segments) == 5 and segments[1] == "public" and req.method in ("GET", "HEAD")
                and segments[2].isdigit() and segments[0] == fmt.public_prefix(int(segments[2]))):
            with self.lock:
                return self.public_get(req, *segments[2:])
        if segments[:len(self.base_segments)] != self.base_segments:
            return bare(404)
        rest = segments[len(self.base_segments):]
        if not rest:
            if req.method == "POST":
                return self.klp_post(req)
            return bare(404)
        with self.lock:
            if rest[0] not in self.state["spaces"]:
                if rest[0] in ZODA3_COMMANDS:
                    return self.zoda3(req, rest)
                if rest[0] == "public" and len(rest) == 4 and req.method in ("GET", "HEAD"):
                    return self.public_get(req, *rest[1:])
            return self.kl2(req, rest)

    def ranged_get(self, req, sid, blob_id):
        """A stored blob as a plain web server gives it: a "Range" header is
        honoured (206 with "Content-Range", 416 past the end), no "P1Length".
        ZODa3 replies name it as the "loc" of a blob (docs/protocols/host-standin.md)."""
        space = self.state["spaces"].get(sid)
        path = self.blob_path(sid, ["data", blob_id]) if space is not None and not space["deleted"] else None
        if path is None or not os.path.isfile(path):
            return bare(404)
        with open(path, "rb") as f:
            data = f.read()
        match = re.match(r"^bytes=(\d+)-(\d*)$", req.header("Range") or "")
        if not match:
            return Reply(200, data, "application/octet-stream")
        start = int(match.group(1))
        end = int(match.group(2)) if match.group(2) else len(data) - 1
        if start >= len(data):
            return Reply(416, b"", "text/plain", [("Content-Range", "bytes */%d" % len(data))])
        end = min(end, len(data) - 1)
        return Reply(206, data[start:end + 1], "application/octet-stream",
                     [("Content-Range", "bytes %d-%d/%d" % (start, end, len(data)))])

    # ---- KLP: the encrypted create and ping documents ---------------------------

    def klp_post(self, req):
        if not self.klp_password:
            return xml_error(E_DECRYPT, message="no server password configured")
        key = fmt.password_key(self.klp_password)
        try:
            plain = fmt.container_decrypt(req.body, key)
        except fmt.ContainerError:
            return xml_error(E_DECRYPT, message="request does not decrypt")
        plain = plain.split(b"\0", 1)[0]
        try:
            root = ET.fromstring(plain)
        except ET.ParseError:
            return xml_error(E_XML, message="request is not XML")
        command = (root.findtext("command") or "").strip()
        if command == "ping":
            doc = ('<?xml version="1.0" encoding="utf-8"?><keldarine><intresult>0</intresult>'
                   "<sver>%s</sver></keldarine>" % self.state["version"])
        elif command == "newspace":
            title = root.findtext("space/title") or ""
            with self.lock:
                sid, password = self.new_space(title=title, origin="klp")
                self.state["spaces"][sid]["client_version"] = root.findtext("space/version") or ""
                self._save()
            scheme = "davo" if req.tls else "klp"
            url = "%s://%s:%s@127.0.0.1:%d%s" % (scheme, sid, password, req.port, self.base)
            doc = ('<?xml version="1.0" encoding="utf-8"?><keldarine><spaceurl>%s</spaceurl>'
                   "</keldarine>" % url)
        else:
            return xml_error(E_UNKNOWN, message="unknown command")
        return Reply(200, fmt.container_encrypt(doc.encode("utf-8"), key, 1), "application/octet-stream")

    # ---- KL2 -----------------------------------------------------------------------

    def kl2(self, req, rest):
        sid = rest[0]
        place = rest[1:]
        space = self.state["spaces"].get(sid)
        if space is None:
            return xml_error(E_SPACE_MISSING, message="Space does not exist", http=404)
        if space["deleted"]:
            return xml_error(E_SPACE_MISSING, status=S_SPACE_DELETED, message="Space deleted")
        if space["stat"]:
            return xml_error(0, status=space["stat"], message="Space status")
        restore = space.get("restore")
        if restore is not None:
            asked = req.query_item("P1RID")
            if asked is None or asked != str(restore["rid"]):
                page, _, offset = str(restore.get("rpos") or "0_0").partition("_")
                return xml_error(E_RECOVERY, status=S_RESTORE_REQUIRED, message="restore required",
                                 restore=(int(restore["rid"]), int(page or 0), int(offset.split(":")[0] or 0)))
        if req.method == "POST" and req.body == b"LOGIN\r\n":
            return self.login(sid)
        if req.method in ("PUT", "POST"):
            headers = self.check_session(req, sid, space)
            if headers is None:
                return bare(403)
            reply = self.kl2_write(req, sid, place)
            reply.headers += headers
            return reply
        if req.method in ("GET", "HEAD"):
            return self.kl2_read(req, sid, place)
        return xml_error(E_UNKNOWN_METHOD, message="method not served", http=405)

    def login(self, sid):
        session = secrets.token_hex(16).upper()
        fixed = self.state.get("nextcode")
        code = bytes.fromhex(fixed) if fixed is not None else secrets.token_bytes(16)
        self.sessions[session] = {"space": sid, "code": code, "time": time.monotonic()}
        return Reply(200, b"", "text/plain", [("P1Session", session), ("P1NextCode", code.hex().upper())])

    def check_session(self, req, sid, space):
        """The reply headers of a valid session request, or None; a valid code is spent."""
        now = time.monotonic()
        for name in [n for n, s in self.sessions.items() if now - s["time"] > SESSION_LIFETIME]:
            del self.sessions[name]
        name = req.header("P1Session")
        session = self.sessions.get(name) if name else None
        if session is None or session["space"] != sid:
            return None
        expected = fmt.key_code(space["password"], session["code"])
        if (req.header("P1KeyCode") or "").upper() != expected:
            return None
        session["code"] = secrets.token_bytes(16)
        session["time"] = now
        return [("P1Session", name), ("P1NextCode", session["code"].hex().upper())]

    @staticmethod
    def seek_and_length(req):
        seek = req.header("Seek-Pos")
        if seek is None:
            seek = req.query_item("SeekPos")
        length = req.header("Maximum-Length")
        if length is None:
            length = req.query_item("MaximumLength")
        offset = parse_int(seek, "Seek-Pos") if seek is not None else 0
        size = parse_int(length, "Maximum-Length") if length is not None else 0
        if offset < 0 or size < 0:
            raise BadRequest(xml_error(E_BAD_HEADER, message="negative range", http=400))
        return offset, size

    def kl2_read(self, req, sid, place):
        if len(place) == 2 and place[0] in LOG_KINDS:
            kind, page = place
            if page == "last.log":
                path = self.page_path(sid, kind, "last.log")
            else:
                match = PAGE_RE.match(page)
                if not match:
                    return bare(404)
                if int(match.group(1)) >= self.closed_pages(sid, kind):
                    return bare(404)
                path = self.page_path(sid, kind, page)
        elif (len(place) == 2 and place[0] == "data") or (len(place) == 3 and place[0] == "public"):
            path = self.blob_path(sid, place)
            if not os.path.isfile(path):
                return bare(404)
        else:
            return bare(404)
        offset, length = self.seek_and_length(req)
        data = b""
        total = 0
        if os.path.isfile(path):
            with open(path, "rb") as f:
                total = os.fstat(f.fileno()).st_size
                if offset < total:
                    f.seek(offset)
                    data = f.read(length if length else total - offset)
        return data_reply(data, total)

    def kl2_write(self, req, sid, place):
        body = req.body
        if not place:
            if req.method == "POST" and body == b"DELETE":
                return self.delete_space(sid)
            return xml_error(E_UNKNOWN, message="unknown command for the Space root")
        if len(place) == 2 and place[0] in LOG_KINDS:
            kind, page = place
            if page != "last.log":
                return xml_error(E_UNKNOWN, message="only last.log takes writes")
            if req.method == "PUT":
                return self.append_frame(req, sid, kind)
            if body.startswith(b"RENAME\r\n"):
                return self.close_page(sid, kind, body[len(b"RENAME\r\n"):])
            return xml_error(E_UNKNOWN, message="unknown command for a log page")
        if (len(place) == 2 and place[0] == "data") or (len(place) == 3 and place[0] == "public"):
            path = self.blob_path(sid, place)
            if req.method == "POST":
                if body != b"REMOVE":
                    return xml_error(E_UNKNOWN, message="unknown command for a blob")
                if not os.path.isfile(path):
                    return bare(404)
                os.remove(path)
                return Reply(200, b"", "text/plain")
            return self.put_blob(req, path)
        return xml_error(E_BAD_URL, message="no such place in a Space", http=400)

    def append_frame(self, req, sid, kind):
        if req.header("Seek-Pos") != "EOF":
            return xml_error(E_BAD_HEADER, message="appends carry Seek-Pos: EOF", http=400)
        body = req.body
        if not body:
            return xml_error(E_FRAME, message="empty message")
        if self.state.get("check_frames", True):
            parsed = fmt.frame_parse(body)
            if parsed is None or parsed[2] != len(body):
                return xml_error(E_FRAME, message="the body is not one whole frame")
        with open(self.page_path(sid, kind, "last.log"), "ab") as f:
            f.write(body)
        return Reply(200, b"", "text/plain")

    def close_page(self, sid, kind, target):
        try:
            name = target.decode("utf-8")
        except UnicodeDecodeError:
            name = ""
        match = PAGE_RE.match(name)
        closed = self.closed_pages(sid, kind)
        if not match or int(match.group(1)) != closed:
            return xml_error(E_UNKNOWN, message="the next page to close is %d.log" % closed)
        last = self.page_path(sid, kind, "last.log")
        target_path = self.page_path(sid, kind, "%d.log" % closed)
        if os.path.exists(last):
            os.replace(last, target_path)
        else:
            open(target_path, "wb").close()
        return Reply(200, b"", "text/plain")

    def put_blob(self, req, path):
        seek = req.header("Seek-Pos")
        stored = os.path.getsize(path) if os.path.isfile(path) else 0
        if seek is None:
            start = 0
        else:
            start = parse_int(seek, "Seek-Pos")
            if start != stored:
                return xml_error(E_UNKNOWN, message="Seek-Pos %d differs from the stored length %d" % (start, stored))
        os.makedirs(os.path.dirname(path), exist_ok=True)
        # A block without Seek-Pos starts the blob afresh; a later one extends it.
        with open(path, "r+b" if start else "wb") as f:
            f.seek(start)
            f.truncate()
            f.write(req.body)
        check = req.header("P1MD5Check")
        if check is not None:
            md5 = hashlib.md5()
            with open(path, "rb") as f:
                for chunk in iter(lambda: f.read(1 << 20), b""):
                    md5.update(chunk)
            if md5.hexdigest() != check.strip().lower():
                os.remove(path)
                return xml_error(E_MD5, message="the blob does not match its MD5")
        return Reply(200, b"", "text/plain")

    def delete_space(self, sid):
        shutil.rmtree(self.space_dir(sid), ignore_errors=True)
        space = self.state["spaces"][sid]
        space["deleted"] = True
        space["meta"] = []
        space["snapshots"] = []
        self.sessions = {k: v for k, v in self.sessions.items() if v["space"] != sid}
        self._save()
        return Reply(200, b"", "text/plain")

    # ---- faults -------------------------------------------------------------------

    def take_fault(self, req):
        """The first rule that matches this request, its count spent; None when none does."""
        for rule in self.state["faults"]:
            if rule.get("left") == 0:
                continue
            method = rule.get("method", "*")
            if method != "*" and method.upper() != req.method:
                continue
            if rule.get("path") and not re.search(rule["path"], req.path):
                continue
            if rule.get("session") and not req.has_session():
                continue
            if rule.get("command") and (req.path != SERVICE_PATH or hosting_command(req.body) != rule["command"]):
                continue
            action = rule["action"]
            if action == "body_limit" and len(req.body) <= int(rule.get("max", 0)):
                continue
            if action == "url_limit":
                url = "%s://127.0.0.1:%d%s" % ("https" if req.tls else "http", req.port, req.target)
                if len(url.encode("utf-8")) <= int(rule.get("max", 254)):
                    continue
            if action == "basic_auth" and self.basic_auth_ok(rule, req):
                continue
            if rule.get("skip", 0) > 0:
                rule["skip"] -= 1
                self._save()
                continue
            if rule.get("left") is not None:
                rule["left"] -= 1
            rule["fired"] = rule.get("fired", 0) + 1
            self._save()
            return dict(rule)
        return None

    @staticmethod
    def basic_auth_ok(rule, req):
        value = req.header("Authorization") or ""
        if not value.startswith("Basic "):
            return False
        if "user" not in rule and "password" not in rule:
            return True
        try:
            user, _, password = base64.b64decode(value[6:]).decode("utf-8").partition(":")
        except (ValueError, UnicodeDecodeError):
            return False
        return user == rule.get("user", user) and password == rule.get("password", password)

    def fault_reply(self, rule, req):
        """The reply a rule puts in place of the normal one, or None when it only changes it."""
        action = rule["action"]
        if action == "status":
            status = int(rule.get("status", 200))
            if "errorcode" not in rule:
                return Reply(status, b"")
            restore = tuple(rule["restore"]) if rule.get("restore") else None
            return xml_error(int(rule["errorcode"]), rule.get("stat"), rule.get("message", ""), restore, status)
        if action == "html":
            page = rule.get("html", "<!DOCTYPE html><html><body><h1>Proxy error</h1></body></html>")
            return Reply(int(rule.get("status", 200)), page.encode("utf-8"), "text/html")
        if action == "replace":
            if "body_b64" in rule:
                body = base64.b64decode(rule["body_b64"])
            else:
                body = rule.get("body", "").encode("utf-8")
            return Reply(int(rule.get("status", 200)), body, rule.get("content_type"),
                         [tuple(h) for h in rule.get("headers", [])])
        if action == "redirect":
            location = rule.get("location") or req.target
            return Reply(int(rule.get("status", 302)), b"", "text/plain", [("Location", location)])
        if action == "body_limit":
            return Reply(413, b"", "text/plain")
        if action == "url_limit":
            return Reply(502, b"", "text/plain")
        if action == "basic_auth":
            return Reply(401, b"", "text/plain",
                         [("WWW-Authenticate", 'Basic realm="%s"' % rule.get("realm", "standin"))])
        if action == "hang":
            reply = Reply(200)
            reply.hang = True
            return reply
        if action == "cut" and rule.get("where", "before_headers") == "before_headers":
            reply = Reply(200)
            reply.cut = "before_headers"
            return reply
        return None

    @staticmethod
    def fault_transform(rule, req, reply):
        action = rule["action"]
        if action == "delay":
            reply.delay = float(rule.get("seconds", 1))
        elif action == "trickle":
            reply.trickle = (max(1, int(rule.get("chunk", 16))), float(rule.get("interval", 0.05)))
        elif action == "cut" and rule.get("where") in ("mid_body", "mid_body_unsized"):
            reply.cut = rule["where"]
        elif action == "no_p1length":
            reply.drop_header("P1Length")

    # ---- control ------------------------------------------------------------------

    def control(self, req):
        parts = req.path[len(CONTROL_PREFIX):].split("/")
        what = parts[0]
        args = parts[1:]
        payload = {}
        if req.body and what not in ("log", "blob"):
            try:
                payload = json.loads(req.body.decode("utf-8"))
            except (UnicodeDecodeError, ValueError):
                raise BadRequest(json_reply({"error": "the body is not JSON"}, 400))
            if not isinstance(payload, dict):
                raise BadRequest(json_reply({"error": "the body is not a JSON object"}, 400))
        with self.lock:
            handler = getattr(self, "control_" + what.replace("-", "_"), None)
            if handler is None or not what.replace("-", "").isalpha():
                return json_reply({"error": "unknown control " + what}, 404)
            return handler(req, [decode_segment(a) for a in args if a != ""], payload)

    def space_of(self, payload, key="spid"):
        sid = str(payload.get(key, ""))
        decode_segment(urllib.parse.quote(sid, safe=""))
        if sid not in self.state["spaces"]:
            raise BadRequest(json_reply({"error": "no Space " + sid}, 404))
        return sid, self.state["spaces"][sid]

    def control_spaces(self, req, args, payload):
        if req.method == "GET":
            return json_reply({"spaces": sorted(self.state["spaces"])})
        sid = payload.get("id")
        if sid is not None:
            sid = str(sid)
            decode_segment(urllib.parse.quote(sid, safe=""))
            if not sid:
                raise BadRequest(json_reply({"error": "empty Space id"}, 400))
            if sid in self.state["spaces"]:
                raise BadRequest(json_reply({"error": "Space %s exists" % sid}, 409))
        password = payload.get("password")
        if password is not None and not PASSWORD_RE.match(password):
            raise BadRequest(json_reply({"error": "a password is printable ASCII without blank, slash, colon or at"}, 400))
        sid, password = self.new_space(sid, password, payload.get("title", ""))
        return json_reply({"id": sid, "password": password})

    def control_space(self, req, args, payload):
        """Changes a Space: status flags, deletion mark."""
        sid, space = self.space_of(payload)
        for key in ("stat", "deleted"):
            if key in payload:
                space[key] = payload[key]
        self._save()
        return json_reply({"id": sid})

    def control_log(self, req, args, payload):
        """GET or PUT /_standin/log/<spid>/<protolog|snapshot>/<n.log|last.log>[?append=1]."""
        if len(args) != 3 or args[1] not in LOG_KINDS or not (args[2] == "last.log" or PAGE_RE.match(args[2])):
            raise BadRequest(json_reply({"error": "log/<spid>/<protolog|snapshot>/<page>"}, 400))
        sid, _ = self.space_of({"spid": args[0]})
        path = self.page_path(sid, args[1], args[2])
        if req.method == "GET":
            if not os.path.isfile(path):
                return bare(404)
            with open(path, "rb") as f:
                return Reply(200, f.read(), "application/octet-stream")
        if req.method != "PUT":
            return json_reply({"error": "GET or PUT"}, 405)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "ab" if req.query_item("append") == "1" else "wb") as f:
            f.write(req.body)
        return json_reply({"size": os.path.getsize(path)})

    def control_blob(self, req, args, payload):
        """GET /_standin/blob/<spid>/data/<id> or .../public/<fileId>/<name>: the stored bytes;
        PUT .../public/<fileId>/<name> with the raw bytes: a public copy as if uploaded."""
        if not ((len(args) == 3 and args[1] == "data") or (len(args) == 4 and args[1] == "public")):
            raise BadRequest(json_reply({"error": "blob/<spid>/data/<id> or blob/<spid>/public/<f>/<n>"}, 400))
        sid, _ = self.space_of({"spid": args[0]})
        path = self.blob_path(sid, args[1:])
        if req.method == "PUT":
            if args[1] != "public":
                return json_reply({"error": "PUT only for public copies"}, 405)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as f:
                f.write(req.body)
            return json_reply({"size": os.path.getsize(path)})
        if req.method != "GET":
            return json_reply({"error": "GET or PUT"}, 405)
        if not os.path.isfile(path):
            return bare(404)
        with open(path, "rb") as f:
            return Reply(200, f.read(), "application/octet-stream")

    def control_nextcode(self, req, args, payload):
        code = payload.get("nextcode")
        if code is not None:
            try:
                bytes.fromhex(code)
            except (TypeError, ValueError):
                raise BadRequest(json_reply({"error": "the next code is hex"}, 400))
        self.state["nextcode"] = code
        self._save()
        return json_reply({"nextcode": code})

    def control_version(self, req, args, payload):
        version = str(payload.get("version", ""))
        if not re.match(r"^[0-9]+\.[0-9]+\.[0-9]+$", version):
            raise BadRequest(json_reply({"error": "a version is major.minor.patch"}, 400))
        self.state["version"] = version
        self._save()
        return json_reply({"version": version})

    def control_clock(self, req, args, payload):
        fixed = payload.get("fixed")
        offset = payload.get("offset", 0)
        if (fixed is not None and not isinstance(fixed, int)) or not isinstance(offset, int):
            raise BadRequest(json_reply({"error": "fixed and offset are whole seconds"}, 400))
        self.state["clock"] = {"fixed": fixed, "offset": offset}
        self._save()
        return json_reply({"now": self.now()})

    def control_config(self, req, args, payload):
        keys = ("check_frames", "tolerance", "pubpre", "server_name", "spaceurl_scheme")
        if "spaceurl_scheme" in payload and payload["spaceurl_scheme"] not in ("kl2", "kl2s"):
            raise BadRequest(json_reply({"error": "spaceurl_scheme is kl2 or kl2s"}, 400))
        if "server_name" in payload and not (isinstance(payload["server_name"], str)
                                             and re.match(r"^[ -~]{0,200}$", payload["server_name"])):
            raise BadRequest(json_reply({"error": "server_name is printable ASCII"}, 400))
        if "pubpre" in payload and not (payload["pubpre"] is None or isinstance(payload["pubpre"], (str, int, bool))):
            raise BadRequest(json_reply({"error": "pubpre is text, a number, true, false or null"}, 400))
        for key in keys:
            if key in payload:
                self.state[key] = payload[key]
        self._save()
        return json_reply({k: self.state[k] for k in keys})

    def control_statistics(self, req, args, payload):
        """GET: the overrides; POST {"clear"?, "host"?, "depot"?, "spaces"?: {spid: {...}}} changes them."""

        def checked(values):
            if not isinstance(values, dict):
                raise BadRequest(json_reply({"error": "overrides are an object of element names"}, 400))
            for name, value in values.items():
                if not ELEMENT_RE.match(name) or name in ("sid", "meta"):
                    raise BadRequest(json_reply({"error": "bad element name " + name}, 400))
                if value is not None and not isinstance(value, (str, int, bool)):
                    raise BadRequest(json_reply({"error": "a value is text, a number, true, false or null"}, 400))
            return values

        stats = self.state["statistics"]
        if req.method == "POST":
            spaces = payload.get("spaces", {})
            if not isinstance(spaces, dict):
                raise BadRequest(json_reply({"error": "spaces maps Space ids to overrides"}, 400))
            changes = {key: checked(payload.get(key, {})) for key in ("host", "depot")}
            space_changes = {self.space_of({"spid": sid})[0]: checked(values) for sid, values in spaces.items()}
            if payload.get("clear"):
                stats["host"], stats["depot"] = {}, {}
                for space in self.state["spaces"].values():
                    space["statistics"] = {}
            for key, values in changes.items():
                stats[key].update(values)
            for sid, values in space_changes.items():
                self.state["spaces"][sid].setdefault("statistics", {}).update(values)
            self._save()
        return json_reply({"host": stats["host"], "depot": stats["depot"],
                           "spaces": {sid: s["statistics"] for sid, s in self.state["spaces"].items()
                                      if s.get("statistics")}})

    def control_restore(self, req, args, payload):
        sid, space = self.space_of(payload)
        if payload.get("clear"):
            space["restore"] = None
        else:
            rpos = str(payload.get("rpos", "0_0"))
            if not re.match(r"^[0-9]+_[0-9]+(:[0-9]+)?$", rpos):
                raise BadRequest(json_reply({"error": "rpos is page_offset"}, 400))
            space["restore"] = {"rid": int(payload.get("rid", 0)), "rpos": rpos, "rson": payload.get("rson")}
        self._save()
        return json_reply({"restore": space["restore"]})

    def control_meta(self, req, args, payload):
        sid, space = self.space_of(payload)
        added = []
        for item in payload.get("items", []):
            entry = {"mid": space["next_mid"], "gid": str(item.get("gid", "")), "mtyp": int(item.get("mtyp", 1)),
                     "data": str(item.get("data", "")), "ctim": int(item.get("ctim", self.now())),
                     "mtim": int(item.get("mtim", self.now()))}
            space["next_mid"] += 1
            space["meta"] = [m for m in space["meta"] if not (m["gid"] == entry["gid"] and m["mtyp"] == entry["mtyp"])]
            space["meta"].append(entry)
            added.append(entry["mid"])
        if added:
            space["mmod"] += 1
        self._save()
        return json_reply({"mids": added, "mmod": space["mmod"]})

    def control_snapshots(self, req, args, payload):
        sid, space = self.space_of(payload)
        space["snapshots"].extend(payload.get("items", []))
        self._save()
        return json_reply({"count": len(space["snapshots"])})

    def control_changes(self, req, args, payload):
        sid, space = self.space_of(payload)
        space["changes"].extend(payload.get("items", []))
        self._save()
        return json_reply({"count": len(space["changes"])})

    def control_faults(self, req, args, payload):
        if req.method == "DELETE":
            self.state["faults"] = []
        elif req.method == "POST":
            for rule in payload.get("rules", []):
                if not isinstance(rule, dict) or "action" not in rule:
                    raise BadRequest(json_reply({"error": "a rule needs an action"}, 400))
                if rule.get("path"):
                    try:
                        re.compile(rule["path"])
                    except re.error:
                        raise BadRequest(json_reply({"error": "bad path pattern"}, 400))
                rule = dict(rule)
                count = int(rule.pop("count", 1))
                rule["left"] = None if count == 0 else count
                rule.setdefault("skip", 0)
                self.state["faults"].append(rule)
        self._save()
        return json_reply({"faults": self.state["faults"]})

    def control_dump(self, req, args, payload):
        state = json.loads(json.dumps(self.state))
        for space in state["spaces"].values():
            space.pop("password", None)
        for sid in state["spaces"]:
            state["spaces"][sid]["pages"] = {
                kind: {"closed": self.closed_pages(sid, kind),
                       "last": os.path.getsize(self.page_path(sid, kind, "last.log"))
                       if os.path.isfile(self.page_path(sid, kind, "last.log")) else 0}
                for kind in LOG_KINDS}
        state["sessions"] = len(self.sessions)
        return json_reply(state)

    def control_reset(self, req, args, payload):
        version = self.state["version"]
        shutil.rmtree(os.path.join(self.dir, "spaces"), ignore_errors=True)
        os.makedirs(os.path.join(self.dir, "spaces"))
        try:
            os.remove(os.path.join(self.dir, "requests.jsonl"))
        except FileNotFoundError:
            pass
        self.state = self._fresh_state()
        self.state["version"] = version
        self.sessions = {}
        self._save()
        return json_reply({"reset": True})


def json_reply(obj, status=200):
    return Reply(status, json.dumps(obj, sort_keys=True).encode("utf-8"), "application/json")


# ---- HTTP ----------------------------------------------------------------------


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "HostStandIn/1"

    def setup(self):
        super().setup()
        if isinstance(self.connection, ssl.SSLSocket):
            self.connection.settimeout(30)
            self.connection.do_handshake()
            self.connection.settimeout(None)

    def log_message(self, format, *args):  # noqa: A002 (the base class's name)
        if self.server.verbose:
            sys.stderr.write("%s %s\n" % (self.address_string(), format % args))

    def read_body(self):
        if "chunked" in (self.headers.get("Transfer-Encoding") or "").lower():
            body = bytearray()
            while True:
                size = int(self.rfile.readline().split(b";")[0].strip() or b"0", 16)
                if size == 0:
                    while self.rfile.readline() not in (b"\r\n", b"\n", b""):
                        pass
                    return bytes(body)
                body += self.rfile.read(size)
                self.rfile.readline()
        length = self.headers.get("Content-Length")
        return self.rfile.read(int(length)) if length else b""

    def serve(self):
        if self.client_address[0] not in ("127.0.0.1", "::1"):
            self.close_connection = True
            return
        try:
            body = self.read_body()
        except ValueError:
            self.send_error(400)
            return
        headers = {k.lower(): v for k, v in self.headers.items()}
        req = Request(self.command, self.path, headers, body, self.server.tls, self.server.server_address[1])
        reply = self.server.standin.handle(req)
        try:
            self.send(reply)
        except (BrokenPipeError, ConnectionResetError, ssl.SSLError):
            self.close_connection = True

    def wait_for_close(self, seconds=None):
        """Holds the connection until the client closes it, the stand-in stops or time runs out."""
        end = None if seconds is None else time.monotonic() + seconds
        stopping = self.server.standin.stopping
        while not stopping.is_set() and (end is None or time.monotonic() < end):
            readable, _, _ = select.select([self.connection], [], [], 0.2)
            if readable:
                try:
                    if not self.connection.recv(1, socket.MSG_PEEK):
                        return True
                except (OSError, ssl.SSLError):
                    return True
                if end is None:
                    time.sleep(0.2)
        return stopping.is_set()

    def send(self, reply):
        if reply.hang:
            self.wait_for_close()
            self.close_connection = True
            return
        if reply.cut == "before_headers":
            self.close_connection = True
            return
        if reply.delay and self.server.standin.stopping.wait(reply.delay):
            self.close_connection = True
            return
        self.send_response(reply.status)
        for name, value in reply.headers:
            self.send_header(name, value)
        if reply.content_type:
            self.send_header("Content-Type", reply.content_type)
        if reply.cut == "mid_body_unsized":
            # A body that ends where the connection ends, as HTTP/1.1 allows
            # without a length: a cut looks like a whole body to the client.
            self.send_header("Connection", "close")
        else:
            self.send_header("Content-Length", str(len(reply.body)))
        self.end_headers()
        if self.command == "HEAD":
            return
        body = reply.body
        if reply.cut in ("mid_body", "mid_body_unsized"):
            self.wfile.write(body[:len(body) // 2])
            self.wfile.flush()
            self.close_connection = True
            return
        if reply.trickle:
            chunk, interval = reply.trickle
            for start in range(0, len(body), chunk):
                self.wfile.write(body[start:start + chunk])
                self.wfile.flush()
                if self.server.standin.stopping.wait(interval):
                    self.close_connection = True
                    return
            return
        self.wfile.write(body)

    do_GET = do_HEAD = do_PUT = do_POST = do_DELETE = serve
    do_OPTIONS = do_PROPFIND = do_MOVE = do_MKCOL = serve


class Server(LoopbackServer):
    def __init__(self, port, standin, tls_context=None, verbose=False):
        super().__init__(port, Handler, standin, tls_context, verbose)


def main(argv=None):
    parser = argparse.ArgumentParser(description="Host-server stand-in for tests, on 127.0.0.1.")
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--tls-port", type=int)
    parser.add_argument("--cert")
    parser.add_argument("--key")
    parser.add_argument("--state", required=True)
    parser.add_argument("--version", required=True)
    parser.add_argument("--base", default="")
    parser.add_argument("--klp-password")
    parser.add_argument("--verbose", action="store_true")
    args = parser.parse_args(argv)
    if args.tls_port is not None and not (args.cert and args.key):
        parser.error("--tls-port needs --cert and --key")
    if not re.match(r"^[0-9]+\.[0-9]+\.[0-9]+$", args.version):
        parser.error("--version is major.minor.patch")
    base = args.base.strip("/")
    if base and not all(s and s not in (".", "..") and re.match(r"^[A-Za-z0-9._~-]+$", s) for s in base.split("/")):
        parser.error("--base is a plain path")

    os.makedirs(args.state, exist_ok=True)
    lock = open(os.path.join(args.state, "lock"), "w")
    try:
        fcntl.flock(lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
    except OSError:
        sys.stderr.write("another stand-in holds %s\n" % args.state)
        return 2

    standin = StandIn(args.state, args.version, args.base, args.klp_password)
    servers = [Server(args.port, standin, verbose=args.verbose)]
    if args.tls_port is not None:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(args.cert, args.key)
        servers.append(Server(args.tls_port, standin, context, args.verbose))
    standin.ports = {"plain": servers[0].server_address[1],
                     "tls": servers[1].server_address[1] if len(servers) > 1 else None}
    for server in servers:
        threading.Thread(target=server.serve_forever, kwargs={"poll_interval": 0.2}, daemon=True).start()

    def stop(signum, frame):
        standin.stopping.set()

    signal.signal(signal.SIGTERM, stop)
    signal.signal(signal.SIGINT, stop)
    print("READY " + " ".join(str(s.server_address[1]) for s in servers), flush=True)
    while not standin.stopping.wait(1):
        pass
    for server in servers:
        server.shutdown()
        server.server_close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
