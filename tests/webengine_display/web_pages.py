#!/usr/bin/env python3
"""Pages for the program's web view, served on 127.0.0.1 by python's
http.server: hidden fields of a login page, a second page, a page that sets a
session cookie and a plain one. Prints "PORT <n>" once it listens and then
one line per request: "REQUEST <path> COOKIE=<the Cookie header or ->"."""

import http.server
import sys

PAGES = {
    "/fields": """<!DOCTYPE html><html><body><form>
<input type="hidden" id="kl_login_page" value="register">
<input type="hidden" id="kl_registration_server" value="regA">
<input type="hidden" id="kl_authentication_token" value="tok123">
<input type="hidden" value="without-id">
<input type="hidden" id="kl_without_value">
<input type="text" id="kl_user" value="visible">
<input id="kl_untyped" value="untyped">
<input type="hidden" id="kl_twice" value="first">
<input type="hidden" id="kl_twice" value="second">
</form><p>Login</p></body></html>""",
    "/second": """<!DOCTYPE html><html><body>
<input type="hidden" id="kl_next" value="step2"><p>Second</p></body></html>""",
    "/cookie": """<!DOCTYPE html><html><body><p>Session</p></body></html>""",
    "/plain": """<!DOCTYPE html><html><body><p>Plain</p></body></html>""",
}


class PageHandler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        path = self.path.split("?")[0]
        print("REQUEST %s COOKIE=%s" % (path, self.headers.get("Cookie", "-")), flush=True)
        body = PAGES.get(path)
        if body is None:
            self.send_response(404)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        data = body.encode("utf-8")
        self.send_response(200)
        self.send_header("Content-Type", "text/html; charset=utf-8")
        self.send_header("Content-Length", str(len(data)))
        self.send_header("Cache-Control", "no-store")
        if path == "/cookie":
            self.send_header("Set-Cookie", "kl_session=kl-session-4711; Path=/; Max-Age=3600")
        self.end_headers()
        self.wfile.write(data)

    def log_message(self, format, *args):
        pass


def main():
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), PageHandler)
    print("PORT %d" % server.server_address[1], flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    return 0


if __name__ == "__main__":
    sys.exit(main())
