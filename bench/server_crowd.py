#!/usr/bin/env python3
"""A crowd of clients that never read, for bench_server_crowd.

    server_crowd.py API_PORT WS_PORT COOKIE STREAMS WEBSOCKETS IDLE SLOW

opens STREAMS "/sse" streams and WEBSOCKETS WebSockets with the session
cookie, none of which ever reads what it is sent, IDLE connections that send
nothing and SLOW connections that send a request head one byte a second.
Every socket has a small receive buffer, so what is left unread backs up into
the server. Prints "open <sockets>" once all are connected, then keeps them
until a line arrives on stdin (or stdin closes) and prints "closed".
"""

import os
import resource
import select
import socket
import sys
import time


def connect(port, first=b""):
    s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
    s.settimeout(30)
    s.connect(("127.0.0.1", port))
    if first:
        s.sendall(first)
    s.setblocking(False)
    return s


def main():
    api, ws, cookie = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3].encode()
    streams, websockets, idle, slow = (int(a) for a in sys.argv[4:8])
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))

    sockets = []
    for _ in range(streams):
        sockets.append(connect(api, b"GET /sse HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nCookie: %s\r\n\r\n" % (api, cookie)))
    for _ in range(websockets):
        sockets.append(connect(ws, b"GET / HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nUpgrade: websocket\r\n"
                                   b"Connection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                                   b"Sec-WebSocket-Version: 13\r\nCookie: %s\r\n\r\n" % (ws, cookie)))
    for _ in range(idle):
        sockets.append(connect(api))
    head = b"GET /api/about HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nX-Slow: " % api + b"a" * 4096
    slowOnes = []
    for _ in range(slow):
        s = connect(api)
        sockets.append(s)
        slowOnes.append(s)
    print("open %d" % len(sockets), flush=True)

    sent = 0
    while True:
        ready, _, _ = select.select([sys.stdin], [], [], 1.0)
        if ready:
            break
        for s in slowOnes:
            try:
                s.send(head[sent % len(head):sent % len(head) + 1])
            except OSError:
                pass
        sent += 1
    for s in sockets:
        s.close()
    print("closed", flush=True)


if __name__ == "__main__":
    main()
