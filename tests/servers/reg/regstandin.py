#!/usr/bin/python3
"""A registration server and the operator's services on 127.0.0.1 for the client's tests.

  regstandin.py --port N [--tls-port M --cert FILE --key FILE] --state DIR
                --config FILE --name TestReg [--seed S] [--verbose]

Port 0 takes any free port. When both servers listen, the line
"READY <port> [<tls port>]" goes to standard output; SIGTERM or SIGINT stops
the stand-in, and so does the end of the process that started it. It speaks
the protocol of docs/protocols/registration-service.md: the server key and
the encrypted, authorised commands under "/vxas/kl2as/reg/", the ping, the
update document, the log upload and the redirector's web pages, and under
"/_standin/" a control interface for the tests. Rules set there inject faults.

The state lives in DIR: one SQLite file under one lock (it survives a
restart), requests.jsonl with one line per request, uploads under a counter,
and, for one run, the server's private keys. The shared constants (the key
store's pass phrase and integrity constant, the form-B code) come from the
config file, a JSON object keyed by the client's setting names. Secrets
never reach the log or requests.jsonl.
"""

import argparse
import base64
import fcntl
import json
import os
import re
import signal
import sqlite3
import ssl
import sys
import threading
import time
import urllib.parse
import http.server

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from loopbackserver import LoopbackServer  # noqa: E402
import regformats as fmt  # noqa: E402
from regcommands import COMMANDS, CommandsMixin, Refusal  # noqa: E402
from regservices import ServicesMixin  # noqa: E402

REG_PREFIX = "/vxas/kl2as/reg/"
SERVERKEY_PATH = REG_PREFIX + "serverkey.htm"
SERVICE_PATH = REG_PREFIX + "service.htm"
CONTROL_PREFIX = "/_standin/"
MAX_BODY = 16 * 1024 * 1024
MAX_UPLOAD = 64 * 1024 * 1024
DRAIN_LIMIT = 256 * 1024 * 1024    # a refused body up to this size is read before the 413
UPLOAD_PATH = "/upload.php"
NAME_RE = re.compile(r"^[A-Za-z0-9._-]{1,64}$")

# The exception of a request that is no envelope (the authorisation's are in regcommands).
E_INVALID = -30003

SCHEMA = """
CREATE TABLE IF NOT EXISTS config (key TEXT PRIMARY KEY, value TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS accounts (
  id INTEGER PRIMARY KEY AUTOINCREMENT, username TEXT NOT NULL UNIQUE COLLATE NOCASE,
  email TEXT NOT NULL DEFAULT '', emailsearchable INTEGER NOT NULL DEFAULT 1,
  md5password TEXT NOT NULL DEFAULT '', password TEXT NOT NULL DEFAULT '', tmppassword TEXT NOT NULL DEFAULT '',
  superpinhash TEXT NOT NULL DEFAULT '', superpinpackage TEXT NOT NULL DEFAULT '',
  recoverydata TEXT NOT NULL DEFAULT '', capability INTEGER NOT NULL DEFAULT 0,
  activated INTEGER NOT NULL DEFAULT 0, activationcode TEXT NOT NULL DEFAULT '', code TEXT NOT NULL,
  distributor TEXT NOT NULL DEFAULT '', language TEXT NOT NULL DEFAULT '', pubdatasecret TEXT NOT NULL,
  usersecret TEXT NOT NULL, altusersecret TEXT NOT NULL, pubmod INTEGER NOT NULL DEFAULT 0,
  pubuserdata TEXT NOT NULL DEFAULT '', pendingemail TEXT NOT NULL DEFAULT '',
  accountstate TEXT NOT NULL DEFAULT 'active', profile TEXT NOT NULL DEFAULT '{}', created INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS devices (
  id INTEGER PRIMARY KEY AUTOINCREMENT, account INTEGER NOT NULL, name TEXT NOT NULL DEFAULT '',
  shadowkey TEXT NOT NULL DEFAULT '', removed INTEGER NOT NULL DEFAULT 0, clienttype TEXT NOT NULL DEFAULT '',
  platform TEXT NOT NULL DEFAULT '', publickey BLOB, publickey2 BLOB, created INTEGER NOT NULL,
  hardwareid TEXT NOT NULL DEFAULT '');
CREATE TABLE IF NOT EXISTS messages (
  id INTEGER PRIMARY KEY AUTOINCREMENT, device INTEGER NOT NULL, kind TEXT NOT NULL, mtype TEXT NOT NULL,
  spacehash TEXT NOT NULL, senderdevice INTEGER NOT NULL, senderuser TEXT NOT NULL, senderserver TEXT NOT NULL,
  time INTEGER NOT NULL, data BLOB NOT NULL, deleted INTEGER NOT NULL DEFAULT 0);
CREATE TABLE IF NOT EXISTS forwards (
  id INTEGER PRIMARY KEY AUTOINCREMENT, email TEXT NOT NULL, username TEXT NOT NULL, origin INTEGER NOT NULL,
  senderuser TEXT NOT NULL, spacehash TEXT NOT NULL, data BLOB NOT NULL, time INTEGER NOT NULL,
  state TEXT NOT NULL DEFAULT 'waiting');
CREATE TABLE IF NOT EXISTS emails (
  id INTEGER PRIMARY KEY AUTOINCREMENT, kind TEXT NOT NULL, account INTEGER NOT NULL, address TEXT NOT NULL,
  fields TEXT NOT NULL, time INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS blobs (
  globalid TEXT PRIMARY KEY, account INTEGER NOT NULL, type TEXT NOT NULL, content TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS pubchanges (seq INTEGER PRIMARY KEY AUTOINCREMENT, account INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS userdata (
  account INTEGER NOT NULL, globalid TEXT NOT NULL, type TEXT NOT NULL, data BLOB NOT NULL,
  PRIMARY KEY (account, globalid, type));
CREATE TABLE IF NOT EXISTS parcels (
  account INTEGER NOT NULL, globalid TEXT NOT NULL, fields TEXT NOT NULL, seq INTEGER NOT NULL,
  PRIMARY KEY (account, globalid));
CREATE TABLE IF NOT EXISTS tokens (
  token TEXT PRIMARY KEY, account INTEGER NOT NULL, cookie TEXT NOT NULL, used INTEGER NOT NULL DEFAULT 0,
  time INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS foreign_codes (
  regserver TEXT NOT NULL, code TEXT NOT NULL, username TEXT NOT NULL, PRIMARY KEY (regserver, code));
CREATE TABLE IF NOT EXISTS uploads (
  id INTEGER PRIMARY KEY AUTOINCREMENT, fields TEXT NOT NULL, filename TEXT NOT NULL, size INTEGER NOT NULL,
  entries TEXT NOT NULL, time INTEGER NOT NULL);
"""

# What control may set for the replies to carry (docs: "Control").
CONFIG_DEFAULTS = {
    "version": "3.1.7",
    "minversion": "",
    "distributor": "",
    "clientsettings": "",
    "serverlist": None,             # None: the list of this server made from its own URLs
    "prelogin": None,               # {"servername", "url"}: prelogin answers -13
    "balance": {"servername": "", "url": ""},
    "depot": None,                  # {"depot_b64", "iscloud", "isdefault", "isgroup", "isaccount"}
    "media": {},                    # {"main"|"wizard": {"name", "file_b64", "html_b64", "md5"?, "md5html"?}}
    "update": None,                 # {"number", "url", "update"}
    "ping": 0,
    "servercap": 0,
    "updateavailable": 0,
    # What the getMessage reply carries for the poller beside the messages.
    "versionexpired": False,
    "wipeout": [],                  # device IDs ordered wiped out
    "minpollinterval": 0,           # seconds; 0: no minimum
    "loglevel": "",                 # empty: none ordered
    "seal": False,
    "auto_activate": False,
    "email_change_immediate": False,
    # A login from a device the account has under that name answers -7
    # ("device exists") with the device, as servers that keep devices do.
    "device_exists": False,
    # Devices an account may have that are not removed (0: any number): a
    # connect that would make one more answers -29, and getinfo of a device
    # beyond the limit (in ID order) the exception -29.
    "device_limit": 0,
    "clock": {"fixed": None, "offset": 0},
    "faults": [],
}


class Request:
    def __init__(self, method, target, headers, body, tls, port):
        self.method = method
        self.target = target
        path, _, query = target.partition("?")
        self.path = path
        self.query_text = query
        self.query = urllib.parse.parse_qs(query, keep_blank_values=True)
        self.headers = headers
        self.body = body
        self.tls = tls
        self.port = port
        self.log = {}                   # what requests.jsonl records beyond the basics

    def header(self, name):
        return self.headers.get(name.lower())

    def query_item(self, name):
        values = self.query.get(name)
        return values[0] if values else None


Reply = fmt.Reply


def json_reply(obj, status=200):
    return Reply(status, json.dumps(obj, sort_keys=True).encode("utf-8"), "application/json")


class BadControl(Exception):
    def __init__(self, message, status=400):
        super().__init__(message)
        self.reply = json_reply({"error": message}, status)


class StandIn(CommandsMixin, ServicesMixin):
    """The state and the protocol; the HTTP layer only carries bytes."""

    def __init__(self, state_dir, config, name, seed):
        self.dir = os.path.abspath(state_dir)
        self.name = name
        self.store_pass = config["dude-store-pass-phrase"].encode("utf-8")
        self.integrity = config["dude-integrity-constant"].encode("utf-8")
        self.form_b_code = config["reg-authorization-code"]
        self.rng = fmt.Random(seed)
        self.lock = threading.RLock()
        self.stopping = threading.Event()
        self.released = threading.Condition(self.lock)
        self.held = 0
        self.release_generation = 0
        self.ports = (0, 0)
        os.makedirs(os.path.join(self.dir, "uploads"), mode=0o700, exist_ok=True)
        db_path = os.path.join(self.dir, "state.sqlite")
        fd = os.open(db_path, os.O_RDWR | os.O_CREAT, 0o600)
        os.close(fd)
        os.chmod(db_path, 0o600)
        self.db = sqlite3.connect(db_path, check_same_thread=False, isolation_level=None)
        self.db.row_factory = sqlite3.Row
        self.db.executescript(SCHEMA)
        # A state folder of an older stand-in lacks the devices' hardware IDs.
        columns = [row["name"] for row in self.db.execute("PRAGMA table_info(devices)")]
        if "hardwareid" not in columns:
            self.db.execute("ALTER TABLE devices ADD COLUMN hardwareid TEXT NOT NULL DEFAULT ''")
        self.server_keys = {}           # key code -> private key
        self.key_files = []
        self.new_server_key()

    # ---- state ----------------------------------------------------------------

    def config(self, key):
        row = self.db.execute("SELECT value FROM config WHERE key = ?", (key,)).fetchone()
        return json.loads(row["value"]) if row else json.loads(json.dumps(CONFIG_DEFAULTS[key]))

    def set_config(self, key, value):
        self.db.execute("INSERT OR REPLACE INTO config (key, value) VALUES (?, ?)", (key, json.dumps(value)))

    def now(self):
        clock = self.config("clock")
        if clock.get("fixed") is not None:
            return int(clock["fixed"])
        return int(time.time()) + int(clock.get("offset") or 0)

    def new_server_key(self):
        """A new 3072-bit server key with the next key code; older ones still decrypt."""
        code = "%d#" % (len(self.server_keys) + 1)
        key = fmt.rsa_private_key(3072, self.rng)
        path = os.path.join(self.dir, "serverkey-%d.pem" % len(self.server_keys))
        fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
        with os.fdopen(fd, "wb") as f:
            f.write(key.private_bytes(fmt.serialization.Encoding.PEM, fmt.serialization.PrivateFormat.PKCS8,
                                      fmt.serialization.NoEncryption()))
        self.key_files.append(path)
        self.server_keys[code] = key
        self.current_key_code = code
        return code

    def server_key_block(self):
        key = self.server_keys[self.current_key_code]
        return fmt.public_key_block(key.public_key(), self.current_key_code.encode(),
                                    ("Registration server %s" % self.name).encode("utf-8"),
                                    ("The public key of the registration server %s" % self.name).encode("utf-8"),
                                    ("regserver::%s" % self.name).encode("utf-8"), self.store_pass)

    def remove_key_files(self):
        for path in self.key_files:
            try:
                os.remove(path)
            except FileNotFoundError:
                pass

    def base_url(self, req=None):
        tls = req.tls if req is not None else False
        port = self.ports[1] if tls else self.ports[0]
        return "%s://127.0.0.1:%d" % ("https" if tls else "http", port)

    def own_server_list(self, req=None):
        base = self.base_url(req)
        urls = {
            "reg-server-url": base + REG_PREFIX,
            "update-program-url": base + "/vxas/kl2as/upd/update.xml",
            "log-upload-url": base + UPLOAD_PATH,
            "redirector-url": base + "/redirector.php",
            "ping-url": base + "/ping.xml",
        }
        return fmt.server_list([(self.name, urls, self.config("version"))])

    # ---- requests -------------------------------------------------------------

    def handle(self, req):
        if req.path.startswith(CONTROL_PREFIX) or req.path == CONTROL_PREFIX.rstrip("/"):
            try:
                return self.control(req)
            except BadControl as bad:
                return bad.reply
        reply = None
        rule = None
        if req.path == SERVICE_PATH and req.method == "POST":
            reply, env = self.open_service_request(req)
        else:
            env = None
        with self.lock:
            rule = self.take_fault(req, env)
        if rule is not None:
            req.log["fault"] = rule["action"]
            if rule["action"] == "hold":
                self.hold()
            else:
                replaced = self.fault_reply(rule, req)
                if replaced is not None:
                    reply = replaced
        if reply is None:
            with self.lock:
                self.db.execute("BEGIN")
                try:
                    reply = self.serve(req, env)
                except BaseException:
                    self.db.execute("ROLLBACK")
                    raise
                self.db.execute("COMMIT")
        if rule is not None:
            self.fault_transform(rule, req, reply)
        self.log_request(req, reply)
        return reply

    def hold(self):
        """Waits until control releases held requests or the stand-in stops."""
        with self.lock:
            self.held += 1
            generation = self.release_generation
            try:
                while generation == self.release_generation and not self.stopping.is_set():
                    self.released.wait(0.2)
            finally:
                self.held -= 1

    def serve(self, req, env):
        if req.path == SERVERKEY_PATH:
            return self.serverkey(req)
        if req.path == SERVICE_PATH:
            if req.method != "POST":
                return Reply(405, b"", "text/plain")
            return self.service(req, env)
        return self.serve_operator(req)

    def serverkey(self, req):
        if req.method != "POST":
            return Reply(405, b"", "text/plain")
        try:
            env = fmt.Envelope(req.body)
        except fmt.EnvelopeError:
            return self.exception(E_INVALID, "the request is no envelope")
        if env.command is not None:
            return self.exception(E_INVALID, "the server key is asked for without a command")
        req.log["command"] = None
        return self.xml([fmt.el("publickey", self.server_key_block()), fmt.el("publickey2", "")])

    def open_service_request(self, req):
        """Decrypts and parses a service.htm request: (None, envelope) or (the refusal, None)."""
        body = req.body
        code = fmt.message_key_code(body)
        key = self.server_keys.get(code.decode("ascii", "replace")) if code else None
        if key is None:
            req.log["error"] = "no key for the message"
            return self.exception(E_INVALID, "the request is not encrypted for a key of this server"), None
        try:
            plain = fmt.message_decrypt(key, body, self.integrity)
        except fmt.FormatError as error:
            req.log["error"] = str(error)
            return self.exception(E_INVALID, "the request does not decrypt"), None
        try:
            env = fmt.Envelope(plain.split(b"\0", 1)[0])
        except fmt.EnvelopeError as error:
            req.log["error"] = str(error)
            return self.exception(E_INVALID, "the request is no envelope"), None
        req.log["command"] = env.command
        req.log["elements"] = env.element_lengths()
        return None, env

    def service(self, req, env):
        handler = COMMANDS.get(env.command or "")
        if handler is None:
            return self.exception(-30002, "unknown command")
        forms, function = handler
        self.db.execute("SAVEPOINT command")
        try:
            ctx = self.authorise(req, env, forms)
            parts = function(self, ctx)
        except Refusal as refusal:
            self.db.execute("ROLLBACK TO command")
            self.db.execute("RELEASE command")
            return self.exception(refusal.code, refusal.message)
        self.db.execute("RELEASE command")
        return self.xml(parts, ctx)

    def exception(self, primary, message=""):
        return Reply(200, fmt.exception_document(primary, 0, message))

    def xml(self, parts, ctx=None):
        body = fmt.document(parts)
        reply = Reply(200, body)
        if ctx is not None and self.config("seal"):
            key = ctx.seal_key()
            if key is not None:
                reply.body = fmt.message_encrypt(key.public_key, key.key_code.encode(), body, self.integrity)
        return reply

    def log_request(self, req, reply):
        plain = reply.plain
        result = {}
        if reply.content_type and "xml" in reply.content_type:
            for name in ("primarycode", "intresult", "status", "id"):
                match = re.search(rb"<" + name.encode() + rb">(-?[0-9]+)</", plain)
                if match:
                    result[name] = int(match.group(1))
        query = re.sub(r"(^|&)(cookie|u)=[^&]*", r"\1\2=<redacted>", req.query_text)
        line = {"time": time.time(), "method": req.method, "path": req.path, "query": query,
                "body_length": len(req.body), "tls": req.tls, "result": result,
                "http": None if reply.cut == "before_headers" else reply.status}
        line.update(req.log)
        with self.lock:
            fd = os.open(os.path.join(self.dir, "requests.jsonl"), os.O_WRONLY | os.O_APPEND | os.O_CREAT, 0o600)
            with os.fdopen(fd, "a", encoding="utf-8") as f:
                f.write(json.dumps(line, sort_keys=True) + "\n")

    # ---- faults ---------------------------------------------------------------

    def take_fault(self, req, env):
        faults = self.config("faults")
        for rule in faults:
            if rule.get("left") == 0:
                continue
            method = rule.get("method", "*")
            if method != "*" and method.upper() != req.method:
                continue
            if rule.get("path") and not re.search(rule["path"], req.path):
                continue
            if rule.get("command") is not None and (env is None or env.command != rule["command"]):
                continue
            if rule.get("skip", 0) > 0:
                rule["skip"] -= 1
                self.set_config("faults", faults)
                continue
            if rule.get("left") is not None:
                rule["left"] -= 1
            rule["fired"] = rule.get("fired", 0) + 1
            self.set_config("faults", faults)
            return dict(rule)
        return None

    def fault_reply(self, rule, req):
        action = rule["action"]
        if action == "exception":
            return Reply(200, fmt.exception_document(rule["primary"], rule.get("secondary", 0),
                                                     rule.get("message", "")))
        if action in ("intresult", "status", "id"):
            return Reply(200, fmt.document([fmt.el(action, int(rule["value"]))]))
        if action == "empty":
            return Reply(200, b"")
        if action == "html":
            page = rule.get("html", "<!DOCTYPE html><html><body><h1>Proxy error</h1></body></html>")
            return Reply(int(rule.get("status", 200)), page.encode("utf-8"), "text/html")
        if action == "noxml":
            return Reply(200, rule.get("text", "this is not XML").encode(rule.get("encoding", "utf-8")), "text/plain")
        if action == "root":
            return Reply(200, (fmt.XML_HEAD + "<other><intresult>0</intresult></other>").encode("utf-8"))
        if action == "http":
            status = int(rule.get("status", 500))
            headers = [("Location", rule.get("location") or req.target)] if status in (301, 302, 303, 307) else []
            return Reply(status, b"", "text/plain", headers)
        if action == "cut" and rule.get("where", "before_headers") == "before_headers":
            reply = Reply(200)
            reply.cut = "before_headers"
            return reply
        return None

    def fault_transform(self, rule, req, reply):
        action = rule["action"]
        if action == "delay":
            reply.delay = float(rule.get("seconds", 1))
        elif action == "cut" and rule.get("where") == "mid_body":
            reply.cut = "mid_body"
        elif action == "foreign_seal":
            # Sealed for a key of nobody's: the client holds no key of that code.
            with self.lock:
                key = fmt.rsa_private_key(1024, fmt.Random()).public_key()
            reply.body = fmt.message_encrypt(key, b"987654321#", reply.plain, self.integrity)

    # ---- control --------------------------------------------------------------

    def control(self, req):
        parts = req.path[len(CONTROL_PREFIX):].split("/")
        what = parts[0]
        args = [urllib.parse.unquote(a) for a in parts[1:] if a]
        payload = {}
        if req.body:
            try:
                payload = json.loads(req.body.decode("utf-8"))
            except (UnicodeDecodeError, ValueError):
                raise BadControl("the body is not JSON")
            if not isinstance(payload, dict):
                raise BadControl("the body is not a JSON object")
        if what == "release":
            with self.lock:
                self.release_generation += 1
                self.released.notify_all()
            return json_reply({"released": True})
        if what == "held":
            with self.lock:
                return json_reply({"held": self.held})
        handler = getattr(self, "control_" + what.replace("-", "_"), None)
        if handler is None or not re.match(r"^[a-z][a-z-]*$", what):
            return json_reply({"error": "unknown control " + what}, 404)
        with self.lock:
            self.db.execute("BEGIN")
            try:
                reply = handler(req, args, payload)
            except BaseException:
                self.db.execute("ROLLBACK")
                raise
            self.db.execute("COMMIT")
            return reply

    def account_of(self, payload, key="username"):
        name = payload.get(key)
        row = self.db.execute("SELECT * FROM accounts WHERE username = ?", (str(name),)).fetchone()
        if row is None:
            raise BadControl("no account %s" % name, 404)
        return row

    def control_accounts(self, req, args, payload):
        """POST: makes an account; GET: the user names."""
        if req.method == "GET":
            rows = self.db.execute("SELECT username FROM accounts ORDER BY id").fetchall()
            return json_reply({"accounts": [r["username"] for r in rows]})
        name = str(payload.get("username", ""))
        if not self.valid_username(name):
            raise BadControl("a user name is 1 to 64 letters, digits, \".\", \"_\", \"-\" or \"@\"")
        if self.find_account(name) is not None:
            raise BadControl("the user %s exists" % name, 409)
        password = payload.get("password")
        md5 = payload.get("md5password") or (fmt.hashlib.md5(password.encode("utf-8")).hexdigest()
                                             if password else "")
        account = self.create_account(name, str(payload.get("email", "")), bool(payload.get("emailsearchable", True)),
                                      md5, password or "", str(payload.get("distributor", "")),
                                      int(payload.get("capability", 0)), bool(payload.get("activated", True)))
        for key in ("superpinhash", "superpinpackage", "recoverydata"):
            if key in payload:
                self.db.execute("UPDATE accounts SET %s = ? WHERE id = ?" % key, (str(payload[key]), account))
        if "profile" in payload:
            self.db.execute("UPDATE accounts SET profile = ? WHERE id = ?", (json.dumps(payload["profile"]), account))
        return json_reply({"userid": account})

    def control_account(self, req, args, payload):
        """POST {"username", "state"?, "capability"?, "activated"?, "recoverydata"?, ...}: changes an account."""
        row = self.account_of(payload)
        if "state" in payload:
            if payload["state"] not in ("active", "disabled", "removed"):
                raise BadControl("state is active, disabled or removed")
            self.db.execute("UPDATE accounts SET accountstate = ? WHERE id = ?", (payload["state"], row["id"]))
        for key in ("capability", "recoverydata", "superpinhash", "superpinpackage", "email"):
            if key in payload:
                self.db.execute("UPDATE accounts SET %s = ? WHERE id = ?" % key, (payload[key], row["id"]))
        if payload.get("activated"):
            self.activate(row["id"])
        return json_reply({"userid": row["id"]})

    def control_activate(self, req, args, payload):
        row = self.account_of(payload)
        self.activate(row["id"])
        return json_reply({"userid": row["id"], "activated": True})

    def control_confirm_email(self, req, args, payload):
        row = self.account_of(payload)
        if row["pendingemail"]:
            self.db.execute("UPDATE accounts SET email = pendingemail, pendingemail = '' WHERE id = ?", (row["id"],))
        return json_reply({"email": self.account_by_id(row["id"])["email"]})

    def control_devices(self, req, args, payload):
        """POST {"username", "name"?, "publickey"?, "publickey2"?, "removed"?}: makes a device."""
        row = self.account_of(payload)
        device = self.create_device(row["id"], str(payload.get("name", "device")), "", "")
        keys = [payload.get("publickey"), payload.get("publickey2")]
        if any(keys):
            self.store_device_keys(device, [k.encode("utf-8") if k else None for k in keys])
        if payload.get("removed"):
            self.db.execute("UPDATE devices SET removed = 1 WHERE id = ?", (device,))
        return json_reply({"deviceid": device})

    def control_device(self, req, args, payload):
        """POST {"deviceid", "removed"?, "publickey"?, "publickey2"?}: changes a device."""
        device = self.db.execute("SELECT * FROM devices WHERE id = ?", (int(payload.get("deviceid", 0)),)).fetchone()
        if device is None:
            raise BadControl("no such device", 404)
        if "removed" in payload:
            self.db.execute("UPDATE devices SET removed = ? WHERE id = ?",
                            (1 if payload["removed"] else 0, device["id"]))
        if "publickey" in payload or "publickey2" in payload:
            self.store_device_keys(device["id"], [(payload.get(k) or "").encode("utf-8") or None
                                                  for k in ("publickey", "publickey2")])
        return json_reply({"deviceid": device["id"]})

    def control_secrets(self, req, args, payload):
        """GET secrets/<user name>: what the stand-in issued to the account."""
        if not args:
            raise BadControl("secrets/<user name>")
        row = self.account_of({"username": args[0]})
        devices = self.db.execute("SELECT id, shadowkey, removed FROM devices WHERE account = ? ORDER BY id",
                                  (row["id"],)).fetchall()
        tokens = self.db.execute("SELECT token, cookie, used FROM tokens WHERE account = ? ORDER BY time",
                                 (row["id"],)).fetchall()
        return json_reply({
            "userid": row["id"], "code": row["code"], "pubdatasecret": row["pubdatasecret"],
            "usersecret": row["usersecret"], "altusersecret": row["altusersecret"],
            "tmppassword": row["tmppassword"], "activationcode": row["activationcode"],
            "md5password": row["md5password"], "superpinhash": row["superpinhash"],
            "superpinpackage": row["superpinpackage"], "recoverydata": row["recoverydata"],
            "capability": row["capability"], "pubmod": row["pubmod"],
            "devices": [{"deviceid": d["id"], "shadowkey": d["shadowkey"], "removed": bool(d["removed"])}
                        for d in devices],
            "tokens": [{"token": t["token"], "cookie": t["cookie"], "used": bool(t["used"])} for t in tokens],
        })

    def control_emails(self, req, args, payload):
        rows = self.db.execute("SELECT * FROM emails ORDER BY id").fetchall()
        return json_reply({"emails": [{"id": r["id"], "kind": r["kind"], "userid": r["account"],
                                       "address": r["address"], "fields": json.loads(r["fields"]),
                                       "time": r["time"]} for r in rows]})

    def control_messages(self, req, args, payload):
        rows = self.db.execute("SELECT * FROM messages ORDER BY id").fetchall()
        forwards = self.db.execute("SELECT id, email, username, origin, spacehash, state FROM forwards "
                                   "ORDER BY id").fetchall()
        return json_reply({
            "messages": [{"msgid": r["id"], "deviceid": r["device"], "kind": r["kind"], "mtype": r["mtype"],
                          "spacehash": r["spacehash"], "senderdevice": r["senderdevice"],
                          "deleted": bool(r["deleted"]), "length": len(r["data"])} for r in rows],
            "forwards": [dict(f) for f in forwards]})

    def control_set(self, req, args, payload):
        """POST {key: value}: what the replies carry (see CONFIG_DEFAULTS)."""
        for key, value in payload.items():
            if key not in CONFIG_DEFAULTS or key in ("faults", "clock"):
                raise BadControl("unknown setting " + key)
            self.set_config(key, value)
        return json_reply({key: self.config(key) for key in CONFIG_DEFAULTS if key not in ("faults",)})

    def control_userdata(self, req, args, payload):
        row = self.account_of(payload)
        try:
            data = base64.b64decode(payload.get("data_b64", ""), validate=True)
        except ValueError:
            raise BadControl("data_b64 is Base64")
        self.db.execute("INSERT OR REPLACE INTO userdata (account, globalid, type, data) VALUES (?, ?, ?, ?)",
                        (row["id"], str(payload.get("globalid", "")), str(payload.get("type", "")), data))
        return json_reply({"stored": True})

    def control_foreign(self, req, args, payload):
        """POST {"regserver", "code", "username"?}: a foreign server's account whose code this server accepts."""
        regserver = str(payload.get("regserver", ""))
        code = str(payload.get("code", ""))
        if not regserver or not code:
            raise BadControl("regserver and code are needed")
        self.db.execute("INSERT OR REPLACE INTO foreign_codes (regserver, code, username) VALUES (?, ?, ?)",
                        (regserver, code, str(payload.get("username", ""))))
        return json_reply({"stored": True})

    def control_serverkey(self, req, args, payload):
        """GET: the key codes served; POST: a new key, which serverkey.htm serves from now on."""
        if req.method == "POST":
            self.new_server_key()
        return json_reply({"codes": list(self.server_keys), "current": self.current_key_code})

    def control_faults(self, req, args, payload):
        if req.method == "DELETE":
            self.set_config("faults", [])
        elif req.method == "POST":
            faults = self.config("faults")
            for rule in payload.get("rules", []):
                if not isinstance(rule, dict) or "action" not in rule:
                    raise BadControl("a rule needs an action")
                if rule["action"] == "exception" and not int(rule.get("primary", 0)):
                    raise BadControl("an exception's primary code is never 0")
                if rule.get("path"):
                    try:
                        re.compile(rule["path"])
                    except re.error:
                        raise BadControl("bad path pattern")
                rule = dict(rule)
                count = int(rule.pop("count", 1))
                rule["left"] = None if count == 0 else count
                rule.setdefault("skip", 0)
                faults.append(rule)
            self.set_config("faults", faults)
        return json_reply({"faults": self.config("faults")})

    def control_clock(self, req, args, payload):
        fixed = payload.get("fixed")
        offset = payload.get("offset", 0)
        if (fixed is not None and not isinstance(fixed, int)) or not isinstance(offset, int):
            raise BadControl("fixed and offset are whole seconds")
        self.set_config("clock", {"fixed": fixed, "offset": offset})
        return json_reply({"now": self.now()})

    def control_dump(self, req, args, payload):
        accounts = self.db.execute("SELECT id, username, email, emailsearchable, activated, distributor, language, "
                                   "capability, pubmod, accountstate, pendingemail FROM accounts ORDER BY id"
                                   ).fetchall()
        devices = self.db.execute("SELECT id, account, name, removed, clienttype, platform, "
                                  "publickey IS NOT NULL AS haskey, hardwareid != '' AS hashardwareid "
                                  "FROM devices ORDER BY id").fetchall()
        uploads = self.db.execute("SELECT * FROM uploads ORDER BY id").fetchall()
        parcels = self.db.execute("SELECT account, globalid, fields FROM parcels ORDER BY account, seq").fetchall()
        blobs = self.db.execute("SELECT globalid, account, type, length(content) AS size FROM blobs").fetchall()
        return json_reply({
            "name": self.name,
            "accounts": [dict(a) for a in accounts],
            "devices": [dict(d) for d in devices],
            "uploads": [{"id": u["id"], "fields": json.loads(u["fields"]), "filename": u["filename"],
                         "size": u["size"], "entries": json.loads(u["entries"])} for u in uploads],
            "parcels": [{"userid": p["account"], "globalid": p["globalid"], "names": list(json.loads(p["fields"]))}
                        for p in parcels],
            "blobs": [dict(b) for b in blobs],
            "config": {k: self.config(k) for k in CONFIG_DEFAULTS},
            "serverkeys": list(self.server_keys),
        })

    def control_reset(self, req, args, payload):
        for table in ("config", "accounts", "devices", "messages", "forwards", "emails", "blobs", "pubchanges",
                      "userdata", "parcels", "tokens", "foreign_codes", "uploads"):
            self.db.execute("DELETE FROM %s" % table)
        self.db.execute("DELETE FROM sqlite_sequence")
        for name in os.listdir(os.path.join(self.dir, "uploads")):
            path = os.path.join(self.dir, "uploads", name)
            if os.path.isfile(path):
                os.remove(path)
        try:
            os.remove(os.path.join(self.dir, "requests.jsonl"))
        except FileNotFoundError:
            pass
        return json_reply({"reset": True})


# ---- HTTP ----------------------------------------------------------------------


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "RegStandIn/1"

    def setup(self):
        super().setup()
        if isinstance(self.connection, ssl.SSLSocket):
            self.connection.settimeout(30)
            self.connection.do_handshake()
            self.connection.settimeout(None)

    def log_message(self, format, *args):  # noqa: A002 (the base class's name)
        if self.server.verbose:
            # The request line only: queries may carry cookies.
            sys.stderr.write("%s %s\n" % (self.address_string(), (format % args).split("?")[0]))

    def limit(self):
        path = self.path.partition("?")[0]
        return MAX_UPLOAD if path == UPLOAD_PATH else MAX_BODY

    def drain(self, length):
        """Reads and drops a body the stand-in refuses, so the client gets to read the refusal."""
        while length > 0:
            chunk = self.rfile.read(min(length, 1 << 20))
            if not chunk:
                return
            length -= len(chunk)

    def read_body(self):
        """The body, or None when it is larger than the path takes (the rest is drained)."""
        limit = self.limit()
        if "chunked" in (self.headers.get("Transfer-Encoding") or "").lower():
            body = bytearray()
            refused = False
            while True:
                size = int(self.rfile.readline().split(b";")[0].strip() or b"0", 16)
                if size == 0:
                    while self.rfile.readline() not in (b"\r\n", b"\n", b""):
                        pass
                    return None if refused else bytes(body)
                if refused or len(body) + size > limit:
                    refused = True
                    body = bytearray()
                    if size > DRAIN_LIMIT:
                        return None
                    self.drain(size)
                else:
                    body += self.rfile.read(size)
                self.rfile.readline()
        length = int(self.headers.get("Content-Length") or 0)
        if length < 0:
            raise ValueError("negative length")
        if length > limit:
            if length <= DRAIN_LIMIT:
                self.drain(length)
            return None
        return self.rfile.read(length) if length else b""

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
        if body is None:
            req = Request(self.command, self.path, headers, b"", self.server.tls, self.server.server_address[1])
            reply = Reply(413, b"", "text/plain")
            reply.close = True
            self.server.standin.log_request(req, reply)
        else:
            req = Request(self.command, self.path, headers, body, self.server.tls, self.server.server_address[1])
            reply = self.server.standin.handle(req)
        try:
            self.send(reply)
        except (BrokenPipeError, ConnectionResetError, ssl.SSLError):
            self.close_connection = True

    def send(self, reply):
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
        self.send_header("Content-Length", str(len(reply.body)))
        if reply.close:
            self.send_header("Connection", "close")
            self.close_connection = True
        self.end_headers()
        if self.command == "HEAD":
            return
        if reply.cut == "mid_body":
            self.wfile.write(reply.body[:len(reply.body) // 2])
            self.wfile.flush()
            self.close_connection = True
            return
        self.wfile.write(reply.body)

    do_GET = do_HEAD = do_PUT = do_POST = do_DELETE = serve


class Server(LoopbackServer):
    def __init__(self, port, standin, tls_context=None, verbose=False):
        super().__init__(port, Handler, standin, tls_context, verbose)


def read_config(path):
    with open(path, encoding="utf-8") as f:
        config = json.load(f)
    for key in ("dude-store-pass-phrase", "dude-integrity-constant", "reg-authorization-code"):
        if not isinstance(config.get(key), str) or not config[key]:
            raise ValueError("the config lacks %s" % key)
    if len(config["dude-integrity-constant"].encode("utf-8")) != 24:
        raise ValueError("dude-integrity-constant is 24 bytes")
    if not re.match(r"^[A-Za-z0-9]{40}$", config["reg-authorization-code"]):
        raise ValueError("reg-authorization-code is 40 letters and digits")
    return config


def main(argv=None):
    parser = argparse.ArgumentParser(description="Registration-server stand-in for tests, on 127.0.0.1.")
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--tls-port", type=int)
    parser.add_argument("--cert")
    parser.add_argument("--key")
    parser.add_argument("--state", required=True)
    parser.add_argument("--config", required=True)
    parser.add_argument("--name", required=True)
    parser.add_argument("--seed")
    parser.add_argument("--verbose", action="store_true")
    args = parser.parse_args(argv)
    if args.tls_port is not None and not (args.cert and args.key):
        parser.error("--tls-port needs --cert and --key")
    if not NAME_RE.match(args.name):
        parser.error("--name is 1 to 64 letters, digits, \".\", \"_\" or \"-\"")
    try:
        config = read_config(args.config)
    except (OSError, ValueError) as error:
        parser.error("--config: %s" % error)

    os.makedirs(args.state, mode=0o700, exist_ok=True)
    lock = os.fdopen(os.open(os.path.join(args.state, "lock"), os.O_WRONLY | os.O_CREAT, 0o600), "w")
    try:
        fcntl.flock(lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
    except OSError:
        sys.stderr.write("another stand-in holds %s\n" % args.state)
        return 2

    standin = StandIn(args.state, config, args.name, args.seed)
    servers = [Server(args.port, standin, verbose=args.verbose)]
    if args.tls_port is not None:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(args.cert, args.key)
        servers.append(Server(args.tls_port, standin, context, args.verbose))
    standin.ports = (servers[0].server_address[1], servers[1].server_address[1] if len(servers) > 1 else 0)
    for server in servers:
        threading.Thread(target=server.serve_forever, kwargs={"poll_interval": 0.2}, daemon=True).start()

    def stop(signum, frame):
        standin.stopping.set()

    signal.signal(signal.SIGTERM, stop)
    signal.signal(signal.SIGINT, stop)
    print("READY " + " ".join(str(s.server_address[1]) for s in servers), flush=True)
    # A test that dies leaves no stand-in behind: it stops with its parent.
    parent = os.getppid()
    while not standin.stopping.wait(1):
        if os.getppid() != parent:
            standin.stopping.set()
    with standin.lock:
        standin.released.notify_all()
    for server in servers:
        server.shutdown()
        server.server_close()
    standin.remove_key_files()
    return 0


if __name__ == "__main__":
    sys.exit(main())
