"""Byte formats shared by the host-server stand-in and its tests.

Everything here is written from the protocol documents in docs/protocols/,
not from the client: the AES container (versions 1 and 2), the log frame
with its checksum, the session key code, the harbourstock reply and the
ZODa3 authentication hashes. Only python's standard library and
python3-cryptography (for the single AES block operation) are used.
"""

import base64
import hashlib
import os
import struct
import zlib
from xml.sax.saxutils import escape

from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes

# ---- AES container -----------------------------------------------------------


class ContainerError(Exception):
    """A container that cannot be read: wrong key, truncated, unknown version."""


class _Block:
    """Single-block AES encryption and decryption under one key."""

    def __init__(self, key):
        if len(key) not in (16, 24, 32):
            raise ContainerError("invalid key length")
        cipher = Cipher(algorithms.AES(key), modes.ECB())
        self._enc = cipher.encryptor()
        self._dec = cipher.decryptor()

    def e(self, block):
        assert len(block) == 16
        return self._enc.update(block)

    def d(self, block):
        assert len(block) == 16
        return self._dec.update(block)


def _xor(a, b):
    return bytes(x ^ y for x, y in zip(a, b))


def _trailer(version, plain, r):
    if version == 1:
        return r[:4]
    return struct.pack("<I", zlib.crc32(plain) & 0xFFFFFFFF)


def container_encrypt(plain, key, version=1, crypt_type=0, r=None):
    """Seals plain into a container of 22 bytes more; r fixes the random block."""
    if version not in (1, 2):
        raise ContainerError("unknown container version")
    aes = _Block(key)
    r = os.urandom(16) if r is None else r
    s = plain + _trailer(version, plain, r)
    m = len(s)
    head = bytes([version, 0 if version == 1 else crypt_type & 0xFF])
    if m <= 15:
        if version == 1:
            e1 = aes.e(r[m:] + s)
            t = _xor(e1[16 - m:], r[:m])
            e2 = aes.e(r[:m] + e1[:16 - m])
            return head + e2 + t
        d2 = _xor(s, r[:m])
        e1 = aes.e(r[m:] + d2)
        e2 = aes.e(r[:m] + e1[:16 - m])
        return head + e2 + e1[16 - m:]
    out = bytearray(head + aes.e(r))
    full = m // 16
    c = m % 16
    x = r
    blocks = []
    for i in range(full):
        p = s[16 * i:16 * i + 16]
        if version == 1:
            blocks.append((aes.e(p), x))
            x = _xor(x, p)
        else:
            cb = aes.e(_xor(p, x))
            blocks.append((cb, x))
            x = cb
    if c == 0:
        for ep, xi in blocks:
            out += _xor(ep, xi) if version == 1 else ep
        return bytes(out)
    last = s[16 * full:]
    for ep, xi in blocks[:-1]:
        out += _xor(ep, xi) if version == 1 else ep
    ep_k, x_k = blocks[-1]
    if version == 1:
        # x is X_(k+1) here: X_k xor P_k.
        z = aes.e(_xor(last, x[:c]) + ep_k[c:])
        out += z + _xor(ep_k, x_k)[:c]
    else:
        z = aes.e(_xor(last + bytes(16 - c), ep_k))
        out += z + ep_k[:c]
    return bytes(out)


def container_decrypt(data, key):
    """The plaintext of a container; ContainerError when it does not open."""
    if len(data) < 18:
        raise ContainerError("container shorter than 18 bytes")
    version = data[0]
    if version not in (1, 2):
        raise ContainerError("unknown container version")
    aes = _Block(key)
    y = aes.d(data[2:18])
    body = data[18:]
    m = len(body)
    if m < 16:
        e1 = y[m:] + (_xor(body, y[:m]) if version == 1 else body)
        s = aes.d(e1)[16 - m:]
        if version == 2:
            s = _xor(s, y[:m])
    else:
        r = y
        full = m // 16
        c = m % 16
        blocks = [body[16 * i:16 * i + 16] for i in range(full)]
        tail = body[16 * full:]
        x = r
        s = bytearray()
        plain_blocks = blocks if c == 0 else blocks[:-1]
        for cb in plain_blocks:
            if version == 1:
                p = aes.d(_xor(cb, x))
                x = _xor(x, p)
            else:
                p = _xor(aes.d(cb), x)
                x = cb
            s += p
        if c:
            dz = aes.d(blocks[-1])
            if version == 1:
                ep_k = _xor(tail, x[:c]) + dz[c:]
                p_k = aes.d(ep_k)
                x_next = _xor(x, p_k)
                s += p_k + _xor(dz[:c], x_next[:c])
            else:
                c_k = tail + dz[c:]
                p_k = _xor(aes.d(c_k), x)
                s += p_k + _xor(dz[:c], c_k[:c])
        s = bytes(s)
        y = r
    if len(s) < 4:
        raise ContainerError("container without trailer")
    plain, trailer = s[:-4], s[-4:]
    if trailer != _trailer(version, plain, y):
        raise ContainerError("container corrupted or wrong key")
    return plain


def password_key(password):
    """The key of what the older protocol exchanges: MD5 of the UTF-8 password."""
    return hashlib.md5(password.encode("utf-8")).digest()


# ---- Log frame -----------------------------------------------------------------

FRAME_START = bytes.fromhex("fa01ab02")
FRAME_END = bytes.fromhex("fa02cdfe")
FRAME_OVERHEAD = 46


def frame_checksum(ident32, data):
    h = 0
    for b in ident32 + data:
        h = ((h << 4) + b) & 0xFFFFFFFF
        g = h & 0xF0000000
        if g:
            h ^= g
            # The shift copies the sign bit: 0xF0000000 gives 0xFFFFFFF0.
            signed = g - 0x100000000 if g & 0x80000000 else g
            h ^= (signed >> 24) & 0xFFFFFFFF
    return ((h & 0xFFFF) ^ (h >> 16)) & 0xFFFF


def frame_build(ident, data):
    ident32 = ident.ljust(32, b"\0")
    return (FRAME_START + struct.pack("<HI", frame_checksum(ident32, data), len(data))
            + ident32 + data + FRAME_END)


def frame_parse(buf, offset=0):
    """(ident, data, end offset) of a whole, consistent frame at offset, or None."""
    if len(buf) - offset < FRAME_OVERHEAD or buf[offset:offset + 4] != FRAME_START:
        return None
    checksum, length = struct.unpack_from("<HI", buf, offset + 4)
    end = offset + FRAME_OVERHEAD + length
    if end > len(buf):
        return None
    ident = buf[offset + 10:offset + 42]
    data = buf[offset + 42:offset + 42 + length]
    if buf[end - 4:end] != FRAME_END or frame_checksum(ident, data) != checksum:
        return None
    return ident, data, end


def frame_ends(buf):
    """End offsets of the whole frames that follow each other from offset 0."""
    ends = []
    pos = 0
    while pos < len(buf):
        parsed = frame_parse(buf, pos)
        if parsed is None:
            break
        pos = parsed[2]
        ends.append(pos)
    return ends


# ---- Sessions ------------------------------------------------------------------


def key_code(password_hex, next_code):
    """Upper-case hex MD5 over the next code laid on the decoded password."""
    digits = "".join(ch for ch in password_hex if ch in "0123456789abcdefABCDEF")
    if len(digits) % 2:
        digits = "0" + digits
    p = bytes.fromhex(digits)
    out = bytearray()
    for i, pb in enumerate(p):
        c = next_code[i] if i < len(next_code) else 0
        out.append(0x01 if c == pb else c ^ pb)
    return hashlib.md5(bytes(out)).hexdigest().upper()


# ---- Replies -------------------------------------------------------------------


class Reply:
    """What the HTTP layer sends, with the faults that shape the sending."""

    def __init__(self, status=200, body=b"", content_type=None, headers=None):
        self.status = status
        self.body = body
        self.content_type = content_type
        self.headers = list(headers or [])
        self.delay = 0.0
        self.trickle = None             # (chunk size, interval)
        self.cut = None                 # "before_headers", "mid_body" or "mid_body_unsized"
        self.hang = False

    def drop_header(self, name):
        self.headers = [(k, v) for k, v in self.headers if k.lower() != name.lower()]


def bare(status):
    """A reply without body: HTTP status alone."""
    return Reply(status)


def data_reply(data, total):
    return Reply(200, data, "application/octet-stream", [("P1Length", str(total))])


def harbourstock(errorcode, status=None, message="", restore=None):
    """The XML reply of the older protocol; restore is (restoreid, lastlog, logoffset)."""
    parts = ['<?xml version="1.0" encoding="utf-8"?><harbourstock>']
    parts.append("<errorcode>%d</errorcode>" % errorcode)
    if status is not None:
        parts.append("<status>%d</status>" % status)
    parts.append("<message>%s</message>" % escape(message))
    if restore is not None:
        parts.append("<restoreid>%d</restoreid><lastlog>%d</lastlog><logoffset>%d</logoffset>" % restore)
    parts.append("</harbourstock>")
    return "".join(parts).encode("utf-8")


# ---- ZODa3 ---------------------------------------------------------------------


def b64url(raw):
    return base64.urlsafe_b64encode(raw).rstrip(b"=").decode("ascii")


def b64url_decode(text):
    text = text.strip()
    return base64.urlsafe_b64decode(text + "=" * (-len(text) % 4))


def zoda3_auth(cmd, segments, secret):
    """Auth code of a request: cmd, each "/"+segment before "auth", the secret."""
    h = hashlib.sha256(cmd.encode("utf-8"))
    for seg in segments:
        h.update(b"/" + seg)
    h.update(secret)
    return b64url(h.digest())


def zoda3_tail(json_bytes, secret):
    return b64url(hashlib.sha256(json_bytes + secret).digest())


def public_prefix(space_id):
    """The 8-letter path prefix of a Space's public links (triple32, base 21)."""
    x = (int(space_id) + 1) & 0xFFFFFFFF
    x ^= x >> 17
    x = (x * 0xED5AD4BB) & 0xFFFFFFFF
    x ^= x >> 11
    x = (x * 0xAC4C1B51) & 0xFFFFFFFF
    x ^= x >> 15
    x = (x * 0x31848BAB) & 0xFFFFFFFF
    x ^= x >> 14
    letters = "bcdfghjklmnpqrstvwxyz"
    out = ""
    while True:
        out = letters[x % 21] + out
        x //= 21
        if x == 0:
            break
    return out.rjust(8, "b")
