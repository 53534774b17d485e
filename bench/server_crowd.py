#!/usr/bin/env python3
"""A crowd of clients that never read, for bench_server_crowd.

    server_crowd.py API_PORT WS_PORT COOKIE STREAMS WEBSOCKETS IDLE SLOW [READERS]

opens STREAMS "/sse" streams and WEBSOCKETS WebSockets with the session
cookie, none of which ever reads what it is sent, IDLE connections that send
nothing and SLOW connections that send a request head one byte a second.
Every socket has a small receive buffer, so what is left unread backs up into
the server. With READERS 1 it also opens one "/sse" stream and one WebSocket
that read everything, as the web GUI's own page does. Prints "open <sockets>"
once all are connected, then keeps them until a line arrives on stdin (or
stdin closes); the readers then read on until nothing has come for three
seconds, and it prints "read <ws> <sse> <same>": the "FileEntryChanged"
events each reader got, and whether both got the same files in the same
order. Last it prints "closed".
"""

import re
import resource
import select
import socket
import sys
import time

FILE_EVENT = re.compile(rb'"event" : "FileEntryChanged"')
# A WebSocket names the file "id", a stream "fileId".
FILE_ID = re.compile(rb'"(?:id|fileId)" : (\d+)')
FILE_NAME = re.compile(rb'"name" : "([^"]*)"')


def connect(port, first=b"", buffer=4096):
    s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    if buffer:
        s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, buffer)
    s.settimeout(30)
    s.connect(("127.0.0.1", port))
    if first:
        s.sendall(first)
    s.setblocking(False)
    return s


class Reader:
    """A client that reads all it is sent and keeps the file events."""

    def __init__(self, sock, websocket):
        self.sock = sock
        self.websocket = websocket
        self.buffer = b""
        self.head = False
        self.files = []

    def take(self, message):
        if FILE_EVENT.search(message):
            ident = FILE_ID.search(message)
            name = FILE_NAME.search(message)
            self.files.append((ident.group(1) if ident else b"", name.group(1) if name else b""))

    def read(self):
        try:
            data = self.sock.recv(1 << 20)
        except BlockingIOError:
            return True
        except OSError:
            return False
        if not data:
            return False
        self.buffer += data
        if not self.head:
            end = self.buffer.find(b"\r\n\r\n")
            if end < 0:
                return True
            self.buffer = self.buffer[end + 4:]
            self.head = True
        if self.websocket:
            self.frames()
        else:
            self.lines()
        return True

    def frames(self):
        # The server's frames are never masked; its messages are one frame.
        # Read by an offset, the rest kept once: slicing the buffer after
        # each frame would copy it over and over.
        buffer, at = self.buffer, 0
        while len(buffer) - at >= 2:
            length = buffer[at + 1] & 0x7F
            start = at + 2
            if length == 126:
                if len(buffer) - at < 4:
                    break
                length = int.from_bytes(buffer[at + 2:at + 4], "big")
                start = at + 4
            elif length == 127:
                if len(buffer) - at < 10:
                    break
                length = int.from_bytes(buffer[at + 2:at + 10], "big")
                start = at + 10
            if len(buffer) < start + length:
                break
            if buffer[at] & 0x0F == 1:
                self.take(buffer[start:start + length])
            at = start + length
        self.buffer = buffer[at:]

    def lines(self):
        # Chunked: the chunk sizes stand on lines of their own.
        lines = self.buffer.split(b"\n")
        self.buffer = lines.pop()
        for line in lines:
            if line.startswith(b"data: "):
                self.take(line)


def readable(files, timeout):
    """The files of the list that can be read within the time-out (seconds);
    poll(), since the crowd's descriptors pass select()'s limit."""
    poller = select.poll()
    for f in files:
        poller.register(f, select.POLLIN | select.POLLHUP | select.POLLERR)
    ready = {fd for fd, _ in poller.poll(timeout * 1000.0)}
    return [f for f in files if f.fileno() in ready]


def main():
    api, ws, cookie = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3].encode()
    streams, websockets, idle, slow = (int(a) for a in sys.argv[4:8])
    readers = int(sys.argv[8]) if len(sys.argv) > 8 else 0
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))

    streamHead = b"GET /sse HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nCookie: %s\r\n\r\n" % (api, cookie)
    webSocketHead = (b"GET / HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nUpgrade: websocket\r\n"
                     b"Connection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                     b"Sec-WebSocket-Version: 13\r\nCookie: %s\r\n\r\n" % (ws, cookie))
    sockets = []
    for _ in range(streams):
        sockets.append(connect(api, streamHead))
    for _ in range(websockets):
        sockets.append(connect(ws, webSocketHead))
    for _ in range(idle):
        sockets.append(connect(api))
    head = b"GET /api/about HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nX-Slow: " % api + b"a" * 4096
    slowOnes = []
    for _ in range(slow):
        s = connect(api)
        sockets.append(s)
        slowOnes.append(s)
    reading = []
    if readers:
        reading = [Reader(connect(ws, webSocketHead, 0), True), Reader(connect(api, streamHead, 0), False)]
    print("open %d" % (len(sockets) + len(reading)), flush=True)

    sent = 0
    nextByte = time.monotonic() + 1.0
    live = list(reading)
    while True:
        wait = max(0.0, nextByte - time.monotonic())
        ready = readable([sys.stdin] + [r.sock for r in live], wait)
        if sys.stdin in ready:
            break
        live = [r for r in live if r.sock not in ready or r.read()]
        if time.monotonic() >= nextByte:
            for s in slowOnes:
                try:
                    s.send(head[sent % len(head):sent % len(head) + 1])
                except OSError:
                    pass
            sent += 1
            nextByte = time.monotonic() + 1.0
    for s in sockets:
        s.close()
    if reading:
        while live:
            ready = readable([r.sock for r in live], 3.0)
            if not ready:
                break
            live = [r for r in live if r.sock not in ready or r.read()]
        ws_files, sse_files = reading[0].files, reading[1].files
        print("read %d %d %s" % (len(ws_files), len(sse_files), "yes" if ws_files == sse_files else "no"),
              flush=True)
        for r in reading:
            r.sock.close()
    print("closed", flush=True)


if __name__ == "__main__":
    main()
