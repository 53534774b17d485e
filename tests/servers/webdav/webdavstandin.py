#!/usr/bin/env python3
"""A small WebDAV server for tests, on 127.0.0.1 only (python3 standard library).

It serves the folder "<state>/root" at "/" with the methods the WebDAV
storage and its compatibility test use (OPTIONS, GET, HEAD, PUT, DELETE,
MKCOL, PROPFIND, MOVE, LOCK, UNLOCK) and, on request, answers the way some
real servers do and apache does not:

  missing_207              PROPFIND of a missing path answers 207 (empty listing)
  head_no_length           HEAD answers without Content-Length
  ignore_range             GET ignores "Range" and sends the whole file, 200
  put_new_200              PUT of a new file answers 200 instead of 201
  move_ignores_overwrite   MOVE replaces an existing target despite "Overwrite: F"
  redirects                {path: location}: 302 to location for that path
  listed_after_delete      a deleted file is still listed by PROPFIND (and
                           PROPFIND of it answers 207) for this many seconds
  move_pause               seconds between MOVE's check of the target and
                           the rename, with no lock held (a window for races)
  lock_405                 LOCK answers 405 (no locking)
  range_size_unknown       a range answer gives "Content-Range: bytes a-b/*"
                           (the complete size unknown, as HTTP allows)
  href_raw                 characters written unescaped in PROPFIND hrefs (an
                           escaping slip of some servers, e.g. "#+&": a raw "#")
  href_cut                 a character before whose first place every PROPFIND
                           href is cut off (a server that loses names)
  folder_times             false: folders are listed without their
                           modification time (a server whose folders give no
                           stamp of their entries)
  hostile                  {path prefix: {"mode": m, ...}}: any request under
                           that prefix is answered the way an attacker would
                           (below); the longest matching prefix wins

Hostile modes (the status is 207 for PROPFIND, else 200, unless named):
  huge      {"bytes": n (default 1 GiB), "rate": r (bytes a second, default
            none), "chunked": b (default false)} a listing-like XML body of n
            bytes, announced with its Content-Length (or, with chunked, sent
            with "Transfer-Encoding: chunked" and no length) and streamed as
            fast as the client takes it (or at about r bytes a second)
  trickle   {"bytes": n (default 1000), "interval": s (default 1.0), "chunk":
            c (default 1)} a body of n bytes sent c bytes every s seconds
  gzip      {"bytes": n (default 64 MiB)} "Content-Encoding: gzip" whatever
            the client asked for: n zero bytes packed (a bomb of ~1/1000)
  utf16     a listing in UTF-16 (with BOM) that declares an entity
  status    {"status": n, "headers": {...}} n with those headers and no body
            (e.g. 401 with "WWW-Authenticate")
A streamed answer (huge, trickle) adds its outcome once the stream ended:
"sent" (body bytes the client took) and "cut" (true when the client closed
the connection before the end), on a line of its own (below).

Locks are exclusive write locks with a timeout; a lock on a folder guards
its members: PUT, DELETE or MOVE onto a member without the lock's token in
"If" answers 423 (a MOVE 424, as apache does).

Control requests under "/_standin/" (JSON bodies):
  POST /_standin/config    sets the knobs above (only those named)
  POST /_standin/fault     {"status": n, "count": k, "method": m?, "path": p?}
                           answers n to the next k requests that match
                           (method exactly, path as prefix)
  POST /_standin/reset     all knobs and faults back to their defaults

Each request goes to "<state>/requests.jsonl" as one JSON line: time (s,
float, monotonic), method, path, status and the headers Overwrite, Depth,
Range, Destination, If, Lock-Token and Accept-Encoding when sent. The line is
written before the first byte of the answer goes out, so a client that holds
an answer finds its request in the log. A streamed answer's line carries
"stream": n (a number of its own), and once the stream ended a second line
{"outcome": n, "sent": ..., "cut": ...} follows; a reader that wants them
waits for that line (CStandInProcess::requestLog() folds it into the first).

"READY <port>" goes to standard output once it listens; SIGTERM or SIGINT
stops it, as does the end of the process that started it.
"""

import argparse
import email.utils
import json
import os
import shutil
import signal
import sys
import threading
import time
import urllib.parse
import uuid
import zlib
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from xml.sax.saxutils import escape

CONTROL_PREFIX = "/_standin/"
LOGGED_HEADERS = ("Overwrite", "Depth", "Range", "Destination", "If", "Lock-Token", "Accept-Encoding")
DEFAULTS = {
    "missing_207": False,
    "folder_times": True,
    "head_no_length": False,
    "ignore_range": False,
    "put_new_200": False,
    "move_ignores_overwrite": False,
    "redirects": {},
    "listed_after_delete": 0.0,
    "move_pause": 0.0,
    "lock_405": False,
    "range_size_unknown": False,
    "href_raw": "",
    "href_cut": "",
    "hostile": {},
}


class State:
    def __init__(self, folder):
        self.dir = folder
        self.root = os.path.join(folder, "root")
        os.makedirs(self.root, exist_ok=True)
        # Re-entrant: an answer given while the state is held logs under it.
        self.mutex = threading.RLock()
        self.log_mutex = threading.Lock()
        self.streams = 0
        self.reset()

    def reset(self):
        self.knobs = json.loads(json.dumps(DEFAULTS))
        self.faults = []
        self.deleted = {}       # url path -> monotonic time of its DELETE
        self.locks = {}         # url path -> (token, expiry)

    def local(self, path):
        """The file for a url path, or None when it would leave the root."""
        parts = [p for p in path.split("/") if p]
        if any(p in (".", "..") or "\0" in p for p in parts):
            return None
        return os.path.join(self.root, *parts)

    def log(self, entry):
        # One write of the whole line: a reader never meets half a line
        # but the one being written, which has no end of line yet.
        line = (json.dumps(entry) + "\n").encode()
        with self.log_mutex:
            fd = os.open(os.path.join(self.dir, "requests.jsonl"), os.O_WRONLY | os.O_APPEND | os.O_CREAT, 0o644)
            try:
                os.write(fd, line)
            finally:
                os.close(fd)

    def next_stream(self):
        with self.log_mutex:
            self.streams += 1
            return self.streams

    def take_fault(self, method, path):
        with self.mutex:
            for rule in self.faults:
                if rule["count"] <= 0:
                    continue
                if rule.get("method") and rule["method"] != method:
                    continue
                if rule.get("path") and not path.startswith(rule["path"]):
                    continue
                rule["count"] -= 1
                return rule["status"]
        return None

    def still_listed(self, path):
        seconds = float(self.knobs["listed_after_delete"])
        at = self.deleted.get(path)
        return at is not None and time.monotonic() - at < seconds

    def lock_of(self, path):
        """The live lock on path: (token, expiry) or None."""
        held = self.locks.get(path)
        if held and held[1] < time.monotonic():
            del self.locks[path]
            held = None
        return held

    def guarding_lock(self, path):
        """A live lock on path itself or on its folder."""
        folder = path.rstrip("/").rsplit("/", 1)[0] + "/"
        return self.lock_of(path) or self.lock_of(folder)


def folder_path(path):
    return path if path.endswith("/") else path + "/"


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "WebDAVStandIn/1"

    def log_message(self, *args):
        pass

    # ---- plumbing ----

    def body(self):
        if self.headers.get("Transfer-Encoding", "").lower() == "chunked":
            data = b""
            while True:
                size = int(self.rfile.readline().strip().split(b";")[0], 16)
                if size == 0:
                    self.rfile.readline()
                    return data
                data += self.rfile.read(size)
                self.rfile.readline()
        length = int(self.headers.get("Content-Length") or 0)
        return self.rfile.read(length) if length > 0 else b""

    def answer(self, status, body=b"", headers=None, length=True):
        # Logged first: once the client has its answer, the line is there.
        self.log_request_entry(status)
        self.send_response(status)
        for name, value in (headers or {}).items():
            self.send_header(name, value)
        if length:
            self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if self.command != "HEAD" and body:
            self.wfile.write(body)

    def log_request_entry(self, status, **extra):
        entry = {"time": time.monotonic(), "method": self.command, "path": self.url_path, "status": status}
        for name in LOGGED_HEADERS:
            if self.headers.get(name) is not None:
                entry[name] = self.headers.get(name)
        entry.update(extra)
        self.server.state.log(entry)

    # ---- hostile answers ----

    def hostile_rule(self):
        rules = self.server.state.knobs["hostile"]
        matches = [prefix for prefix in rules if self.url_path.startswith(prefix)]
        return rules[max(matches, key=len)] if matches else None

    def stream(self, status, headers, total, chunks, chunked=False):
        """Sends the head, then the chunks (bytes) until total bytes went out
        or the client closed; logs the request before, how far it got after.
        Chunked, each piece goes as one chunk of the transfer coding and
        nothing tells the length."""
        stream = self.server.state.next_stream()
        self.log_request_entry(status, stream=stream)
        self.send_response(status)
        for name, value in headers.items():
            self.send_header(name, value)
        if chunked:
            self.send_header("Transfer-Encoding", "chunked")
        else:
            self.send_header("Content-Length", str(total))
        self.end_headers()
        sent = 0
        cut = False
        try:
            self.wfile.flush()
            for chunk in chunks:
                chunk = chunk[:total - sent]
                if not chunk:
                    break
                if chunked:
                    self.wfile.write(b"%x\r\n" % len(chunk) + chunk + b"\r\n")
                else:
                    self.wfile.write(chunk)
                sent += len(chunk)
                if sent >= total:
                    break
            if chunked:
                self.wfile.write(b"0\r\n\r\n")
        except (BrokenPipeError, ConnectionResetError, OSError):
            cut = True
            self.close_connection = True
        self.server.state.log({"outcome": stream, "sent": sent, "cut": cut})

    def hostile(self, rule):
        mode = rule.get("mode")
        status = 207 if self.command == "PROPFIND" else 200
        xml_type = {"Content-Type": 'application/xml; charset="utf-8"'}
        if mode == "huge":
            total = int(rule.get("bytes", 1 << 30))
            head = b'<?xml version="1.0" encoding="utf-8"?>\n<D:multistatus xmlns:D="DAV:">'
            filler = b"<D:response><D:href>/x</D:href></D:response>" * 1400
            rate = float(rule.get("rate", 0))
            pause = len(filler) / rate if rate > 0 else 0

            def chunks():
                yield head
                while True:
                    yield filler
                    if pause:
                        time.sleep(pause)
            return self.stream(status, xml_type, total, chunks(), bool(rule.get("chunked", False)))
        if mode == "trickle":
            total = int(rule.get("bytes", 1000))
            interval = float(rule.get("interval", 1.0))
            piece = b"x" * max(1, int(rule.get("chunk", 1)))

            def chunks():
                while True:
                    yield piece
                    time.sleep(interval)
            return self.stream(status, {}, total, chunks())
        if mode == "gzip":
            unpacked = int(rule.get("bytes", 64 << 20))
            packer = zlib.compressobj(9, zlib.DEFLATED, 31)
            zeros = bytes(1 << 20)
            parts = []
            for _ in range(unpacked >> 20):
                parts.append(packer.compress(zeros))
            parts.append(packer.compress(bytes(unpacked & ((1 << 20) - 1))))
            parts.append(packer.flush())
            return self.answer(status, b"".join(parts), {"Content-Encoding": "gzip"})
        if mode == "utf16":
            text = ('<?xml version="1.0" encoding="UTF-16"?>\n'
                    '<!DOCTYPE D:multistatus [<!ENTITY e "entity">]>\n'
                    '<D:multistatus xmlns:D="DAV:"><D:response><D:href>/S/log/0L/</D:href></D:response>'
                    '<D:response><D:href>/S/log/0L/&e;</D:href></D:response></D:multistatus>\n')
            return self.answer(status, text.encode("utf-16"),
                               {"Content-Type": 'application/xml; charset="utf-16"'})
        if mode == "status":
            return self.answer(int(rule.get("status", 500)), headers=rule.get("headers") or {})
        return self.answer(500)

    def dispatch(self):
        state = self.server.state
        self.url_path = urllib.parse.unquote(urllib.parse.urlsplit(self.path).path)
        self.request_body = self.body()
        if self.url_path.startswith(CONTROL_PREFIX):
            return self.control(self.url_path[len(CONTROL_PREFIX):])
        status = state.take_fault(self.command, self.url_path)
        if status is not None:
            return self.answer(status)
        rule = self.hostile_rule()
        if rule is not None:
            return self.hostile(rule)
        location = state.knobs["redirects"].get(self.url_path)
        if location:
            return self.answer(302, headers={"Location": location})
        handler = getattr(self, "dav_" + self.command, None)
        if handler is None:
            return self.answer(405)
        local = state.local(self.url_path)
        if local is None:
            return self.answer(403)
        return handler(local)

    do_OPTIONS = do_GET = do_HEAD = do_PUT = do_DELETE = do_MKCOL = do_PROPFIND = do_MOVE = do_LOCK = do_UNLOCK = \
        do_POST = dispatch

    def control(self, what):
        state = self.server.state
        if self.command != "POST":
            return self.answer(405)
        try:
            payload = json.loads(self.request_body or b"{}")
        except ValueError:
            return self.answer(400)
        with state.mutex:
            if what == "config":
                unknown = [k for k in payload if k not in DEFAULTS]
                if unknown:
                    return self.answer(400, json.dumps({"unknown": unknown}).encode())
                state.knobs.update(payload)
            elif what == "fault":
                state.faults.append({"status": int(payload["status"]), "count": int(payload.get("count", 1)),
                                     "method": payload.get("method"), "path": payload.get("path")})
            elif what == "reset":
                state.reset()
            else:
                return self.answer(404)
        return self.answer(200, b"{}", {"Content-Type": "application/json"})

    def token_sent(self, lock):
        return lock is not None and lock[0] in (self.headers.get("If") or "")

    def refused_by_lock(self, path):
        lock = self.server.state.guarding_lock(path)
        return lock is not None and not self.token_sent(lock)

    # ---- methods ----

    def dav_OPTIONS(self, local):
        self.answer(200, headers={"DAV": "1,2", "Allow": "OPTIONS, GET, HEAD, PUT, DELETE, MKCOL, PROPFIND, MOVE, "
                                                       "LOCK, UNLOCK"})

    def dav_GET(self, local):
        if not os.path.isfile(local):
            return self.answer(404)
        with open(local, "rb") as f:
            data = f.read()
        wanted = self.headers.get("Range")
        if wanted and wanted.startswith("bytes=") and not self.server.state.knobs["ignore_range"]:
            first, _, last = wanted[6:].partition("-")
            try:
                first = int(first)
                last = min(int(last) if last else len(data) - 1, len(data) - 1)
            except ValueError:
                return self.answer(416)
            if first >= len(data) or first > last:
                return self.answer(416, headers={"Content-Range": "bytes */%d" % len(data)})
            size = "*" if self.server.state.knobs["range_size_unknown"] else str(len(data))
            return self.answer(206, data[first:last + 1], {"Content-Range": "bytes %d-%d/%s" % (first, last, size)})
        self.answer(200, data)

    def dav_HEAD(self, local):
        if not os.path.exists(local):
            return self.answer(404)
        size = os.path.getsize(local) if os.path.isfile(local) else 0
        if self.server.state.knobs["head_no_length"]:
            return self.answer(200, length=False, headers={"Connection": "close"})
        self.answer(200, headers={"Content-Length": str(size)}, length=False)

    def dav_PUT(self, local):
        state = self.server.state
        if os.path.isdir(local):
            return self.answer(405)
        if not os.path.isdir(os.path.dirname(local)):
            return self.answer(409)
        with state.mutex:
            if self.refused_by_lock(self.url_path):
                refused = True
            else:
                refused = False
                existed = os.path.exists(local)
                with open(local, "wb") as f:
                    f.write(self.request_body)
                state.deleted.pop(self.url_path, None)
        if refused:
            return self.answer(423)
        self.answer(204 if existed else (200 if state.knobs["put_new_200"] else 201))

    def dav_DELETE(self, local):
        state = self.server.state
        with state.mutex:
            if not os.path.lexists(local):
                status = 404
            elif self.refused_by_lock(self.url_path):
                status = 423
            else:
                if os.path.isdir(local):
                    shutil.rmtree(local)
                else:
                    os.remove(local)
                    state.deleted[self.url_path] = time.monotonic()
                status = 204
        self.answer(status)

    def dav_MKCOL(self, local):
        if self.request_body:
            return self.answer(415)
        if os.path.exists(local):
            return self.answer(405)
        if not os.path.isdir(os.path.dirname(local.rstrip("/"))):
            return self.answer(409)
        try:
            os.mkdir(local)
        except FileExistsError:
            return self.answer(405)
        self.answer(201)

    def entry(self, href, local):
        is_dir = os.path.isdir(local)
        knobs = self.server.state.knobs
        props = "<D:resourcetype>%s</D:resourcetype>" % ("<D:collection/>" if is_dir else "")
        if os.path.exists(local):
            stat = os.stat(local)
            if not is_dir:
                props += "<D:getcontentlength>%d</D:getcontentlength>" % stat.st_size
            if not is_dir or knobs["folder_times"]:
                props += "<D:getlastmodified>%s</D:getlastmodified>" % email.utils.formatdate(stat.st_mtime,
                                                                                             usegmt=True)
        if knobs["href_cut"]:
            href = href.split(knobs["href_cut"])[0]
        quoted = urllib.parse.quote(href, safe="/" + knobs["href_raw"])
        return ("<D:response><D:href>%s</D:href><D:propstat><D:prop>%s</D:prop>"
                "<D:status>HTTP/1.1 200 OK</D:status></D:propstat></D:response>" % (escape(quoted), props))

    def dav_PROPFIND(self, local):
        state = self.server.state
        depth = self.headers.get("Depth", "infinity")
        with state.mutex:
            exists = os.path.exists(local)
            ghost = not exists and state.still_listed(self.url_path)
            if not exists and not ghost:
                if not state.knobs["missing_207"]:
                    status, body = 404, ""
                else:
                    status, body = 207, ""
            else:
                body = self.entry(self.url_path, local)
                if exists and os.path.isdir(local) and depth != "0":
                    base = folder_path(self.url_path)
                    for name in sorted(os.listdir(local)):
                        child = os.path.join(local, name)
                        body += self.entry(base + name + ("/" if os.path.isdir(child) else ""), child)
                    for path in sorted(state.deleted):
                        if path.startswith(base) and "/" not in path[len(base):] and state.still_listed(path) \
                                and not os.path.exists(state.local(path)):
                            body += self.entry(path, state.local(path))
                status = 207
        xml = '<?xml version="1.0" encoding="utf-8"?>\n<D:multistatus xmlns:D="DAV:">%s</D:multistatus>\n' % body
        if status == 404:
            return self.answer(404)
        self.answer(207, xml.encode(), {"Content-Type": 'application/xml; charset="utf-8"'})

    def dav_MOVE(self, local):
        state = self.server.state
        destination = self.headers.get("Destination")
        if not destination:
            return self.answer(400)
        target_path = urllib.parse.unquote(urllib.parse.urlsplit(destination).path)
        target = state.local(target_path)
        if target is None:
            return self.answer(403)
        overwrite = (self.headers.get("Overwrite") or "T").upper() != "F"
        with state.mutex:
            if not os.path.exists(local):
                return self.answer(404)
            if self.refused_by_lock(self.url_path) or self.refused_by_lock(target_path):
                return self.answer(424)
            if not os.path.isdir(os.path.dirname(target.rstrip("/"))):
                return self.answer(409)
            existed = os.path.exists(target)
            if existed and not overwrite and not state.knobs["move_ignores_overwrite"]:
                return self.answer(412)
        # The check is done; without a lock another MOVE may land in between.
        pause = float(state.knobs["move_pause"])
        if pause > 0:
            time.sleep(pause)
        with state.mutex:
            if not os.path.exists(local):
                return self.answer(404)
            if os.path.isdir(target) and not os.path.isdir(local):
                shutil.rmtree(target)
            os.replace(local, target)
            state.deleted.pop(target_path, None)
        self.answer(204 if existed else 201)

    def dav_LOCK(self, local):
        state = self.server.state
        if state.knobs["lock_405"]:
            return self.answer(405)
        seconds = 60
        timeout = self.headers.get("Timeout", "")
        if timeout.startswith("Second-"):
            try:
                seconds = max(1, min(3600, int(timeout[7:])))
            except ValueError:
                pass
        with state.mutex:
            held = state.lock_of(self.url_path)
            if held and not self.token_sent(held):
                return self.answer(423)
            token = held[0] if held else "opaquelocktoken:" + str(uuid.uuid4())
            state.locks[self.url_path] = (token, time.monotonic() + seconds)
        xml = ('<?xml version="1.0" encoding="utf-8"?>\n<D:prop xmlns:D="DAV:"><D:lockdiscovery><D:activelock>'
               "<D:locktype><D:write/></D:locktype><D:lockscope><D:exclusive/></D:lockscope><D:depth>0</D:depth>"
               "<D:timeout>Second-%d</D:timeout><D:locktoken><D:href>%s</D:href></D:locktoken>"
               "</D:activelock></D:lockdiscovery></D:prop>\n" % (seconds, token))
        self.answer(200, xml.encode(), {"Lock-Token": "<%s>" % token,
                                        "Content-Type": 'application/xml; charset="utf-8"'})

    def dav_UNLOCK(self, local):
        state = self.server.state
        token = (self.headers.get("Lock-Token") or "").strip("<> ")
        with state.mutex:
            held = state.lock_of(self.url_path)
            if not held or held[0] != token:
                status = 409
            else:
                del state.locks[self.url_path]
                status = 204
        self.answer(status)


def main():
    parser = argparse.ArgumentParser(description="WebDAV stand-in for tests, on 127.0.0.1.")
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--state", required=True)
    args = parser.parse_args()

    server = ThreadingHTTPServer(("127.0.0.1", args.port), Handler)
    server.daemon_threads = True
    server.state = State(args.state)

    def stop(*_):
        threading.Thread(target=server.shutdown, daemon=True).start()

    signal.signal(signal.SIGTERM, stop)
    signal.signal(signal.SIGINT, stop)

    # A test program that dies without stopping us leaves no server behind.
    parent = os.getppid()

    def watch_parent():
        while os.getppid() == parent:
            time.sleep(1)
        stop()

    threading.Thread(target=watch_parent, daemon=True).start()
    print("READY %d" % server.server_address[1], flush=True)
    server.serve_forever()
    server.server_close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
