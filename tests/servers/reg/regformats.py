"""Byte formats of the registration-server stand-in and its tests.

Written from docs/protocols/registration-service.md, not from the client:
the key store's armoured key blocks and messages (RSA only), the RSA
payload with its digest, the request envelope and the reply writer, and a
random source that a seed can fix (secrets and the RSA server key alike).
Only python's standard library and python3-cryptography are used; the AES
container that seals key blocks is the one the host stand-in speaks
(tests/servers/host/hostformats.py).
"""

import base64
import hashlib
import os
import re
import struct
import sys
import xml.etree.ElementTree as ET

from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import padding, rsa

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "host"))
from hostformats import ContainerError, container_decrypt, container_encrypt  # noqa: E402

# ---- random source -------------------------------------------------------------


class Random:
    """Random bytes: the system's, or a SHA-256 counter stream when seeded."""

    def __init__(self, seed=None):
        self.seeded = seed is not None
        self._seed = hashlib.sha256(b"regstandin:" + str(seed).encode("utf-8")).digest() if self.seeded else None
        self._counter = 0

    def bytes(self, n):
        if not self.seeded:
            return os.urandom(n)
        out = bytearray()
        while len(out) < n:
            self._counter += 1
            out += hashlib.sha256(self._seed + self._counter.to_bytes(8, "big")).digest()
        return bytes(out[:n])

    def below(self, n):
        """A number in [0, n) without modulo bias."""
        size = (n.bit_length() + 7) // 8 + 8
        return int.from_bytes(self.bytes(size), "big") % n

    def text(self, length, alphabet="ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789"):
        return "".join(alphabet[self.below(len(alphabet))] for _ in range(length))

    def hex(self, nbytes):
        return self.bytes(nbytes).hex()


_SMALL_PRIMES = [p for p in range(3, 3000) if all(p % d for d in range(2, int(p ** 0.5) + 1))]


def _probable_prime(n, rng, rounds=24):
    for p in _SMALL_PRIMES:
        if n % p == 0:
            return n == p
    d, s = n - 1, 0
    while d % 2 == 0:
        d //= 2
        s += 1
    for _ in range(rounds):
        a = 2 + rng.below(n - 3)
        x = pow(a, d, n)
        if x in (1, n - 1):
            continue
        for _ in range(s - 1):
            x = pow(x, 2, n)
            if x == n - 1:
                break
        else:
            return False
    return True


def _prime(bits, rng, e):
    while True:
        candidate = int.from_bytes(rng.bytes(bits // 8), "big") | (3 << (bits - 2)) | 1
        if candidate % e != 1 and _probable_prime(candidate, rng):
            return candidate


def rsa_private_key(bits, rng):
    """An RSA key with exponent 65537: OpenSSL's, or, when the source is seeded, one made from it."""
    e = 65537
    if not rng.seeded:
        return rsa.generate_private_key(public_exponent=e, key_size=bits)
    while True:
        p = _prime(bits // 2, rng, e)
        q = _prime(bits // 2, rng, e)
        if p != q and (p * q).bit_length() == bits:
            break
    if p < q:
        p, q = q, p
    d = pow(e, -1, (p - 1) * (q - 1))
    numbers = rsa.RSAPrivateNumbers(p, q, d, d % (p - 1), d % (q - 1), pow(q, -1, p),
                                    rsa.RSAPublicNumbers(e, p * q))
    return numbers.private_key()


# ---- key-store key blocks and messages -------------------------------------------

RSA_VERSION = b"1.0/RSA/PEM"
OAEP = padding.OAEP(mgf=padding.MGF1(algorithm=hashes.SHA1()), algorithm=hashes.SHA1(), label=None)


class FormatError(Exception):
    """A key block or message that cannot be read."""


def b64url(raw):
    """URL-safe Base64 without padding."""
    return base64.urlsafe_b64encode(raw).rstrip(b"=").decode("ascii")


def _b64_lines(raw):
    text = base64.b64encode(raw)
    return b"".join(text[i:i + 76] + b"\r\n" for i in range(0, len(text), 76))


def _b64_lenient(text):
    """Base64 with everything outside the alphabet skipped, as the key store reads it."""
    clean = re.sub(rb"[^A-Za-z0-9+/]", b"", text)
    clean += b"=" * (-len(clean) % 4)
    try:
        return base64.b64decode(clean)
    except ValueError:
        raise FormatError("bad Base64")


def _armoured_body(text):
    """The bytes behind the first empty line and before the END marker."""
    head = text.find(b"\r\n\r\n")
    if head < 0:
        raise FormatError("no empty line after the header")
    body = text[head + 4:]
    end = body.find(b"-----END")
    return body[:end] if end >= 0 else body


def _value(text, name):
    """The key store's value lookup: the first occurrence of name, when an "=" follows."""
    at = text.find(name)
    if at < 0 or text[at + len(name):at + len(name) + 1] != b"=":
        return None
    rest = text[at + len(name) + 1:]
    end = rest.find(b"\r\n")
    value = rest if end < 0 else rest[:end]
    return value or None


def key_version(block):
    """1000 for "Version: 1.0", 2000 for "Version: 2.0": the number the key store files a block under."""
    at = block.find(b"Version:")
    if at < 0:
        return 1000
    i = at + len(b"Version:")
    while i < len(block) and not block[i:i + 1].isdigit():
        i += 1
    digits = b""
    while i < len(block) and (block[i:i + 1].isdigit() or block[i:i + 1] == b".") and len(digits) < 20:
        if block[i:i + 1] != b".":
            digits += block[i:i + 1]
        i += 1
    v = int(digits or b"0") & 0xFFFFFFFF
    if v <= 99:
        v *= 100
    if v <= 999:
        v *= 10
    return v


def _package_key(store_pass):
    return hashlib.md5(store_pass).digest()


def public_key_block(public_key, key_code, name, comment, device, store_pass):
    """A public key block of an RSA key, sealed with the store pass phrase."""
    pem = public_key.public_bytes(serialization.Encoding.PEM, serialization.PublicFormat.SubjectPublicKeyInfo)
    package = (b"version=" + RSA_VERSION + b"\r\nkey-code=" + key_code + b"\r\nname=" + name + b"\r\ncomment="
               + comment + b"\r\ndevicename=" + device + b"\r\n" + b"\r\n" + pem)
    sealed = container_encrypt(package, _package_key(store_pass), 1)
    return (b"-----BEGIN DUDE PUBLIC KEY BLOCK-----\r\nVersion: 2.0\r\n\r\n" + _b64_lines(sealed)
            + b"-----END DUDE PUBLIC KEY BLOCK-----")


class KeyBlock:
    """What a key block holds: version, identity texts and, for RSA, the public key."""

    def __init__(self, block, store_pass):
        self.block = block
        self.version = key_version(block)
        try:
            package = container_decrypt(_b64_lenient(_armoured_body(block)), _package_key(store_pass))
        except ContainerError as error:
            raise FormatError("the key block does not open: %s" % error)
        fields = {}
        for name in (b"version", b"key-code", b"name", b"comment", b"devicename"):
            value = _value(package, name)
            if value is None:
                raise FormatError("the key block lacks %s" % name.decode())
            fields[name.decode()] = value.decode("utf-8", "replace")
        self.key_version_text = fields["version"]
        self.key_code = fields["key-code"]
        self.name = fields["name"]
        self.comment = fields["comment"]
        self.device = fields["devicename"]
        self.public_key = None
        if "PEM" in self.key_version_text:
            begin = package.find(b"-----BEGIN PUBLIC KEY-----")
            if begin < 0:
                raise FormatError("no public key in the block")
            try:
                self.public_key = serialization.load_pem_public_key(package[begin:])
            except ValueError:
                raise FormatError("the public key does not read")

    @property
    def is_rsa(self):
        return self.public_key is not None


def rsa_payload(public_key, data, integrity):
    """CR LF, then blocks of uint16-LE length and OAEP ciphertext over data and its digest."""
    k = (public_key.key_size + 7) // 8
    stream = data + hashlib.sha256(data + integrity).digest()
    out = bytearray(b"\r\n")
    for start in range(0, len(stream), k - 42):
        cipher = public_key.encrypt(stream[start:start + k - 42], OAEP)
        out += struct.pack("<H", len(cipher)) + cipher
    return bytes(out)


def message_encrypt(public_key, key_code, data, integrity):
    """An armoured message of data for the RSA key that carries key_code."""
    text = b"version=" + RSA_VERSION + b"\r\nkey-code=" + key_code + b"\r\n" + rsa_payload(public_key, data, integrity)
    return (b"-----BEGIN DUDE MESSAGE-----\r\nVersion: 1.0\r\nKey-Code: " + key_code + b"\r\n\r\n"
            + _b64_lines(text) + b"-----END DUDE MESSAGE-----\r\n")


def message_key_code(message):
    """The key code a message names on its "Key-Code:" line, or None."""
    match = re.search(rb"Key-Code: ([^\r\n]*)", message)
    return match.group(1).strip() if match else None


def message_decrypt(private_key, message, integrity):
    """The data of an armoured message for an RSA key; FormatError when it does not open."""
    if not message.startswith(b"-----BEGIN "):
        raise FormatError("not an armoured message")
    text = _b64_lenient(_armoured_body(message))
    head = text.find(b"\r\n\r\n")
    if head < 0:
        raise FormatError("no payload")
    blocks = text[head + 4:]
    plain = bytearray()
    pos = 0
    while pos < len(blocks):
        if len(blocks) - pos < 2:
            raise FormatError("block size missing")
        (length,) = struct.unpack_from("<H", blocks, pos)
        if pos + 2 + length > len(blocks):
            raise FormatError("block length exceeds the message")
        try:
            plain += private_key.decrypt(blocks[pos + 2:pos + 2 + length], OAEP)
        except ValueError:
            raise FormatError("a block does not decrypt")
        pos += 2 + length
    if len(plain) < 32:
        raise FormatError("no room for the digest")
    data, digest = bytes(plain[:-32]), bytes(plain[-32:])
    if hashlib.sha256(data + integrity).digest() != digest:
        raise FormatError("the digest does not match")
    return data


# ---- request envelope ------------------------------------------------------------


def request_time():
    import time
    now = time.time()
    return time.strftime("%Y-%m-%d %H:%M:%S", time.localtime(now)) + (".%02d" % int((now % 1) * 100))


def envelope(command, body=b"", time_text=None):
    """The request envelope as the client writes it: one line, no escaping."""
    parts = [b"<?xml version='1.0' encoding='UTF-8' ?><keldarine><version>1000</version>"]
    if command is not None:
        parts.append(b"<command>" + command.encode("utf-8") + b"</command>")
    parts.append(b"<requesttime>" + (time_text or request_time()).encode("ascii") + b"</requesttime>")
    parts.append(body)
    parts.append(b"</keldarine>")
    return b"".join(parts)


class EnvelopeError(Exception):
    """A request that is no envelope: no XML, another root, a DOCTYPE or an entity."""


_FORBIDDEN = re.compile(rb"<!\s*(DOCTYPE|ENTITY)", re.IGNORECASE)


class Envelope:
    """A parsed request: its command, the authorisation block and the body.

    Elements are looked up by name as the first of that name, in the
    authorisation block or in the body (told apart by their parent). Key
    blocks and messages are cut from the raw bytes, so their CR LF survive.
    """

    def __init__(self, raw):
        if _FORBIDDEN.search(raw):
            raise EnvelopeError("DOCTYPE or entity")
        try:
            root = ET.fromstring(raw)
        except ET.ParseError as error:
            raise EnvelopeError("no XML: %s" % error)
        if root.tag != "keldarine":
            raise EnvelopeError("root element %s" % root.tag)
        self.raw = raw
        self.root = root
        self.command = (root.findtext("command") or "").strip() or None
        self.auth = root.find("authorization")
        self.body = [child for child in root if child.tag not in ("version", "command", "requesttime",
                                                                   "authorization")]
        start = raw.find(b"<authorization>")
        end = raw.find(b"</authorization>", start) if start >= 0 else -1
        if start >= 0 and end >= 0:
            self.raw_auth = raw[start:end + len(b"</authorization>")]
            self.raw_body = raw[:start] + raw[end + len(b"</authorization>"):]
        else:
            self.raw_auth = b""
            self.raw_body = raw

    def text(self, name, default=None):
        """The text of the first body element of that name anywhere below the body."""
        for top in self.body:
            for element in top.iter(name):
                return "".join(element.itertext())
        return default

    def find(self, name):
        for top in self.body:
            for element in top.iter(name):
                return element
        return None

    def has(self, name):
        return self.find(name) is not None

    def auth_text(self, name, default=None):
        if self.auth is None:
            return default
        element = self.auth.find(name)
        return default if element is None else "".join(element.itertext())

    def auth_names(self):
        return [] if self.auth is None else [child.tag for child in self.auth]

    @staticmethod
    def _raw(raw, name):
        match = re.search(rb"<" + name.encode() + rb">(.*?)</" + name.encode() + rb">", raw, re.DOTALL)
        return match.group(1) if match else None

    def raw_text(self, name):
        """The bytes of the first body element of that name, as sent."""
        return self._raw(self.raw_body, name)

    def raw_auth_text(self, name):
        return self._raw(self.raw_auth, name)

    def element_lengths(self):
        """[name, length of its text] of every element of the request but the envelope's own."""
        out = []
        for part in ([self.auth] if self.auth is not None else []) + self.body:
            for element in part.iter():
                if element is part and element.tag == "authorization":
                    continue
                out.append([element.tag, len("".join(element.itertext())) if len(element) == 0 else 0])
        return out


# ---- replies ---------------------------------------------------------------------


class Reply:
    """What the HTTP layer sends, with the faults that shape the sending."""

    def __init__(self, status=200, body=b"", content_type="text/xml; charset=utf-8", headers=None):
        self.status = status
        self.body = body
        self.plain = body               # the body before it was sealed
        self.content_type = content_type
        self.headers = list(headers or [])
        self.delay = 0.0
        self.cut = None                 # "before_headers" or "mid_body"
        self.close = False


XML_HEAD = '<?xml version="1.0" encoding="UTF-8"?>'


def esc(value):
    """Element text: markup characters escaped, every CR written as a character reference."""
    text = value if isinstance(value, str) else value.decode("utf-8", "replace")
    return (text.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")
            .replace("\r", "&#13;"))


def el(name, value=""):
    """One element; value is text, a number, a bool, or a list of elements already written."""
    if isinstance(value, bool):
        value = "true" if value else "false"
    elif isinstance(value, int):
        value = str(value)
    elif isinstance(value, list):
        return "<%s>%s</%s>" % (name, "".join(value), name)
    elif value is None:
        value = ""
    return "<%s>%s</%s>" % (name, esc(value), name)


def document(parts):
    return (XML_HEAD + "<keldarine>" + "".join(parts) + "</keldarine>").encode("utf-8")


def exception_document(primary, secondary=0, message=""):
    return document([el("primarycode", int(primary)), el("secondarycode", int(secondary)), el("message", message)])


def reply_text(body, name):
    """Client side: the text of the first element of that name, or None; CR references resolved."""
    root = ET.fromstring(body)
    for element in root.iter(name):
        return "".join(element.itertext())
    return None


# ---- the registration-server list --------------------------------------------------

SERVER_LIST_KEYS = ("reg-server-url", "notification-url", "update-program-url", "log-upload-url",
                    "redirector-url", "ping-url")


def server_list(servers):
    """INI text of [(name, {key: value}, version)], CR LF lines, a blank line between groups."""
    groups = []
    for name, urls, version in servers:
        lines = ["[%s]" % name]
        for key in SERVER_LIST_KEYS:
            if urls.get(key):
                lines.append("%s=%s" % (key, urls[key]))
        lines.append("reg-ver=%s" % version)
        groups.append("\r\n".join(lines) + "\r\n")
    return "\r\n".join(groups)
