"""A registration client for the stand-in's own tests: real processes on 127.0.0.1.

It speaks the protocol as docs/protocols/registration-service.md writes it:
the server key from serverkey.htm, envelopes encrypted for it, the three
forms of the authorisation block, and replies that may come sealed for one
of its own keys.
"""

import http.client
import json
import os
import re
import signal
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import regformats as fmt  # noqa: E402

SCRIPT = os.path.join(HERE, "regstandin.py")
PYTHON = "/usr/bin/python3" if os.path.exists("/usr/bin/python3") else sys.executable
WAIT = 60   # seconds; generous, never asserted on
STORE_PASS = "store pass phrase of the tests"
INTEGRITY = "Integrity-Constant-24byt"
CODE_B = "0123456789ABCDEFGHIJabcdefghij0123456789"
CONFIG = {"dude-store-pass-phrase": STORE_PASS, "dude-integrity-constant": INTEGRITY,
          "reg-authorization-code": CODE_B}
SERVERKEY = "/vxas/kl2as/reg/serverkey.htm"
SERVICE = "/vxas/kl2as/reg/service.htm"
PLAIN_KEY_REQUEST = (b"<?xml version='1.0' encoding='UTF-8' ?><keldarine><version>1000</version>"
                     b"<requesttime>2024-03-05 14:07:09.12</requesttime></keldarine>")


class StandIn:
    """One stand-in process with its own state folder and config file."""

    def __init__(self, *extra, name="TestReg", state=None, seed=None, tls=None):
        self.tmp = tempfile.TemporaryDirectory()
        self.state = state or os.path.join(self.tmp.name, "state")
        self.name = name
        self.config_path = os.path.join(self.tmp.name, "config.json")
        with open(self.config_path, "w", encoding="utf-8") as f:
            json.dump(CONFIG, f)
        args = [PYTHON, "-B", SCRIPT, "--port", "0", "--state", self.state, "--config", self.config_path,
                "--name", name]
        if seed is not None:
            args += ["--seed", str(seed)]
        if tls:
            args += ["--tls-port", "0", "--cert", tls[0], "--key", tls[1]]
        args += list(extra)
        self.proc = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        line = self.proc.stdout.readline()
        if not line.startswith("READY "):
            self.proc.kill()
            _, error = self.proc.communicate(timeout=WAIT)
            self.proc.stdout.close()
            self.proc.stderr.close()
            self.tmp.cleanup()
            raise RuntimeError("stand-in did not start: %r %s" % (line, error))
        ports = [int(p) for p in line.split()[1:]]
        self.port = ports[0]
        self.tls_port = ports[1] if len(ports) > 1 else None

    def stop(self):
        if self.proc.returncode is not None:
            return
        os.kill(self.proc.pid, signal.SIGTERM)
        self.proc.wait(WAIT)
        self.proc.stdout.close()
        self.proc.stderr.close()

    def close(self):
        self.stop()
        self.tmp.cleanup()

    def request(self, method, path, body=b"", headers=None, timeout=WAIT):
        conn = http.client.HTTPConnection("127.0.0.1", self.port, timeout=timeout)
        try:
            conn.request(method, path, body=body, headers=headers or {})
            resp = conn.getresponse()
            return resp.status, {k.lower(): v for k, v in resp.getheaders()}, resp.read()
        finally:
            conn.close()

    def control(self, path, payload=None, method="POST"):
        body = json.dumps(payload).encode() if payload is not None else b""
        status, _, data = self.request(method, "/_standin/" + path, body)
        return status, (json.loads(data) if data.startswith(b"{") else data)

    def ok(self, path, payload=None, method="POST"):
        status, data = self.control(path, payload, method)
        if status != 200:
            raise AssertionError("control %s: %s %s" % (path, status, data))
        return data

    def requests_log(self):
        try:
            with open(os.path.join(self.state, "requests.jsonl"), encoding="utf-8") as f:
                return [json.loads(line) for line in f]
        except FileNotFoundError:
            return []


class Key:
    """A client-side RSA key with its code and public block."""

    def __init__(self, code, device, bits=1024):
        self.code = code
        self.private = fmt.rsa_private_key(bits, fmt.Random())
        self.block = fmt.public_key_block(self.private.public_key(), code.encode(), b"Keldarine Key " + code.encode(),
                                          b"This key was created by your Keldarine software", device.encode(),
                                          STORE_PASS.encode())


_next_code = [100]


def new_key(device):
    _next_code[0] += 1
    return Key("%d#" % _next_code[0], device)


class Reply:
    def __init__(self, status, raw, plain, sealed_for):
        self.status = status
        self.raw = raw
        self.body = plain
        self.sealed_for = sealed_for

    def text(self, name):
        return fmt.reply_text(self.body, name)

    def number(self, name):
        value = self.text(name)
        return None if value is None else int(value)

    def all(self, name):
        return ["".join(e.itertext()) for e in fmt.ET.fromstring(self.body).iter(name)]

    @property
    def primary(self):
        return self.number("primarycode")


class Client:
    """Talks to one stand-in: its server key, its own temporary key and device keys."""

    def __init__(self, standin):
        self.s = standin
        self.temp = new_key("$temporary-key$")
        self.keys = {self.temp.code: self.temp}
        status, _, body = standin.request("POST", SERVERKEY + "?vx-id=t", PLAIN_KEY_REQUEST)
        assert status == 200, status
        self.server_block = fmt.reply_text(body, "publickey").encode("utf-8")
        self.server = fmt.KeyBlock(self.server_block, STORE_PASS.encode())

    def seal(self, plain, server=None):
        server = server or self.server
        return fmt.message_encrypt(server.public_key, server.key_code.encode(), plain, INTEGRITY.encode())

    def post(self, plain):
        status, _, raw = self.s.request("POST", SERVICE + "?vx-id=x", self.seal(plain))
        return self.reply(status, raw)

    def reply(self, status, raw):
        plain, sealed_for = raw, None
        if raw.startswith(b"-----BEGIN "):
            sealed_for = fmt.message_key_code(raw).decode()
            key = self.keys.get(sealed_for)
            plain = fmt.message_decrypt(key.private, raw, INTEGRITY.encode()) if key else b""
        return Reply(status, raw, plain, sealed_for)

    def call(self, command, body=b"", auth=None):
        return self.post(fmt.envelope(command, (auth or b"") + body))

    def temp_tags(self, second_only=False):
        tags = b"" if second_only else b"<publickey></publickey>"
        return tags + b"<publickey2>" + self.temp.block + b"</publickey2>"

    def temp_auth(self):
        return b"<authorization>" + self.temp_tags(True) + b"</authorization>"

    def form_b(self, code=None, regserver="TestReg"):
        return (b"<authorization><regserver>" + regserver.encode() + b"</regserver><code>"
                + (code or CODE_B).encode() + b"</code>" + self.temp_tags() + b"</authorization>")

    @staticmethod
    def form_a(device, md5=None, shadow=None, extra=b""):
        out = b"<authorization><deviceid>%d</deviceid>" % device
        if md5:
            out += b"<md5password>" + md5.encode() + b"</md5password>"
        if shadow:
            out += b"<shadowkey>" + shadow.encode() + b"</shadowkey>"
        return out + extra + b"</authorization>"

    # ---- commands as the client writes them ----

    def register(self, name, md5, email="", devicename="dev", password=b""):
        inner = b"<enduser>"
        if email:
            inner += b"<email>" + email.encode() + b"</email>"
        inner += b"<emailsearchable>true</emailsearchable><md5password>" + md5.encode() + b"</md5password>"
        if password:
            inner += b"<password>" + password + b"</password>"
        inner += (text_tag("username", name) + text_tag("devicename", devicename)
                  + b"<clientversion>4.6.8.2441</clientversion><language>en</language></enduser>")
        return self.call("register", inner, self.temp_auth())

    def connect(self, name, md5="", tmppassword="", devicename="dev", removedevice=False, package="", hardwareid=""):
        inner = b"<enduser>" + text_tag("username", name)
        if md5:
            inner += b"<md5password>" + md5.encode() + b"</md5password>"
        if tmppassword:
            inner += b"<tmppassword>" + tmppassword.encode() + b"</tmppassword>"
        inner += (text_tag("devicename", devicename) + b"<removedevice>"
                  + (b"true" if removedevice else b"false") + b"</removedevice>"
                  b"<clientversion>4.6.8.2441</clientversion>"
                  + (text_tag("hardwareid", hardwareid) if hardwareid else b"") + b"<language>en</language></enduser>")
        if package:
            inner += b"<superpinpackage>" + package.encode() + b"</superpinpackage>"
        return self.call("connect", inner, self.temp_auth())


def md5hex(text):
    return fmt.hashlib.md5(text.encode("utf-8")).hexdigest()


def text_tag(name, value):
    """An element written by the client's text rule: plain, CDATA, or escaped when it holds "]]>"."""
    if not any(ch in value for ch in "\"&'<>"):
        inner = value
    elif "]]>" not in value:
        inner = "<![CDATA[" + value + "]]>"
    else:
        inner = (value.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;").replace('"', "&quot;")
                 .replace("'", "&#39;"))
    return ("<%s>%s</%s>" % (name, inner, name)).encode("utf-8")


def tags(name, value):
    return ("<%s>%s</%s>" % (name, value, name)).encode("utf-8")


def secrets_of(standin, user):
    return standin.ok("secrets/" + user, method="GET")


def found_in_log(standin, needle):
    """Whether a text occurs anywhere in the request log."""
    with open(os.path.join(standin.state, "requests.jsonl"), encoding="utf-8") as f:
        return needle in f.read()


def strip_cr(block):
    return re.sub(rb"\r", b"", block)
