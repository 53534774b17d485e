"""The commands of service.htm: authorisation and the state each changes.

docs/protocols/registration-service.md defines every body, reply element,
failure channel and state change that is written here. A command function
takes the request's context and returns the reply's elements, or raises a
Refusal, which becomes an exception (primary code, secondary code, message).
"""

import base64
import hashlib
import json
import re

import regformats as fmt
from regformats import el

# Authorisation forms a command takes.
NONE = "none"           # no block
TEMP = "temp"           # only the temporary key's tags (connect, register)
HOME = "home"           # form A at this server
FOREIGN = "foreign"     # form A from a device of another registration server
FORM_B = "b"            # the client's fixed code

ACCOUNT = (HOME,)
LOOKUP = (HOME, FOREIGN)

E_ACCESS = -30000
E_SECRET = -30101
E_REMOVED = -24903
E_NO_DEVICE = -24915
E_LIMIT = -29

USERNAME_RE = re.compile(r"^[A-Za-z0-9._@+-]{1,64}$")
EMAIL_RE = re.compile(r"^[^@\s]+@[^@\s]+\.[^@\s]+$")
MESSAGE_KINDS = {"send": "send", "notify": "notify"}


class Refusal(Exception):
    """A request answered with a server exception."""

    def __init__(self, code, message=""):
        super().__init__(message)
        self.code = code
        self.message = message


class Context:
    """One authorised request: its envelope, form, account and device."""

    def __init__(self, standin, req, env):
        self.s = standin
        self.req = req
        self.env = env
        self.form = NONE
        self.account = None         # the account's row (home forms)
        self.device = None          # the device's row (form A home)
        self.foreign = None         # {"regserver", "username", "deviceid"} (form A foreign)

    def seal_key(self):
        """The RSA key a sealed reply is made for: the request's own, else the device's."""
        for raw in (self.env.raw_auth_text("publickey2"), self.env.raw_auth_text("publickey"),
                    self.env.raw_text("publickey2"), self.env.raw_text("publickey")):
            key = self.s.rsa_block(raw)
            if key is not None:
                return key
        if self.device is not None:
            return self.s.device_rsa_key(self.device["id"])
        return None

    def text(self, name, default=""):
        value = self.env.text(name)
        return default if value is None else value

    def number(self, name, default=0):
        try:
            return int(self.text(name, str(default)).strip())
        except ValueError:
            return default

    def flag(self, name):
        return "true" in self.text(name).strip().lower()


class CommandsMixin:
    # ---- accounts and devices ------------------------------------------------------

    @staticmethod
    def valid_username(name):
        return bool(USERNAME_RE.match(name))

    def find_account(self, name):
        return self.db.execute("SELECT * FROM accounts WHERE username = ?", (name,)).fetchone()

    def account_by_id(self, account):
        return self.db.execute("SELECT * FROM accounts WHERE id = ?", (account,)).fetchone()

    def accounts_by_email(self, email):
        if not email:
            return []
        return self.db.execute("SELECT * FROM accounts WHERE email = ? COLLATE NOCASE AND accountstate != 'removed' "
                               "ORDER BY id", (email,)).fetchall()

    def resolve_user(self, name):
        """(the account, None), or (None, the status: -2 unknown, -1011 several by e-mail) and the users."""
        row = self.find_account(name) if name else None
        if row is not None:
            return row, None, []
        rows = self.accounts_by_email(name)
        if len(rows) == 1:
            return rows[0], None, []
        if len(rows) > 1:
            return None, -1011, rows
        return None, -2, []

    @staticmethod
    def users_list(rows):
        return el("users", [el("user", [el("username", r["username"]), el("userid", r["id"])]) for r in rows])

    def create_account(self, name, email, searchable, md5, password, distributor, capability, activated):
        r = self.rng
        cur = self.db.execute(
            "INSERT INTO accounts (username, email, emailsearchable, md5password, password, capability, activated, "
            "activationcode, code, distributor, pubdatasecret, usersecret, altusersecret, created) "
            "VALUES (?, ?, ?, ?, ?, ?, 0, ?, ?, ?, ?, ?, ?, ?)",
            (name, email, 1 if searchable else 0, md5.lower(), password, capability, r.text(12), r.text(40),
             distributor, r.hex(16), fmt.b64url(r.bytes(32)), fmt.b64url(r.bytes(32)), self.now()))
        account = cur.lastrowid
        if activated:
            self.activate(account)
        return account

    def activate(self, account):
        self.db.execute("UPDATE accounts SET activated = 1 WHERE id = ?", (account,))
        for device in self.db.execute("SELECT id FROM devices WHERE account = ? AND shadowkey = ''",
                                      (account,)).fetchall():
            self.db.execute("UPDATE devices SET shadowkey = ? WHERE id = ?", (self.rng.hex(20), device["id"]))

    def create_device(self, account, name, clienttype, platform, hardwareid=""):
        row = self.account_by_id(account)
        shadow = self.rng.hex(20) if row["activated"] else ""
        cur = self.db.execute("INSERT INTO devices (account, name, shadowkey, clienttype, platform, created, "
                              "hardwareid) VALUES (?, ?, ?, ?, ?, ?, ?)",
                              (account, name, shadow, clienttype, platform, self.now(), hardwareid))
        return cur.lastrowid

    def device_row(self, device):
        return self.db.execute("SELECT * FROM devices WHERE id = ?", (device,)).fetchone()

    def rsa_block(self, raw):
        """The RSA key of a key block, or None when the block is empty, no RSA block or unreadable."""
        if not raw:
            return None
        try:
            block = fmt.KeyBlock(raw, self.store_pass)
        except fmt.FormatError:
            return None
        return block if block.is_rsa else None

    def device_rsa_key(self, device):
        row = self.device_row(device)
        if row is None:
            return None
        for raw in (row["publickey2"], row["publickey"]):
            key = self.rsa_block(bytes(raw) if raw is not None else None)
            if key is not None:
                return key
        return None

    def store_device_keys(self, device, blocks):
        """Both key blocks of a device, as sent; then the forwards that waited for the account's key."""
        first, second = (bytes(b) if b else None for b in blocks)
        self.db.execute("UPDATE devices SET publickey = ?, publickey2 = ? WHERE id = ?", (first, second, device))
        self.deliver_forwards(self.device_row(device)["account"])

    def keyed_devices(self, account):
        return [r["id"] for r in self.db.execute(
            "SELECT id FROM devices WHERE account = ? AND removed = 0 AND "
            "(publickey IS NOT NULL OR publickey2 IS NOT NULL) ORDER BY id",
            (account,)).fetchall()]

    def account_part(self, account, device=None):
        row = self.account_by_id(account)
        devices = self.db.execute("SELECT COUNT(*) FROM devices WHERE account = ? AND removed = 0",
                                  (account,)).fetchone()[0]
        waiting = 0
        if device is not None:
            waiting = self.db.execute("SELECT COUNT(*) FROM messages WHERE device = ? AND deleted = 0",
                                      (device,)).fetchone()[0]
        parts = [el("userid", row["id"]), el("username", row["username"]), el("email", row["email"]),
                 el("emailsearchable", bool(row["emailsearchable"])), el("activated", row["activated"]),
                 el("code", row["code"]), el("distributor", row["distributor"] or self.config("distributor")),
                 el("regservername", self.name), el("pubdatasecret", row["pubdatasecret"]),
                 el("pubmod", row["pubmod"]), el("devicecount", devices), el("messagecount", waiting),
                 el("capability", row["capability"]), el("clientsettings", self.config("clientsettings"))]
        return el("account", parts)

    def device_part(self, device):
        row = self.device_row(device)
        parts = [el("deviceid", row["id"])]
        if row["shadowkey"]:
            parts.append(el("shadowkey", row["shadowkey"]))
        return parts

    # ---- authorisation -----------------------------------------------------------------

    def authorise(self, req, env, forms):
        ctx = Context(self, req, env)
        names = env.auth_names()
        device_id = env.auth_text("deviceid")
        if env.auth is None:
            ctx.form = NONE
        elif device_id is not None and device_id.strip() not in ("", "0"):
            ctx.form = FOREIGN if "regserver" in names else HOME
        elif "code" in names:
            ctx.form = FORM_B
        elif names and set(names) <= {"publickey", "publickey2"}:
            ctx.form = TEMP
        else:
            raise Refusal(E_ACCESS, "the authorisation block has no form")
        req.log["form"] = ctx.form
        if ctx.form == NONE and NONE not in forms:
            raise Refusal(E_ACCESS, "the command needs an authorisation block")
        if ctx.form == TEMP:
            if TEMP not in forms:
                raise Refusal(E_ACCESS, "the temporary key alone authorises connect and register only")
            if not (env.raw_auth_text("publickey2") or env.raw_auth_text("publickey")):
                raise Refusal(E_ACCESS, "no temporary key")
        if ctx.form == FORM_B:
            if (env.auth_text("code") or "") != self.form_b_code:
                raise Refusal(E_ACCESS, "wrong authorisation code")
            if FORM_B not in forms:
                raise Refusal(E_ACCESS, "the command acts for an account")
        if ctx.form == HOME:
            self.authorise_home(ctx, device_id)
            if HOME not in forms:
                raise Refusal(E_ACCESS, "the command is not one of a device")
        if ctx.form == FOREIGN:
            self.authorise_foreign(ctx, device_id)
            if FOREIGN not in forms:
                raise Refusal(E_ACCESS, "the command is not open to foreign servers")
        return ctx

    def authorise_home(self, ctx, device_id):
        try:
            device = self.device_row(int(device_id.strip()))
        except ValueError:
            device = None
        ctx.req.log["device"] = device["id"] if device is not None else device_id
        if device is None:
            raise Refusal(E_NO_DEVICE, "unknown device")
        account = self.account_by_id(device["account"])
        if device["removed"] or account["accountstate"] == "removed":
            raise Refusal(E_REMOVED, "the device was removed")
        shadow = ctx.env.auth_text("shadowkey") or ""
        md5 = (ctx.env.auth_text("md5password") or "").strip().lower()
        passed = bool(shadow) and shadow == device["shadowkey"]
        if not passed and md5 and md5 != "?":
            passed = md5 in (account["md5password"], account["superpinhash"].lower())
        if not passed:
            raise Refusal(E_SECRET, "wrong secret")
        ctx.device = device
        ctx.account = account

    def authorise_foreign(self, ctx, device_id):
        regserver = ctx.env.auth_text("regserver") or ""
        code = ctx.env.auth_text("code") or ""
        row = self.db.execute("SELECT * FROM foreign_codes WHERE regserver = ? AND code = ?",
                              (regserver, code)).fetchone()
        if row is None:
            raise Refusal(E_ACCESS, "wrong code")
        ctx.foreign = {"regserver": regserver, "username": row["username"], "deviceid": int(device_id.strip())
                       if device_id.strip().isdigit() else 0}
        ctx.req.log["device"] = ctx.foreign["deviceid"]

    def sender(self, ctx):
        """(device, user name, server) of the request's sender."""
        if ctx.foreign is not None:
            return ctx.foreign["deviceid"], ctx.foreign["username"], ctx.foreign["regserver"]
        return ctx.device["id"], ctx.account["username"], self.name

    # ---- forwards (sendsf) -------------------------------------------------------------

    def deliver_forwards(self, account):
        """Seals the waiting forwards of an account for each of its devices with an RSA key."""
        row = self.account_by_id(account)
        if row is None or row["accountstate"] == "removed":
            return
        waiting = self.db.execute(
            "SELECT * FROM forwards WHERE state = 'waiting' AND ((username != '' AND username = ? COLLATE NOCASE) "
            "OR (username = '' AND email != '' AND email = ? COLLATE NOCASE)) ORDER BY id",
            (row["username"], row["email"])).fetchall()
        if not waiting:
            return
        keys = [(d, self.device_rsa_key(d)) for d in self.keyed_devices(account)]
        keys = [(d, k) for d, k in keys if k is not None]
        if not keys:
            return
        for forward in waiting:
            for device, key in keys:
                sealed = fmt.message_encrypt(key.public_key, key.key_code.encode("utf-8"), bytes(forward["data"]),
                                             self.integrity)
                self.db.execute("INSERT INTO messages (device, kind, mtype, spacehash, senderdevice, senderuser, "
                                "senderserver, time, data) VALUES (?, 'sendsf', '', ?, ?, ?, ?, ?, ?)",
                                (device, forward["spacehash"], forward["origin"], forward["senderuser"], self.name,
                                 self.now(), sealed))
            self.db.execute("UPDATE forwards SET state = 'delivered' WHERE id = ?", (forward["id"],))

    def record_email(self, kind, account, address, fields):
        self.db.execute("INSERT INTO emails (kind, account, address, fields, time) VALUES (?, ?, ?, ?, ?)",
                        (kind, account, address, json.dumps(fields, sort_keys=True), self.now()))

    def pub_changed(self, account):
        self.db.execute("UPDATE accounts SET pubmod = pubmod + 1 WHERE id = ?", (account,))
        self.db.execute("INSERT INTO pubchanges (account) VALUES (?)", (account,))


def has_key(device):
    return device["publickey"] is not None or device["publickey2"] is not None


# ---- login and registration -------------------------------------------------------------


def cmd_register(s, ctx):
    name = ctx.text("username").strip()
    email = ctx.text("email").strip()
    md5 = ctx.text("md5password").strip()
    password = ctx.text("password")
    if not s.valid_username(name):
        return [el("status", -22)]
    if s.find_account(name) is not None:
        return [el("status", -1)]
    if email and not EMAIL_RE.match(email):
        return [el("status", -31)]
    if not md5 and not password:
        return [el("status", -3)]
    if not md5:
        md5 = hashlib.md5(password.encode("utf-8")).hexdigest()
    account = s.create_account(name, email, ctx.flag("emailsearchable"), md5, password,
                               ctx.text("distributor") or ctx.text("clientdist"), max(0, ctx.number("capability")),
                               bool(s.config("auto_activate")))
    s.db.execute("UPDATE accounts SET language = ? WHERE id = ?", (ctx.text("language"), account))
    device = s.create_device(account, ctx.text("devicename"), "", ctx.text("platform"), ctx.text("hardwareid").strip())
    row = s.account_by_id(account)
    if not row["activated"]:
        s.record_email("activation", account, email, {"username": name, "activationcode": row["activationcode"]})
    return [el("status", 0)] + s.device_part(device) + [s.account_part(account, device)]


def cmd_connect(s, ctx):
    account, status, users = s.resolve_user(ctx.text("username").strip())
    if account is None:
        return [el("status", status)] + ([s.users_list(users)] if users else [])
    if account["accountstate"] == "removed":
        return [el("status", -23)]
    if account["accountstate"] == "disabled":
        return [el("status", -14)]
    md5 = ctx.text("md5password").strip().lower()
    tmp = ctx.text("tmppassword")
    password = ctx.text("password")
    passed = bool(md5) and md5 in (account["md5password"], account["superpinhash"].lower())
    passed = passed or (bool(tmp) and tmp == account["tmppassword"])
    passed = passed or (bool(password) and password == account["password"])
    if not passed:
        return [el("status", -3)]
    name = ctx.text("devicename")
    hardware = ctx.text("hardwareid").strip()
    if hardware:
        # An installation that names itself is the device of its hardware ID,
        # whatever its name; a device of that name made without one (by an
        # older client) is taken over once. Another installation of the same
        # name gets a device of its own.
        existing = s.db.execute("SELECT id FROM devices WHERE account = ? AND hardwareid = ? AND removed = 0 "
                                "ORDER BY id", (account["id"], hardware)).fetchall()[:1]
        if not existing:
            existing = s.db.execute("SELECT id FROM devices WHERE account = ? AND name = ? AND hardwareid = '' "
                                    "AND removed = 0 ORDER BY id", (account["id"], name)).fetchall()[:1]
    else:
        existing = s.db.execute("SELECT id FROM devices WHERE account = ? AND name = ? AND removed = 0 ORDER BY id",
                                (account["id"], name)).fetchall()
    limit = int(s.config("device_limit") or 0)
    if limit > 0 and (ctx.flag("removedevice") or not existing):
        others = s.db.execute("SELECT COUNT(*) FROM devices WHERE account = ? AND removed = 0",
                              (account["id"],)).fetchone()[0] - len(existing)
        if others >= limit:
            return [el("status", -29)]
    if ctx.flag("removedevice"):
        for row in existing:
            s.db.execute("UPDATE devices SET removed = 1 WHERE id = ?", (row["id"],))
        existing = []
    if existing:
        device = existing[0]["id"]
        if hardware:
            s.db.execute("UPDATE devices SET hardwareid = ?, name = ? WHERE id = ?", (hardware, name, device))
    else:
        device = s.create_device(account["id"], name, "", ctx.text("platform"), hardware)
    package = ctx.text("superpinpackage")
    if package:
        s.db.execute("UPDATE accounts SET superpinpackage = ? WHERE id = ?", (package, account["id"]))
    status = -7 if existing and s.config("device_exists") else 0
    parts = [el("status", status)] + s.device_part(device) + [s.account_part(account["id"], device)]
    stored = s.account_by_id(account["id"])["superpinpackage"]
    if stored:
        parts.append(el("superpinpackage", stored))
    return parts


def cmd_getinfo(s, ctx):
    limit = int(s.config("device_limit") or 0)
    if limit > 0:
        before = s.db.execute("SELECT COUNT(*) FROM devices WHERE account = ? AND id < ? AND removed = 0",
                              (ctx.account["id"], ctx.device["id"])).fetchone()[0]
        if before >= limit:
            raise Refusal(E_LIMIT, "registration limit exceeded")
    return [el("intresult", 0)] + s.device_part(ctx.device["id"]) + [s.account_part(ctx.account["id"],
                                                                                    ctx.device["id"])]


def cmd_authenticate(s, ctx):
    token = ctx.text("authtoken")
    row = s.db.execute("SELECT * FROM tokens WHERE token = ?", (token,)).fetchone() if token else None
    if row is None or row["used"]:
        return [el("status", -1019)]
    s.db.execute("UPDATE tokens SET used = 1 WHERE token = ?", (token,))
    account = s.account_by_id(row["account"])
    return [el("status", 0), el("username", account["username"]), el("md5password", account["md5password"]),
            el("shadowkey", ""), el("url", "")]


def cmd_prelogin(s, ctx):
    redirect = s.config("prelogin")
    server_list = s.config("serverlist")
    if server_list is None:
        server_list = s.own_server_list(ctx.req)
    distributor = s.config("distributor") or ctx.text("userdist") or ctx.text("clientdist")
    if redirect:
        return [el("intresult", -13), el("servername", redirect.get("servername", "")),
                el("distributor", distributor), el("regserverlist", server_list), el("url", redirect.get("url", ""))]
    return [el("intresult", 0), el("distributor", distributor), el("clientsettings", s.config("clientsettings")),
            el("regserverlist", server_list), el("url", "")]


def cmd_getdeviceid(s, ctx):
    parts = [el("rver", s.config("version"))]
    account = s.find_account(ctx.text("username").strip())
    if account is None or account["accountstate"] == "removed":
        return parts + [el("id", -2)]
    devices = s.keyed_devices(account["id"])
    return parts + [el("id", devices[0] if devices else 0)]


def cmd_getkey(s, ctx):
    element = ctx.env.find("id")
    try:
        device = s.device_row(int("".join(element.itertext()).strip())) if element is not None else None
    except ValueError:
        device = None
    if device is None or device["removed"] or not has_key(device):
        raise Refusal(E_NO_DEVICE, "no key for that device")
    return [el("publickey", bytes(device["publickey"] or b"")), el("publickey2", bytes(device["publickey2"] or b""))]


# ---- messages ---------------------------------------------------------------------------------


def cmd_send(s, ctx):
    element = ctx.env.find("id")
    try:
        target = s.device_row(int("".join(element.itertext()).strip())) if element is not None else None
    except ValueError:
        target = None
    if target is None or target["removed"] or not has_key(target):
        return [el("intresult", -10)]
    message = ctx.env.raw_text("message") or b""
    device, user, server = s.sender(ctx)
    s.db.execute("INSERT INTO messages (device, kind, mtype, spacehash, senderdevice, senderuser, senderserver, time, "
                 "data) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
                 (target["id"], ctx.env.command, ctx.text("mtype"), ctx.text("spacehash"), device, user, server,
                  s.now(), message))
    following = [d for d in s.keyed_devices(target["account"]) if d > target["id"]]
    return [el("intresult", following[0] if following else 0)]


def cmd_getmessage(s, ctx):
    s.deliver_forwards(ctx.account["id"])
    after = ctx.number("lastmessageid")
    rows = s.db.execute("SELECT * FROM messages WHERE device = ? AND deleted = 0 AND id > ? ORDER BY id",
                        (ctx.device["id"], after)).fetchall()
    items = [el("item", [el("msgid", r["id"]), el("kind", r["kind"]), el("mtype", r["mtype"]),
                         el("spacehash", r["spacehash"]), el("senderdevice", r["senderdevice"]),
                         el("senderuser", r["senderuser"]), el("senderserver", r["senderserver"]),
                         el("time", r["time"]), el("data", bytes(r["data"]))]) for r in rows]
    wiped = ctx.device["id"] in [int(d) for d in s.config("wipeout")]
    return [el("intresult", 0), el("updateavailable", int(s.config("updateavailable"))),
            el("versionexpired", int(bool(s.config("versionexpired")))),
            el("userdisabled", int(ctx.account["accountstate"] == "disabled")), el("wipeout", int(wiped)),
            el("confirmedemail", ctx.account["email"]), el("minpollinterval", int(s.config("minpollinterval"))),
            el("loglevel", s.config("loglevel")), el("messages", items)]


def cmd_deletemessage(s, ctx):
    s.db.execute("UPDATE messages SET deleted = 1 WHERE id = ? AND device = ?",
                 (ctx.number("messageid"), ctx.device["id"]))
    return [el("intresult", 0)]


def cmd_sendsf(s, ctx):
    message = ctx.env.raw_text("message") or b""
    code = fmt.message_key_code(message)
    key = s.server_keys.get(code.decode("ascii", "replace")) if code else None
    try:
        if key is None:
            raise fmt.FormatError("no key")
        data = fmt.message_decrypt(key, message, s.integrity)
    except fmt.FormatError:
        return [el("intresult", -19)]
    username = ctx.text("username").strip()
    email = ctx.text("email").strip()
    if not username and not email:
        return [el("intresult", -2)]
    s.db.execute("INSERT INTO forwards (email, username, origin, senderuser, spacehash, data, time) "
                 "VALUES (?, ?, ?, ?, ?, ?, ?)", (email, username, ctx.device["id"], ctx.account["username"],
                                                  ctx.text("spacehash"), data, s.now()))
    addressee = s.find_account(username) if username else None
    for row in ([addressee] if addressee is not None else s.accounts_by_email(email)):
        s.deliver_forwards(row["id"])
    return [el("intresult", 0)]


def cmd_revoke(s, ctx):
    username = ctx.text("username").strip()
    email = ctx.text("email").strip()
    s.db.execute("UPDATE forwards SET state = 'revoked' WHERE state = 'waiting' AND spacehash = ? AND "
                 "((? != '' AND username = ? COLLATE NOCASE) OR (? != '' AND email = ? COLLATE NOCASE))",
                 (ctx.text("spacehash"), username, username, email, email))
    return [el("intresult", 0)]


def cmd_sendemail(s, ctx):
    username = ctx.text("username").strip()
    address = ctx.text("email").strip()
    account = 0
    if username:
        row = s.find_account(username)
        if row is None:
            return [el("intresult", -2)]
        account, address = row["id"], row["email"]
    fields = {name: ctx.text(name) for name in ("text", "space", "distributor", "sender", "senderemail",
                                                "invitationtype")}
    s.record_email("invitation", account, address, fields)
    return [el("intresult", 0)]


def cmd_sendnotification(s, ctx):
    message = ctx.env.find("message")
    receivers = [] if message is None else ["".join(e.itertext()).strip() for e in message.iter("username")]
    failures = []
    for name in receivers:
        row = s.find_account(name)
        if row is None or row["accountstate"] == "removed":
            failures.append(name)
            continue
        s.record_email("notification", row["id"], row["email"],
                       {"type": ctx.text("type"), "subject": ctx.text("subject"), "text": ctx.text("text"),
                        "distributor": ctx.text("distributor"), "sender": ctx.account["username"]})
    return [el("intresult", 0), el("failurelist", ",".join(failures))]


# ---- account maintenance ------------------------------------------------------------------------


def cmd_isactivated(s, ctx):
    blocks = [ctx.env.raw_text("publickey"), ctx.env.raw_text("publickey2")]
    if any(blocks):
        s.store_device_keys(ctx.device["id"], blocks)
    account = s.account_by_id(ctx.account["id"])
    if not account["activated"]:
        return [el("intresult", 1)]
    parts = [el("intresult", 0), el("shadowkey", s.device_row(ctx.device["id"])["shadowkey"]),
             el("capability", account["capability"])]
    if account["superpinpackage"]:
        parts.append(el("superpinpackage", account["superpinpackage"]))
    if account["recoverydata"]:
        parts.append(el("recoverydata", account["recoverydata"]))
    return parts


def cmd_getactivation(s, ctx):
    account = ctx.account
    if not account["activated"]:
        s.record_email("activation", account["id"], account["email"],
                       {"username": account["username"], "activationcode": account["activationcode"]})
    return [el("intresult", 0)]


def cmd_changeemail(s, ctx):
    email = ctx.text("email").strip()
    account = ctx.account
    if not email:
        return [el("intresult", -8)]
    if not EMAIL_RE.match(email):
        return [el("intresult", -31)]
    if email.lower() == account["email"].lower():
        return [el("intresult", 0)]
    # Another account's address is not given away.
    if s.db.execute("SELECT 1 FROM accounts WHERE lower(email) = lower(?) AND id != ?",
                    (email, account["id"])).fetchone():
        return [el("intresult", -8)]
    if s.config("email_change_immediate"):
        s.db.execute("UPDATE accounts SET email = ?, pendingemail = '' WHERE id = ?", (email, account["id"]))
        return [el("intresult", -1)]
    s.db.execute("UPDATE accounts SET pendingemail = ? WHERE id = ?", (email, account["id"]))
    s.record_email("emailchange", account["id"], email, {"username": account["username"]})
    return [el("intresult", 0)]


def set_password(s, account, ctx):
    md5 = ctx.text("newmd5password").strip().lower()
    password = ctx.text("newpassword")
    if not md5 and password:
        md5 = hashlib.md5(password.encode("utf-8")).hexdigest()
    if not md5:
        return False
    s.db.execute("UPDATE accounts SET md5password = ?, password = ?, tmppassword = '' WHERE id = ?",
                 (md5, password, account))
    return True


def cmd_setpassword(s, ctx):
    if not set_password(s, ctx.account["id"], ctx):
        return [el("intresult", -3)]
    package = ctx.text("superpinpackage")
    if package:
        s.db.execute("UPDATE accounts SET superpinpackage = ? WHERE id = ?", (package, ctx.account["id"]))
    account = s.account_by_id(ctx.account["id"])
    parts = [el("intresult", 0), el("shadowkey", ctx.device["shadowkey"]), el("capability", account["capability"])]
    if account["superpinpackage"]:
        parts.append(el("superpinpackage", account["superpinpackage"]))
    return parts


def cmd_setpasswordbytmp(s, ctx):
    if ctx.account is not None:
        account = ctx.account
    else:
        account, status, users = s.resolve_user(ctx.text("username").strip())
        if account is None:
            return [el("intresult", status)] + ([s.users_list(users)] if users else [])
    tmp = ctx.text("tmppassword")
    if not tmp or tmp != account["tmppassword"]:
        return [el("intresult", -3)]
    if ctx.flag("testsuperpin") and account["superpinhash"]:
        return [el("intresult", -30)]
    if not set_password(s, account["id"], ctx):
        return [el("intresult", -3)]
    parts = [el("intresult", 0)]
    if ctx.device is not None:
        parts.append(el("shadowkey", ctx.device["shadowkey"]))
    return parts


def user_before_login(s, ctx):
    """The account a request before login names, or the reply that refuses it."""
    name = ctx.text("username").strip()
    account, status, users = s.resolve_user(name)
    if account is None:
        return None, [el("intresult", status), el("url", ""), el("servername", "")] + (
            [s.users_list(users)] if users else [])
    return account, None


def cmd_sendpasswd(s, ctx):
    account, refusal = user_before_login(s, ctx)
    if refusal:
        return refusal
    if ctx.flag("testsuperpin") and account["superpinhash"]:
        return [el("intresult", -30), el("url", ""), el("servername", s.name)]
    tmp = s.rng.text(10)
    s.db.execute("UPDATE accounts SET tmppassword = ? WHERE id = ?", (tmp, account["id"]))
    s.record_email("tmppassword", account["id"], account["email"],
                   {"username": account["username"], "tmppassword": tmp})
    return [el("intresult", 0)]


def cmd_testsuperpin(s, ctx):
    account, refusal = user_before_login(s, ctx)
    if refusal:
        return refusal
    if account["superpinhash"]:
        return [el("intresult", -30), el("url", ""), el("servername", s.name)]
    return [el("intresult", 0)]


def cmd_remove(s, ctx):
    s.db.execute("UPDATE devices SET removed = 1 WHERE id = ?", (ctx.device["id"],))
    return [el("intresult", 0)]


def cmd_superpinexchange(s, ctx):
    hash_ = ctx.text("hash").strip()
    package = ctx.text("package")
    account = ctx.account
    if hash_:
        s.db.execute("UPDATE accounts SET superpinhash = ? WHERE id = ?", (hash_.lower(), account["id"]))
    if package:
        s.db.execute("UPDATE accounts SET superpinpackage = ? WHERE id = ?", (package, account["id"]))
    account = s.account_by_id(account["id"])
    parts = [el("capability", account["capability"]), el("package", account["superpinpackage"])]
    if account["recoverydata"]:
        parts.append(el("recoverydata", account["recoverydata"]))
    return parts


def cmd_querycapability(s, ctx):
    action = ctx.text("action").strip().lower()
    bits = ctx.number("capability")
    account = ctx.account
    if action == "set":
        s.db.execute("UPDATE accounts SET capability = capability | ? WHERE id = ?", (bits, account["id"]))
    elif action == "unset":
        s.db.execute("UPDATE accounts SET capability = capability & ~? WHERE id = ?", (bits, account["id"]))
    account = s.account_by_id(account["id"])
    return [el("capability", account["capability"]), el("servercap", int(s.config("servercap")))]


# ---- look-ups and public data ---------------------------------------------------------------


def found_user(s, row):
    return el("user", [el("username", row["username"]), el("userid", row["id"]), el("regservername", s.name),
                       el("publicdata", "%d:%d:%s" % (row["pubmod"], row["id"], row["pubdatasecret"]))])


def cmd_search(s, ctx):
    phrase = ctx.text("searchphrase").strip()
    if not phrase:
        return [el("intresult", 0), el("users", [])]
    rows = s.db.execute("SELECT * FROM accounts WHERE accountstate != 'removed' AND (instr(lower(username), lower(?)) "
                        "OR (emailsearchable = 1 AND email = ? COLLATE NOCASE)) ORDER BY id",
                        (phrase, phrase)).fetchall()
    return [el("intresult", 0), el("users", [found_user(s, r) for r in rows])]


def cmd_lookupemail(s, ctx):
    rows = s.accounts_by_email(ctx.text("searchphrase").strip())
    return [el("intresult", 0), el("users", [found_user(s, r) for r in rows])]


def cmd_setinfo(s, ctx):
    account = ctx.account["id"]
    if ctx.env.has("language"):
        s.db.execute("UPDATE accounts SET language = ? WHERE id = ?", (ctx.text("language"), account))
    changed = False
    if ctx.env.has("pubuserdata"):
        s.db.execute("UPDATE accounts SET pubuserdata = ? WHERE id = ?", (ctx.text("pubuserdata").strip(), account))
        changed = True
    for blob in (ctx.env.find("userbloblist").iter("userblob") if ctx.env.has("userbloblist") else []):
        values = {child.tag: "".join(child.itertext()) for child in blob}
        globalid = values.get("globalid", "").strip()
        if not globalid:
            continue
        owner = s.db.execute("SELECT account FROM blobs WHERE globalid = ?", (globalid,)).fetchone()
        if owner is not None and owner["account"] != account:
            raise Refusal(E_ACCESS, "the blob belongs to another user")
        s.db.execute("INSERT OR REPLACE INTO blobs (globalid, account, type, content) VALUES (?, ?, ?, ?)",
                     (globalid, account, values.get("type", ""), values.get("content", "").strip()))
        changed = True
    if changed:
        s.pub_changed(account)
    return [el("intresult", 0)]


def cmd_getpublicuserdata(s, ctx):
    row = s.account_by_id(ctx.number("userid"))
    if row is None or ctx.text("pubdatasecret") != row["pubdatasecret"]:
        raise Refusal(E_ACCESS, "the public-data secret does not match")
    return [el("userid", row["id"]), el("pubmod", row["pubmod"]), el("email", row["email"]),
            el("pubuserdata", row["pubuserdata"]), el("rver", s.config("version")),
            el("minver", s.config("minversion"))]


def cmd_getuserblob(s, ctx):
    blob = s.db.execute("SELECT * FROM blobs WHERE globalid = ?", (ctx.text("globalid").strip(),)).fetchone()
    owner = s.account_by_id(blob["account"]) if blob is not None else None
    if owner is None or ctx.text("pubdatasecret") != owner["pubdatasecret"]:
        raise Refusal(E_ACCESS, "the public-data secret does not match")
    return [el("type", blob["type"]), el("globalid", blob["globalid"]), el("content", blob["content"])]


def cmd_getuserdatachangelist(s, ctx):
    match = re.match(r"\s*([0-9]+)", ctx.text("changelist"))
    since = int(match.group(1)) if match else 0
    rows = s.db.execute("SELECT seq, account FROM pubchanges WHERE seq > ? ORDER BY seq", (since,)).fetchall()
    top = s.db.execute("SELECT COALESCE(MAX(seq), 0) FROM pubchanges").fetchone()[0]
    users = []
    for r in rows:
        if r["account"] not in users:
            users.append(r["account"])
    return [el("intresult", 0), el("changelist", "%d:%s" % (top, ",".join(str(u) for u in users)))]


def cmd_getuserdata(s, ctx):
    device = s.device_row(ctx.number("deviceid"))
    if device is None or device["account"] != ctx.account["id"]:
        raise Refusal(E_ACCESS, "not a device of the account")
    row = s.db.execute("SELECT data FROM userdata WHERE account = ? AND globalid = ? AND type = ?",
                       (ctx.account["id"], ctx.text("dataglobalid"), ctx.text("datatype"))).fetchone()
    return [el("intresult", 0), el("b64data", base64.b64encode(bytes(row["data"])).decode() if row else "")]


# ---- key repository and server data --------------------------------------------------------


# Names the client reads as the reply's own wherever they stand.
RESERVED = ("primarycode", "secondarycode", "message", "intresult", "status")


def parcel_fields(element):
    return {child.tag: "".join(child.itertext()) for child in element}


def cmd_getparcels(s, ctx):
    if not ctx.account["capability"] & 1:
        return [el("intresult", -1020)]
    query = ctx.env.find("parcelquery")
    types = [] if query is None else ["".join(e.itertext()).strip() for e in query.iter("type")]
    statuses = [] if query is None else ["".join(e.itertext()).strip() for e in query.iter("pstatus")]
    ids = [] if query is None else ["".join(e.itertext()).strip() for e in query.iter("globalid")]
    out = []
    for row in s.db.execute("SELECT * FROM parcels WHERE account = ? ORDER BY seq", (ctx.account["id"],)).fetchall():
        fields = json.loads(row["fields"])
        if types and fields.get("type", "") not in types:
            continue
        if statuses and fields.get("pstatus", "") not in statuses:
            continue
        if ids and row["globalid"] not in ids:
            continue
        out.append(el("parcel", [el(name, value) for name, value in fields.items()]))
    return [el("intresult", 0), el("parcels", out)]


def cmd_setparcels(s, ctx):
    if not ctx.account["capability"] & 1:
        return [el("intresult", -1020)]
    parcels = ctx.env.find("parcels")
    given = [parcel_fields(element) for element in ([] if parcels is None else parcels.iter("parcel"))]
    if any(not fields.get("globalid", "").strip() or any(name in RESERVED for name in fields) for fields in given):
        return [el("intresult", -1021)]
    count = 0
    for fields in given:
        globalid = fields["globalid"].strip()
        if fields.get("delete", "").strip() == "true":
            s.db.execute("DELETE FROM parcels WHERE account = ? AND globalid = ?", (ctx.account["id"], globalid))
        else:
            seq = s.db.execute("SELECT COALESCE(MAX(seq), 0) + 1 FROM parcels").fetchone()[0]
            s.db.execute("INSERT OR REPLACE INTO parcels (account, globalid, fields, seq) VALUES (?, ?, ?, ?)",
                         (ctx.account["id"], globalid, json.dumps(fields), seq))
        count += 1
    return [el("intresult", 0), el("count", count)]


def cmd_getregserverlist(s, ctx):
    server_list = s.config("serverlist")
    return [el("intresult", 0), el("regserverlist", s.own_server_list(ctx.req) if server_list is None
                                   else server_list)]


def cmd_getbalanceserver(s, ctx):
    balance = s.config("balance") or {}
    return [el("intresult", 0), el("servername", balance.get("servername", "")), el("url", balance.get("url", ""))]


def cmd_getrepository(s, ctx):
    depot = s.config("depot")
    if not depot:
        return [el("intresult", 0)]
    return [el("intresult", 0), el("depot", depot.get("depot_b64", ""))] + [
        el(flag, bool(depot.get(flag))) for flag in ("iscloud", "isdefault", "isgroup", "isaccount")]


def cmd_getmediaupdate(s, ctx):
    media = s.config("media") or {}
    parts = []
    for item in ("main", "wizard"):
        entry = media.get(item)
        if not entry:
            continue
        file_bytes = base64.b64decode(entry.get("file_b64", ""))
        html = base64.b64decode(entry.get("html_b64", ""))
        parts.append(el(item, [el("name", entry.get("name", "")), el("file", entry.get("file_b64", "")),
                               el("md5", entry.get("md5", hashlib.md5(file_bytes).hexdigest())),
                               el("html", entry.get("html_b64", "")),
                               el("md5html", entry.get("md5html", hashlib.md5(html).hexdigest()))]))
    return [el("intresult", 0)] + parts


COMMANDS = {
    "register": ((TEMP,), cmd_register),
    "connect": ((TEMP,), cmd_connect),
    "getinfo": (ACCOUNT, cmd_getinfo),
    "relogin": (ACCOUNT, cmd_getinfo),
    "authenticate": ((FORM_B,), cmd_authenticate),
    "prelogin": ((FORM_B,), cmd_prelogin),
    "getdeviceid": (LOOKUP, cmd_getdeviceid),
    "getkey": (LOOKUP, cmd_getkey),
    "send": (LOOKUP, cmd_send),
    "notify": (LOOKUP, cmd_send),
    "getMessage": (ACCOUNT, cmd_getmessage),
    "deleteMessage": (ACCOUNT, cmd_deletemessage),
    "sendsf": (ACCOUNT, cmd_sendsf),
    "revoke": (ACCOUNT, cmd_revoke),
    "sendEmail": (ACCOUNT, cmd_sendemail),
    "sendNotification": (ACCOUNT, cmd_sendnotification),
    "isActivated": (ACCOUNT, cmd_isactivated),
    "getactivation": (ACCOUNT, cmd_getactivation),
    "changeEmail": (ACCOUNT, cmd_changeemail),
    "setpassword": (ACCOUNT, cmd_setpassword),
    "setpasswordbytmp": ((HOME, FORM_B), cmd_setpasswordbytmp),
    "sendPasswd": ((NONE,), cmd_sendpasswd),
    "testsuperpin": ((NONE,), cmd_testsuperpin),
    "remove": (ACCOUNT, cmd_remove),
    "superpinexchange": (ACCOUNT, cmd_superpinexchange),
    "querycapability": (ACCOUNT, cmd_querycapability),
    "search": ((HOME, FOREIGN, FORM_B), cmd_search),
    "lookupemail": ((HOME, FOREIGN, FORM_B), cmd_lookupemail),
    "setinfo": (ACCOUNT, cmd_setinfo),
    "getPublicUserData": (LOOKUP, cmd_getpublicuserdata),
    "getUserBlob": (LOOKUP, cmd_getuserblob),
    "getUserDataChangeList": (LOOKUP, cmd_getuserdatachangelist),
    "getUserData": (ACCOUNT, cmd_getuserdata),
    "getparcels": (ACCOUNT, cmd_getparcels),
    "setparcels": (ACCOUNT, cmd_setparcels),
    "getRegServerList": ((HOME, FORM_B), cmd_getregserverlist),
    "getBalanceServer": (ACCOUNT, cmd_getbalanceserver),
    "getrepository": (ACCOUNT, cmd_getrepository),
    "getMediaUpdate": ((NONE,), cmd_getmediaupdate),
}
