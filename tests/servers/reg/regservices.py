"""The operator's services beside the registration server: the ping, the
update document, the support-log upload and the redirector's web pages.

docs/protocols/registration-service.md ("Operator services") defines them.
Uploads are stored under a counter in the state folder; no request names a
file. The web pages are static HTML without scripts.
"""

import hashlib
import html
import io
import json
import os
import re
import urllib.parse
import zipfile

import regformats as fmt
from regformats import el

PING_PATH = "/ping.xml"
UPDATE_PATH = "/vxas/kl2as/upd/update.xml"
UPLOAD_PATH = "/upload.php"
REDIRECTOR_PATH = "/redirector.php"
LOGIN_PAGES = ("login", "register", "lostpassword")
STATIC_PAGES = {"providerinfo": "Provider information", "privacy": "Privacy", "help": "Help"}
PROFILE_FIELDS = ("name", "email", "telephone", "mobile", "notes")


_reply = fmt.Reply


class ServicesMixin:
    def serve_operator(self, req):
        if req.path == PING_PATH:
            return self.ping(req)
        if req.path == UPDATE_PATH:
            if req.method not in ("GET", "HEAD"):
                return _reply(405, b"", "text/plain")
            return self.update_document(req)
        if req.path == UPLOAD_PATH:
            return self.upload(req)
        if req.path == REDIRECTOR_PATH:
            if req.method not in ("GET", "HEAD", "POST"):
                return _reply(405, b"", "text/plain")
            return self.redirector(req)
        return _reply(404, b"", "text/plain")

    # ---- ping ----------------------------------------------------------------------

    def ping(self, req):
        if req.method == "POST":
            try:
                env = fmt.Envelope(req.body)
            except fmt.EnvelopeError:
                return _reply(200, fmt.exception_document(-30003, 0, "the ping is a plain envelope"))
            req.log["command"] = env.command
        elif req.method not in ("GET", "HEAD"):
            return _reply(405, b"", "text/plain")
        return _reply(200, fmt.document([el("intresult", int(self.config("ping")))]))

    # ---- update document -------------------------------------------------------------

    def update_document(self, req):
        req.log["update"] = {name: req.query_item(name) for name in ("uv", "ul", "uo", "ud", "dev")
                             if req.query_item(name) is not None}
        update = self.config("update")
        if not update:
            return _reply(404, b"", "text/plain")
        return _reply(200, fmt.document([el("number", update.get("number", "")), el("url", update.get("url", "")),
                                         el("update", update.get("update", ""))]))

    # ---- support-log upload ------------------------------------------------------------

    def upload(self, req):
        if req.method != "POST":
            return _reply(405, b"", "text/plain")
        match = re.match(r'^\s*multipart/form-data\s*;\s*boundary="?([^";]+)"?', req.header("Content-Type") or "",
                         re.IGNORECASE)
        if not match:
            return _reply(400, b"not a multipart form", "text/plain")
        parts = parse_multipart(req.body, match.group(1).encode("latin-1"))
        if parts is None:
            return _reply(400, b"the multipart form does not parse", "text/plain")
        fields = []
        file_part = None
        for name, filename, content_type, content in parts:
            if filename is not None:
                if name == "fileUpload_1" and file_part is None:
                    file_part = (filename, content_type, content)
                continue
            fields.append([name, content.decode("utf-8", "replace")])
        req.log["fields"] = [[name, len(value)] for name, value in fields]
        req.log["closed"] = req.body.endswith(b"--" + match.group(1).encode("latin-1") + b"--")
        entries = []
        size = 0
        filename = ""
        cur = self.db.execute("INSERT INTO uploads (fields, filename, size, entries, time) VALUES (?, '', 0, '[]', ?)",
                              (json.dumps(fields), self.now()))
        number = cur.lastrowid
        if file_part is not None:
            filename, _, content = file_part
            size = len(content)
            path = os.path.join(self.dir, "uploads", "%d.bin" % number)
            fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
            with os.fdopen(fd, "wb") as f:
                f.write(content)
            try:
                with zipfile.ZipFile(io.BytesIO(content)) as archive:
                    entries = archive.namelist()
            except zipfile.BadZipFile:
                entries = None
            req.log["file"] = {"size": size, "sha256": hashlib.sha256(content).hexdigest()}
        self.db.execute("UPDATE uploads SET filename = ?, size = ?, entries = ? WHERE id = ?",
                        (filename, size, json.dumps(entries), number))
        return _reply(200, b"OK", "text/plain")

    # ---- redirector ------------------------------------------------------------------

    def redirector(self, req):
        page = req.query_item("page")
        form = {}
        if req.method == "POST":
            try:
                form = urllib.parse.parse_qs(req.body.decode("utf-8"), keep_blank_values=True)
            except UnicodeDecodeError:
                return _reply(400, b"", "text/plain")
            form = {k: v[0] for k, v in form.items()}
            req.log["form"] = [[k, len(v)] for k, v in form.items()]
            page = form.get("page", page)
        if req.query_item("p") == "recovery":
            return self.web_page("Recovery", [], "<p>Recover the account with its recovery code.</p>")
        if page in STATIC_PAGES:
            return self.web_page(STATIC_PAGES[page], [], "<p>%s</p>" % html.escape(STATIC_PAGES[page]))
        if page not in LOGIN_PAGES:
            return _reply(404, b"", "text/plain")
        hidden = [("kl_login_page", page), ("kl_registration_server", self.name),
                  ("kl_distributor_code", req.query_item("distr") or "")]
        if page != "login":
            return self.web_page(page.capitalize(), hidden, "<p>%s</p>" % html.escape(page))
        note = ""
        if req.method == "POST":
            account = self.web_login(form.get("username", ""), form.get("password", ""))
            if account is not None:
                token = self.rng.hex(16)
                cookie = self.rng.hex(16)
                self.db.execute("INSERT INTO tokens (token, account, cookie, time) VALUES (?, ?, ?, ?)",
                                (token, account["id"], cookie, self.now()))
                profile = json.loads(account["profile"] or "{}")
                hidden += [("kl_authentication_token", token), ("kl_authentication_cookie", cookie),
                           ("kl_user_secret", account["usersecret"]), ("kl_alt_user_secret", account["altusersecret"])]
                hidden += [("kl_profile_" + name, str(profile.get(name, ""))) for name in PROFILE_FIELDS]
                return self.web_page("Logged in", hidden, "<p>Logged in.</p>")
            note = '<p class="error">User name or password incorrect.</p>'
        action = html.escape(REDIRECTOR_PATH + ("?" + req.query_text if req.query_text else ""), quote=True)
        login_form = ('<form method="post" action="%s"><input type="hidden" name="page" value="login">'
                      '<input type="text" name="username" autofocus><input type="password" name="password">'
                      '<input type="submit" value="Login"></form>' % action)
        return self.web_page("Login", hidden, note + login_form)

    def web_login(self, name, password):
        account, _, _ = self.resolve_user(name.strip())
        if account is None or account["accountstate"] != "active" or not password:
            return None
        if account["password"] and password == account["password"]:
            return account
        if account["md5password"] == hashlib.md5(password.encode("utf-8")).hexdigest():
            return account
        return None

    @staticmethod
    def web_page(title, hidden, content):
        inputs = "".join('<input type="hidden" id="%s" name="%s" value="%s">'
                         % (name, name, html.escape(value, quote=True)) for name, value in hidden)
        page = ('<!DOCTYPE html><html><head><meta charset="utf-8"><title>%s</title></head><body><h1>%s</h1>%s%s'
                "</body></html>" % (html.escape(title), html.escape(title), inputs, content))
        return _reply(200, page.encode("utf-8"), "text/html; charset=utf-8")


def parse_multipart(body, boundary):
    """[(name, filename or None, content type, content)] of a multipart form, or None."""
    delimiter = b"--" + boundary
    if not body.startswith(delimiter):
        return None
    pieces = body.split(delimiter)
    out = []
    for piece in pieces[1:]:
        if piece.startswith(b"--"):
            break
        if not piece.startswith(b"\r\n"):
            return None
        head_end = piece.find(b"\r\n\r\n")
        if head_end < 0:
            return None
        headers = piece[2:head_end].decode("utf-8", "replace").split("\r\n")
        content = piece[head_end + 4:]
        if content.endswith(b"\r\n"):
            content = content[:-2]
        name = filename = None
        content_type = ""
        for header in headers:
            key, _, value = header.partition(":")
            if key.strip().lower() == "content-disposition":
                name_match = re.search(r'\bname="([^"]*)"', value)
                file_match = re.search(r'\bfilename="([^"]*)"', value)
                name = name_match.group(1) if name_match else None
                filename = file_match.group(1) if file_match else None
            elif key.strip().lower() == "content-type":
                content_type = value.strip()
        if name is None:
            return None
        out.append((name, filename, content_type, content))
    else:
        return None
    return out
