"""A client of one running program's local HTTP API, for the test scripts
that drive a real `keldarine webgui` from outside: the JSON requests under
/api/ with the login's session cookie, the files route's upload and
download paths, and the program's two event feeds (the "/sse" stream and
the WebSocket events), each read on a thread of its own into a list that
the waits look through.

Every wait has a time limit and names what it waited for when it runs out,
with the last events seen, so that a failed run says where it stood.
Only the standard library is used: the scripts run on Debian's python3."""
import base64
import http.client
import json
import os
import socket
import struct
import threading
import time
import urllib.parse


class Failure(Exception):
    """A check of a test script did not hold."""


class ApiError(Failure):
    """The program answered a request with its error object."""

    def __init__(self, name, status, reply):
        self.status = status
        self.reply = reply if isinstance(reply, dict) else {}
        self.code = self.reply.get("error")
        super().__init__("%s answered %d: %s" % (name, status, reply))


def check(condition, text):
    if not condition:
        raise Failure(text)


class ApiClient:
    """One session of the API of the program at `base` (http://host:port)."""

    def __init__(self, base, label="program"):
        parsed = urllib.parse.urlparse(base)
        self.base = base.rstrip("/")
        self.host, self.port = parsed.hostname, parsed.port
        self.label = label
        self.cookie = ""

    def request(self, method, path, body=None, headers=None, timeout=180):
        connection = http.client.HTTPConnection(self.host, self.port, timeout=timeout)
        sent = dict(headers or {})
        if self.cookie:
            sent["Cookie"] = self.cookie
        try:
            connection.request(method, path, body=body, headers=sent)
            reply = connection.getresponse()
            data = reply.read()
            return reply.status, reply.getheaders(), data
        finally:
            connection.close()

    def login(self, user, password):
        status, headers, body = self.request("POST", "/api/login",
                                             json.dumps({"username": user, "password": password}).encode(),
                                             {"Content-Type": "application/json"})
        reply = _json(body)
        if status != 200 or not isinstance(reply, dict) or reply.get("result") is False:
            raise ApiError("%s's login of %s" % (self.label, user), status, reply if reply is not None else body)
        cookie = next((v for k, v in headers if k.lower() == "set-cookie" and v.startswith("SessionID=")), "")
        self.cookie = cookie.split(";")[0]
        check(self.cookie, "%s's login of %s gave no session cookie" % (self.label, user))
        return reply

    def call(self, name, params=None, timeout=180):
        """POSTs a request with its parameters as a JSON object (a list for
        the requests that take one); the parsed reply, or ApiError."""
        status, _, body = self.request("POST", "/api/" + name, json.dumps(params if params is not None else {}).encode(),
                                       {"Content-Type": "application/json"}, timeout)
        reply = _json(body)
        if status != 200 or reply is None or (isinstance(reply, dict) and reply.get("result") is False):
            raise ApiError("%s's %s" % (self.label, name), status, reply if reply is not None else body)
        return reply

    @staticmethod
    def files_path(space_id, path, file_id=0, version_id=0, trashed=False):
        prefix = ("/trash" if trashed else "") + ("/id/%d" % file_id if file_id else "") + \
            ("/version/%d" % version_id if version_id else "")
        return "/files%s/%s/%s" % (prefix, space_id, urllib.parse.quote(path.lstrip("/")))

    def upload(self, space_id, path, data):
        status, _, body = self.request("PUT", self.files_path(space_id, path), data,
                                       {"Content-Type": "application/octet-stream"})
        if status != 200:
            raise ApiError("%s's upload of %s" % (self.label, path), status, _json(body) or body)
        return _json(body)

    def download(self, space_id, path, timeout=180, **key):
        status, _, body = self.request("GET", self.files_path(space_id, path, **key), timeout=timeout)
        if status != 200:
            raise ApiError("%s's download of %s" % (self.label, path), status, _json(body) or body)
        return body

    def events(self):
        """The "/sse" stream of the file and Space changes, read from now on."""
        return EventStream(self, "all")

    def websocket(self):
        """The WebSocket events (invitations, activities, members)."""
        info = self.call("getLoginInformation")
        port = int(str(info["websocketUrl"]).lstrip(":"))
        return WebSocketEvents(self, port)


def report_waits(callback):
    """Has callback(what, seconds) called after each wait of an event feed
    that was met: where a run's time goes."""
    _Feed.waited = callback


def _json(body):
    try:
        return json.loads(body.decode("utf-8")) if body else None
    except (UnicodeDecodeError, ValueError):
        return None


class _Feed:
    """Events read on a thread, kept in arrival order; waits look at the
    ones that came after a mark."""

    # Called as waited(what, seconds) after each wait that was met, when set:
    # where a run's time goes.
    waited = None

    def __init__(self, label):
        self.label = label
        self.events = []
        self.error = None
        self.closed = False
        self._condition = threading.Condition()
        self._thread = threading.Thread(target=self._run, daemon=True)

    def _add(self, event):
        with self._condition:
            self.events.append(event)
            self._condition.notify_all()

    def _end(self, error=None):
        with self._condition:
            self.closed = True
            self.error = error
            self._condition.notify_all()

    def _run(self):
        try:
            self._read()
            self._end("the stream ended")
        except Exception as error:  # noqa: BLE001 - any end of the reader is reported to the waiter
            self._end("%s: %s" % (type(error).__name__, error))

    def _report(self, what, started):
        if _Feed.waited:
            _Feed.waited("%s: %s" % (self.label, what), time.monotonic() - started)

    def mark(self):
        """A position: wait_for(..., since=mark) looks only at later events."""
        with self._condition:
            return len(self.events)

    def wait_for(self, matches, what, timeout=60, since=0):
        """The first event after `since` for which matches(event) holds."""
        started = time.monotonic()
        deadline = started + timeout
        seen = since
        with self._condition:
            while True:
                for event in self.events[seen:]:
                    if matches(event):
                        self._report(what, started)
                        return event
                seen = len(self.events)
                left = deadline - time.monotonic()
                if self.closed or left <= 0:
                    break
                self._condition.wait(left)
        raise Failure("%s: no %s within %d s (%s; last events: %s)" % (
            self.label, what, timeout, self.error or "stream open",
            [e.get("event") for e in self.events[-12:]]))

    def wait_until(self, condition, what, timeout=60, recheck=2.0):
        """Waits until condition() gives a true value, asking again after
        each event, and at least every `recheck` seconds for the states that
        no event announces. An error answer on the way counts as "not yet"
        (a Space that is still being joined answers some requests so)."""
        started = time.monotonic()
        deadline = started + timeout
        refused = None
        while True:
            try:
                last = condition()
            except ApiError as error:
                last, refused = None, error
            if last:
                self._report(what, started)
                return last
            left = deadline - time.monotonic()
            if left <= 0:
                raise Failure("%s: not %s within %d s%s" % (self.label, what, timeout,
                                                            "; last refusal: %s" % refused if refused else ""))
            with self._condition:
                count = len(self.events)
                self._condition.wait_for(lambda: len(self.events) > count or self.closed, min(recheck, left))


class EventStream(_Feed):
    """GET /sse?events=<group>, read as `curl -N` reads it."""

    def __init__(self, client, group):
        super().__init__("%s's /sse" % client.label)
        self._connection = http.client.HTTPConnection(client.host, client.port, timeout=None)
        self._connection.request("GET", "/sse?events=" + urllib.parse.quote(group),
                                 headers={"Cookie": client.cookie, "Accept": "text/event-stream"})
        self._reply = self._connection.getresponse()
        check(self._reply.status == 200, "%s answered %d" % (self.label, self._reply.status))
        self._thread.start()

    def _read(self):
        while True:
            line = self._reply.fp.readline()
            if not line:
                return
            if line.startswith(b"data: "):
                self._add(json.loads(line[6:].decode("utf-8")))

    def close(self):
        # A second close finds the connection without its socket.
        sock = self._connection.sock
        if sock is not None:
            try:
                sock.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
        self._connection.close()


class WebSocketEvents(_Feed):
    """The program's WebSocket event server: a client that only reads text
    messages ({"event", "data"}), as the web GUI does."""

    def __init__(self, client, port):
        super().__init__("%s's WebSocket" % client.label)
        self._socket = socket.create_connection((client.host, port), timeout=30)
        key = base64.b64encode(os.urandom(16)).decode()
        self._socket.sendall(("GET / HTTP/1.1\r\nHost: %s:%d\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                              "Sec-WebSocket-Key: %s\r\nSec-WebSocket-Version: 13\r\nCookie: %s\r\n\r\n"
                              % (client.host, port, key, client.cookie)).encode())
        self._buffer = b""
        while b"\r\n\r\n" not in self._buffer:
            chunk = self._socket.recv(4096)
            check(chunk, "%s closed during the handshake" % self.label)
            self._buffer += chunk
        head, self._buffer = self._buffer.split(b"\r\n\r\n", 1)
        check(head.startswith(b"HTTP/1.1 101"), "%s refused the handshake: %r" % (self.label, head[:200]))
        self._socket.settimeout(None)
        self._thread.start()

    def _take(self, count):
        while len(self._buffer) < count:
            chunk = self._socket.recv(65536)
            if not chunk:
                raise EOFError("closed by the program")
            self._buffer += chunk
        taken, self._buffer = self._buffer[:count], self._buffer[count:]
        return taken

    def _read(self):
        message = b""
        while True:
            first, second = self._take(2)
            length = second & 0x7F
            if length == 126:
                length = struct.unpack("!H", self._take(2))[0]
            elif length == 127:
                length = struct.unpack("!Q", self._take(8))[0]
            mask = self._take(4) if second & 0x80 else None
            payload = self._take(length)
            if mask:
                payload = bytes(b ^ mask[i % 4] for i, b in enumerate(payload))
            opcode = first & 0x0F
            if opcode == 8:
                raise EOFError("closed by the program: %r" % payload[2:])
            if opcode in (0, 1):
                message += payload
                if first & 0x80:
                    self._add(json.loads(message.decode("utf-8")))
                    message = b""

    def close(self):
        try:
            self._socket.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        self._socket.close()
