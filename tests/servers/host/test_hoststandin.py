#!/usr/bin/python3
"""The host-server stand-in's own tests: real processes on 127.0.0.1.

Run as "python3 -m unittest discover -s tests/servers/host". Each test
class starts the stand-in as a child process on a free port with a fresh
state folder and stops it by its pid.
"""

import base64
import hashlib
import http.client
import json
import os
import re
import signal
import socket
import ssl
import subprocess
import sys
import tempfile
import threading
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import hostformats as fmt  # noqa: E402

SCRIPT = os.path.join(HERE, "hoststandin.py")
PYTHON = "/usr/bin/python3" if os.path.exists("/usr/bin/python3") else sys.executable
PW = "00112233445566778899aabbccddeeff"
FRAME_ID = b"0123456789ABCDEF0123456789ABCDEF"
FRAME_ABC = bytes.fromhex(
    "fa01ab0209e2030000003031323334353637383941424344454630313233343536373839414243444546616263fa02cdfe")
WAIT = 60   # seconds; generous, never asserted on


class StandIn:
    """One stand-in process with its own state folder."""

    def __init__(self, *extra, state=None, tls=None):
        self.tmp = None
        if state is None:
            self.tmp = tempfile.TemporaryDirectory()
            state = self.tmp.name
        self.state = state
        args = [PYTHON, "-B", SCRIPT, "--port", "0", "--state", state, "--version", "3.7.5", "--base", "/base"]
        if tls:
            args += ["--tls-port", "0", "--cert", tls[0], "--key", tls[1]]
        args += list(extra)
        self.proc = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        line = self.proc.stdout.readline()
        if not line.startswith("READY "):
            self.proc.kill()
            raise RuntimeError("stand-in did not start: %r %s" % (line, self.proc.stderr.read()))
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
        if self.tmp:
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

    def requests_log(self):
        with open(os.path.join(self.state, "requests.jsonl"), encoding="utf-8") as f:
            return [json.loads(line) for line in f]


def errorcode(body):
    match = re.search(rb"<errorcode>(-?[0-9]+)</errorcode>", body)
    return int(match.group(1)) if match else None


def status_flags(body):
    match = re.search(rb"<status>([0-9]+)</status>", body)
    return int(match.group(1)) if match else None


class Session:
    """A client-side KL2 session, as the protocol document describes it."""

    def __init__(self, standin, sid, password, path):
        self.standin = standin
        self.password = password
        status, headers, _ = standin.request("POST", path, b"LOGIN\r\n")
        assert status == 200, status
        self.id = headers["p1session"]
        self.code = bytes.fromhex(headers["p1nextcode"])

    def headers(self, extra=None):
        h = {"P1Session": self.id, "P1KeyCode": fmt.key_code(self.password, self.code)}
        h.update(extra or {})
        return h

    def send(self, method, path, body=b"", extra=None):
        status, headers, data = self.standin.request(method, path, body, self.headers(extra))
        if "p1nextcode" in headers:
            self.code = bytes.fromhex(headers["p1nextcode"])
        return status, headers, data


class FormatsTest(unittest.TestCase):
    def test_frame_of_the_document(self):
        self.assertEqual(fmt.frame_build(FRAME_ID, b"abc"), FRAME_ABC)
        self.assertEqual(fmt.frame_checksum(FRAME_ID, b"abc"), 0xE209)
        self.assertEqual(fmt.frame_checksum(bytes(32), b"abc"), 0x6783)
        self.assertEqual(fmt.frame_parse(FRAME_ABC), (FRAME_ID, b"abc", 49))

    def test_frame_parse_refuses_damage(self):
        for i in (0, 4, 6, 12, 44, 45):
            broken = bytearray(FRAME_ABC)
            broken[i] ^= 0x40
            self.assertIsNone(fmt.frame_parse(bytes(broken)), i)
        self.assertIsNone(fmt.frame_parse(FRAME_ABC[:-1]))
        self.assertEqual(fmt.frame_ends(FRAME_ABC * 2 + FRAME_ABC[:20]), [49, 98])

    def test_key_codes(self):
        cases = [(bytes.fromhex("00ff00ff"), "C6071060CA3A33B405C36A40D652ED19"),
                 (b"", "265EC7764ABC66F3915BBEF6E76FB8B5")]
        for code, expected in cases:
            self.assertEqual(fmt.key_code(PW, code), expected)
        self.assertNotEqual(fmt.key_code(PW, bytes.fromhex("00ff00fe")), cases[0][1])

    def test_containers_round_trip(self):
        for version in (1, 2):
            for key in (os.urandom(16), os.urandom(24), os.urandom(32)):
                for n in list(range(0, 40)) + [100, 257]:
                    plain = os.urandom(n)
                    sealed = fmt.container_encrypt(plain, key, version)
                    self.assertEqual(len(sealed), n + 22)
                    self.assertEqual(sealed[0], version)
                    self.assertEqual(fmt.container_decrypt(sealed, key), plain)

    def test_container_refusals(self):
        key = fmt.password_key("pässwort")
        sealed = fmt.container_encrypt(b"a document longer than a block", key, 1)
        with self.assertRaises(fmt.ContainerError):
            fmt.container_decrypt(sealed, fmt.password_key("other"))
        with self.assertRaises(fmt.ContainerError):
            fmt.container_decrypt(sealed[:-1], key)
        with self.assertRaises(fmt.ContainerError):
            fmt.container_decrypt(sealed[:17], key)
        with self.assertRaises(fmt.ContainerError):
            fmt.container_decrypt(b"\x03" + sealed[1:], key)

    def test_container_version_2_carries_the_crc(self):
        sealed = fmt.container_encrypt(b"123456789", bytes(16), 2, r=bytes(range(16)))
        # Short form: the trailer is the CRC-32, least significant byte first,
        # under the short-form masking; decryption checks it.
        self.assertEqual(fmt.container_decrypt(sealed, bytes(16)), b"123456789")
        self.assertEqual(sealed[1], 0)
        self.assertEqual(fmt.container_encrypt(b"x", bytes(16), 2, crypt_type=2)[1], 2)

    def test_public_prefix(self):
        self.assertEqual(fmt.public_prefix(0), "bbwcjggn")
        self.assertEqual(fmt.public_prefix(1), "dhjqsvzs")


class StandInCase(unittest.TestCase):
    extra = ()

    def setUp(self):
        self.s = StandIn(*self.extra)
        self.addCleanup(self.s.close)
        status, made = self.s.control("spaces", {"id": "42", "password": PW})
        self.assertEqual(status, 200, made)

    def session(self, path="/base/42/protolog/last.log", sid="42", password=PW):
        return Session(self.s, sid, password, path)

    def append(self, session, frame, kind="protolog"):
        return session.send("PUT", "/base/42/%s/last.log" % kind, frame, {"Seek-Pos": "EOF"})


class PingTest(StandInCase):
    def test_ping_carries_the_version(self):
        for version in ("3.7.5", "3.5.3"):
            self.s.control("version", {"version": version})
            status, headers, body = self.s.request("GET", "/vxas/p1_as/p1a/ping.xml")
            self.assertEqual(status, 200)
            self.assertEqual(headers["content-type"], "text/xml")
            self.assertEqual(body.decode(), '<?xml version="1.0" encoding="utf-8"?><ping><intresult>0</intresult>'
                                            "<sver>%s</sver></ping>" % version)

    def test_version_must_be_three_numbers(self):
        self.assertEqual(self.s.control("version", {"version": "3.7"})[0], 400)


class SessionTest(StandInCase):
    def test_key_code_of_a_fixed_next_code(self):
        self.s.control("nextcode", {"nextcode": "00ff00ff"})
        status, headers, _ = self.s.request("POST", "/base/42/protolog/last.log", b"LOGIN\r\n")
        self.assertEqual(status, 200)
        self.assertEqual(headers["p1nextcode"].lower(), "00ff00ff")
        sid = headers["p1session"]
        put = {"P1Session": sid, "Seek-Pos": "EOF"}
        wrong = dict(put, **{"P1KeyCode": "C6071060CA3A33B405C36A40D652ED18"})
        self.assertEqual(self.s.request("PUT", "/base/42/protolog/last.log", FRAME_ABC, wrong)[0], 403)
        right = dict(put, **{"P1KeyCode": "C6071060CA3A33B405C36A40D652ED19"})
        status, headers, _ = self.s.request("PUT", "/base/42/protolog/last.log", FRAME_ABC, right)
        self.assertEqual(status, 200)
        self.assertEqual(headers["p1session"], sid)
        self.assertNotEqual(headers["p1nextcode"].lower(), "00ff00ff")
        # The code is spent: the same key code again is refused.
        self.assertEqual(self.s.request("PUT", "/base/42/protolog/last.log", FRAME_ABC, right)[0], 403)

    def test_empty_next_code(self):
        self.s.control("nextcode", {"nextcode": ""})
        status, headers, _ = self.s.request("POST", "/base/42/data/B", b"LOGIN\r\n")
        self.assertEqual(headers.get("p1nextcode"), "")
        put = {"P1Session": headers["p1session"], "P1KeyCode": "265EC7764ABC66F3915BBEF6E76FB8B5"}
        self.assertEqual(self.s.request("PUT", "/base/42/data/B", b"blob", put)[0], 200)

    def test_every_reply_renews_the_code(self):
        session = self.session()
        for _ in range(5):
            self.assertEqual(self.append(session, FRAME_ABC)[0], 200)

    def test_refusals(self):
        self.s.control("spaces", {"id": "43", "password": "ffeeddccbbaa99887766554433221100"})
        session = self.session()
        cases = [
            ("unknown session", {"P1Session": "NOSUCH", "P1KeyCode": fmt.key_code(PW, session.code)}),
            ("no session", {"P1KeyCode": fmt.key_code(PW, session.code)}),
            ("no key code", {"P1Session": session.id}),
        ]
        for name, headers in cases:
            headers["Seek-Pos"] = "EOF"
            status, _, body = self.s.request("PUT", "/base/42/protolog/last.log", FRAME_ABC, headers)
            self.assertEqual((status, body), (403, b""), name)
        # A session belongs to its Space.
        other = session.headers({"Seek-Pos": "EOF"})
        self.assertEqual(self.s.request("PUT", "/base/43/protolog/last.log", FRAME_ABC, other)[0], 403)

    def test_login_to_an_unknown_space(self):
        status, _, body = self.s.request("POST", "/base/77/protolog/last.log", b"LOGIN\r\n")
        self.assertEqual((status, errorcode(body)), (404, -25010))


class LogTest(StandInCase):
    def test_appended_frames_come_back(self):
        session = self.session()
        second = fmt.frame_build(b"second", b"x" * 100)
        self.assertEqual(self.append(session, FRAME_ABC)[0], 200)
        self.assertEqual(self.append(session, second)[0], 200)
        status, headers, body = self.s.request("GET", "/base/42/protolog/last.log",
                                               headers={"Seek-Pos": "0", "Maximum-Length": "256000",
                                                        "Redirect": "T"})
        self.assertEqual(status, 200)
        self.assertEqual(headers["content-type"], "application/octet-stream")
        self.assertEqual(headers["p1length"], str(49 + 146))
        self.assertEqual(body, FRAME_ABC + second)
        # From an offset, with a length.
        status, headers, body = self.s.request("GET", "/base/42/protolog/last.log",
                                               headers={"Seek-Pos": "49", "Maximum-Length": "10"})
        self.assertEqual((body, headers["p1length"]), (second[:10], "195"))
        # At the end: nothing, the total still told.
        status, headers, body = self.s.request("GET", "/base/42/protolog/last.log", headers={"Seek-Pos": "195"})
        self.assertEqual((status, body, headers["p1length"]), (200, b"", "195"))

    def test_open_page_is_a_bare_404_until_renamed(self):
        session = self.session()
        self.append(session, FRAME_ABC)
        status, headers, body = self.s.request("GET", "/base/42/protolog/0.log")
        self.assertEqual((status, body), (404, b""))
        self.assertNotIn("location", headers)
        status, _, body = session.send("POST", "/base/42/protolog/last.log", b"RENAME\r\n1.log")
        self.assertEqual((status, errorcode(body)), (200, -1))
        status, _, body = session.send("POST", "/base/42/protolog/last.log", b"RENAME\r\n0.log")
        self.assertEqual((status, body), (200, b""))
        status, headers, body = self.s.request("GET", "/base/42/protolog/0.log", headers={"Seek-Pos": "0"})
        self.assertEqual((status, body, headers["p1length"]), (200, FRAME_ABC, "49"))
        status, headers, body = self.s.request("GET", "/base/42/protolog/last.log")
        self.assertEqual((status, body, headers["p1length"]), (200, b"", "0"))
        self.assertEqual(self.s.request("GET", "/base/42/protolog/1.log")[0], 404)
        # The snapshot log is a log of its own.
        self.assertEqual(self.s.request("GET", "/base/42/snapshot/0.log")[0], 404)

    def test_bad_frames_are_refused(self):
        session = self.session()
        broken = bytearray(FRAME_ABC)
        broken[-6] ^= 1
        for body in (bytes(broken), FRAME_ABC + b"x", FRAME_ABC * 2, b"junk"):
            status, _, reply = self.append(session, body)
            self.assertEqual((status, errorcode(reply)), (200, -3))
        self.assertEqual(self.s.request("GET", "/base/42/protolog/last.log")[2], b"")
        # Without the check the bytes land as they are.
        self.s.control("config", {"check_frames": False})
        self.assertEqual(self.append(session, b"junk")[0], 200)

    def test_appends_need_eof(self):
        session = self.session()
        status, _, _ = session.send("PUT", "/base/42/protolog/last.log", FRAME_ABC, {"Seek-Pos": "0"})
        self.assertEqual(status, 400)

    def test_raw_bytes_from_control(self):
        raw = bytes(range(256)) * 3
        self.assertEqual(self.s.request("PUT", "/_standin/log/42/protolog/last.log", raw)[0], 200)
        self.assertEqual(self.s.request("PUT", "/_standin/log/42/protolog/last.log?append=1", b"tail")[0], 200)
        raw += b"tail"
        for offset, length in ((0, 0), (1, 10), (255, 300), (len(raw) - 1, 5)):
            status, headers, body = self.s.request("GET", "/base/42/protolog/last.log",
                                                   headers={"Seek-Pos": str(offset), "Maximum-Length": str(length)})
            self.assertEqual(body, raw[offset:offset + length] if length else raw[offset:])
            self.assertEqual(headers["p1length"], str(len(raw)))
        self.assertEqual(self.s.request("GET", "/_standin/log/42/protolog/last.log")[2], raw)
        self.s.request("PUT", "/_standin/log/42/snapshot/0.log", b"closed page")
        self.assertEqual(self.s.request("GET", "/base/42/snapshot/0.log")[2], b"closed page")

    def test_two_writers_append_whole_frames(self):
        frames = {}

        def writer(tag):
            session = self.session()
            for i in range(100):
                frame = fmt.frame_build(("%s%03d" % (tag, i)).encode(), os.urandom(1 + i * 7 % 300))
                frames[(tag, i)] = frame
                status, _, _ = self.append(session, frame)
                assert status == 200, status

        threads = [threading.Thread(target=writer, args=(t,)) for t in "ab"]
        for t in threads:
            t.start()
        for t in threads:
            t.join(WAIT)
        log = self.s.request("GET", "/base/42/protolog/last.log")[2]
        ends = fmt.frame_ends(log)
        self.assertEqual(len(ends), 200)
        self.assertEqual(ends[-1], len(log))
        self.assertEqual(sorted(log[s:e] for s, e in zip([0] + ends, ends)), sorted(frames.values()))

    def test_state_survives_a_restart(self):
        session = self.session()
        self.append(session, FRAME_ABC)
        session.send("POST", "/base/42/protolog/last.log", b"RENAME\r\n0.log")
        self.append(session, FRAME_ABC)
        self.s.control("faults", {"rules": [{"action": "status", "status": 503, "path": "/data/"}]})
        self.s.stop()
        again = StandIn(state=self.s.state)
        try:
            self.assertEqual(again.request("GET", "/base/42/protolog/0.log")[2], FRAME_ABC)
            self.assertEqual(again.request("GET", "/base/42/protolog/last.log")[2], FRAME_ABC)
            self.assertEqual(again.request("GET", "/base/42/data/X")[0], 503)
            # Sessions do not outlive the process: the client logs in again.
            headers = session.headers({"Seek-Pos": "EOF"})
            self.assertEqual(again.request("PUT", "/base/42/protolog/last.log", FRAME_ABC, headers)[0], 403)
        finally:
            again.stop()


class BlobTest(StandInCase):
    def test_blob_in_three_blocks(self):
        blob = os.urandom(600000)
        session = self.session("/base/42/data/BLOB1")
        md5 = hashlib.md5(blob).hexdigest()
        for offset, size in ((0, 256000), (256000, 256000), (512000, 88000)):
            extra = {"Content-Type": "application/octet-stream"}
            if offset:
                extra["Seek-Pos"] = str(offset)
            if offset + size == len(blob):
                extra["P1MD5Check"] = md5
            status, _, body = session.send("PUT", "/base/42/data/BLOB1", blob[offset:offset + size], extra)
            self.assertEqual((status, body), (200, b""))
        status, headers, body = self.s.request("GET", "/base/42/data/BLOB1",
                                               headers={"Seek-Pos": "0", "Maximum-Length": "1"})
        self.assertEqual((status, headers["p1length"], body), (200, "600000", blob[:1]))
        status, headers, body = self.s.request("GET", "/base/42/data/BLOB1",
                                               headers={"Seek-Pos": "256000", "Maximum-Length": "256000"})
        self.assertEqual(body, blob[256000:512000])
        self.assertEqual(self.s.request("GET", "/_standin/blob/42/data/BLOB1")[2], blob)

    def test_wrong_md5_and_wrong_seek(self):
        session = self.session("/base/42/data/B2")
        status, _, body = session.send("PUT", "/base/42/data/B2", b"abcdef", {"P1MD5Check": "0" * 32})
        self.assertEqual((status, errorcode(body)), (200, -2))
        self.assertEqual(self.s.request("GET", "/base/42/data/B2")[0], 404)
        session.send("PUT", "/base/42/data/B2", b"abc")
        status, _, body = session.send("PUT", "/base/42/data/B2", b"def", {"Seek-Pos": "2"})
        self.assertEqual(errorcode(body), -1)
        status, _, body = session.send("PUT", "/base/42/data/B2", b"def",
                                       {"Seek-Pos": "3", "P1MD5Check": hashlib.md5(b"abcdef").hexdigest().upper()})
        self.assertEqual((status, body), (200, b""))

    def test_missing_blob_and_removal(self):
        status, _, body = self.s.request("GET", "/base/42/data/NONE", headers={"Seek-Pos": "0", "Maximum-Length": "1"})
        self.assertEqual((status, body), (404, b""))
        session = self.session("/base/42/data/B3")
        session.send("PUT", "/base/42/data/B3", b"bytes")
        self.assertEqual(session.send("POST", "/base/42/data/B3", b"REMOVE")[0], 200)
        self.assertEqual(self.s.request("GET", "/base/42/data/B3")[0], 404)
        self.assertEqual(session.send("POST", "/base/42/data/B3", b"REMOVE")[0], 404)

    def test_public_copy(self):
        session = self.session("/base/42/public/F1/n%C3%A4me.txt")
        self.assertEqual(session.send("PUT", "/base/42/public/F1/n%C3%A4me.txt", b"public")[0], 200)
        self.assertEqual(self.s.request("GET", "/base/42/public/F1/n%C3%A4me.txt")[2], b"public")
        self.assertEqual(session.send("POST", "/base/42/public/F1/n%C3%A4me.txt", b"REMOVE")[0], 200)
        self.assertEqual(self.s.request("GET", "/base/42/public/F1/n%C3%A4me.txt")[0], 404)

    def test_space_deletion(self):
        session = self.session("/base/42/")
        self.assertEqual(session.send("POST", "/base/42/", b"DELETE")[0], 200)
        for method, path, body in (("GET", "/base/42/protolog/last.log", b""),
                                   ("POST", "/base/42/", b"LOGIN\r\n")):
            status, _, reply = self.s.request(method, path, body)
            self.assertEqual((status, errorcode(reply), status_flags(reply)), (200, -25010, 4))


class SpaceStateTest(StandInCase):
    def test_restore_answers_until_the_restore_id_is_sent(self):
        self.s.control("restore", {"spid": "42", "rid": 7, "rpos": "12_300"})
        status, _, body = self.s.request("GET", "/base/42/protolog/last.log?P1RID=0")
        self.assertEqual((errorcode(body), status_flags(body)), (-25018, 0x200))
        self.assertIn(b"<restoreid>7</restoreid><lastlog>12</lastlog><logoffset>300</logoffset>", body)
        self.assertEqual(self.s.request("GET", "/base/42/protolog/last.log?P1RID=7")[0], 200)

    def test_status_flags(self):
        self.s.control("space", {"spid": "42", "stat": 0x40})
        status, _, body = self.s.request("GET", "/base/42/protolog/last.log")
        self.assertEqual((status, errorcode(body), status_flags(body)), (200, 0, 0x40))

    def test_paths_that_could_leave_their_folder(self):
        for path in ("/base/42/data/..%2Fx", "/base/42/data/a%2Fb", "/base/42/data/a%5Cb", "/base/42/data/%00",
                     "/base/..%2F42/data/x", "/base/42/data/a%0Ab", "/base/42//data"):
            status, _, body = self.s.request("GET", path)
            self.assertEqual((status, errorcode(body)), (400, -25014), path)
        self.assertEqual(self.s.control("spaces", {"id": "../x"})[0], 400)
        for password in ("", "a b", "x:y", "a@b", "a/b"):
            self.assertEqual(self.s.control("spaces", {"id": "44", "password": password})[0], 400, password)

    def test_space_folders_are_named_by_hex(self):
        self.s.control("spaces", {"id": "näme"})
        self.assertTrue(os.path.isdir(os.path.join(self.s.state, "spaces", "näme".encode().hex())))

    def test_request_log(self):
        session = self.session()
        self.append(session, FRAME_ABC)
        line = [r for r in self.s.requests_log() if r["method"] == "PUT"][-1]
        self.assertEqual(line["path"], "/base/42/protolog/last.log")
        self.assertEqual(line["body_length"], 49)
        self.assertEqual(line["body_sha256"], hashlib.sha256(FRAME_ABC).hexdigest())
        self.assertEqual(line["status"], 200)
        self.assertEqual(line["headers"]["seek-pos"], "EOF")
        self.assertFalse(any(r["path"].startswith("/_standin/") for r in self.s.requests_log()))


class KlpTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.certs = tempfile.TemporaryDirectory()
        cls.cert = os.path.join(cls.certs.name, "cert.pem")
        cls.key = os.path.join(cls.certs.name, "key.pem")
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", cls.key,
                        "-out", cls.cert, "-days", "1", "-subj", "/CN=127.0.0.1",
                        "-addext", "subjectAltName=IP:127.0.0.1"], check=True, capture_output=True)

    @classmethod
    def tearDownClass(cls):
        cls.certs.cleanup()

    def setUp(self):
        self.s = StandIn("--klp-password", "pässwort", tls=(self.cert, self.key))
        self.addCleanup(self.s.close)
        self.key_bytes = fmt.password_key("pässwort")

    @staticmethod
    def create_doc(title):
        return ("<?xml version='1.0' encoding='utf-8'?><keldarine><version>1000</version><command>newspace"
                "</command><requesttime>2024-01-02 03:04:05.678</requesttime><space><title>%s</title>"
                "<version>1.2.3</version></space></keldarine>" % title).encode("utf-8")

    def post(self, plain, key=None, tls=False):
        body = fmt.container_encrypt(plain, key or self.key_bytes, 1)
        if tls:
            context = ssl.create_default_context(cafile=self.cert)
            conn = http.client.HTTPSConnection("127.0.0.1", self.s.tls_port, timeout=WAIT, context=context)
        else:
            conn = http.client.HTTPConnection("127.0.0.1", self.s.port, timeout=WAIT)
        try:
            conn.request("POST", "/base", body=body, headers={"P1Session": "", "P1KeyCode": "X"})
            resp = conn.getresponse()
            return resp.status, resp.read()
        finally:
            conn.close()

    def test_create(self):
        status, body = self.post(self.create_doc("Räume &amp; &lt;Pläne&gt;"))
        self.assertEqual(status, 200)
        doc = fmt.container_decrypt(body, self.key_bytes).decode()
        match = re.search(r"<spaceurl>(.*)</spaceurl>", doc)
        self.assertTrue(doc.startswith('<?xml version="1.0" encoding="utf-8"?><keldarine><spaceurl>'))
        self.assertRegex(match.group(1), r"^klp://[0-9]+:[0-9a-f]{32}@127\.0\.0\.1:[0-9]+/base$")
        self.assertIn(":%d/" % self.s.port, match.group(1))
        sid = re.match(r"klp://([0-9]+):", match.group(1)).group(1)
        dump = self.s.control("dump", method="GET")[1]
        self.assertEqual(dump["spaces"][sid]["title"], "Räume & <Pläne>")
        # The new Space takes sessions under its password.
        password = re.match(r"klp://[0-9]+:([0-9a-f]{32})@", match.group(1)).group(1)
        session = Session(self.s, sid, password, "/base/%s/protolog/last.log" % sid)
        status, _, _ = session.send("PUT", "/base/%s/protolog/last.log" % sid, FRAME_ABC, {"Seek-Pos": "EOF"})
        self.assertEqual(status, 200)
        # No password reaches the request log.
        with open(os.path.join(self.s.state, "requests.jsonl"), encoding="utf-8") as f:
            log = f.read()
        self.assertNotIn(password, log)
        self.assertNotIn("pässwort", log)

    def test_create_over_tls_gives_davo(self):
        status, body = self.post(self.create_doc("t"), tls=True)
        url = re.search(r"<spaceurl>(.*)</spaceurl>", fmt.container_decrypt(body, self.key_bytes).decode()).group(1)
        self.assertRegex(url, r"^davo://[0-9]+:[0-9a-f]{32}@127\.0\.0\.1:%d/base$" % self.s.tls_port)

    def test_wrong_password(self):
        status, body = self.post(self.create_doc("t"), fmt.password_key("other"))
        self.assertEqual((status, errorcode(body), status_flags(body)), (200, -25104, None))
        self.assertEqual(errorcode(self.s.request("POST", "/base/", b"garbage")[2]), -25104)

    def test_ping_container(self):
        ping = (b"<?xml version='1.0' encoding='utf-8'?><keldarine><version>1000</version><command>ping</command>"
                b"<requesttime>2024-01-02 03:04:05.678</requesttime></keldarine>")
        status, body = self.post(ping)
        self.assertEqual(status, 200)
        self.assertTrue(fmt.container_decrypt(body, self.key_bytes))


class FaultTest(StandInCase):
    def rule(self, **rule):
        status, reply = self.s.control("faults", {"rules": [rule]})
        self.assertEqual(status, 200, reply)

    def test_status_with_harbourstock(self):
        self.rule(method="GET", path=r"/protolog/", action="status", status=500, errorcode=-5, message="busy")
        status, headers, body = self.s.request("GET", "/base/42/protolog/last.log")
        self.assertEqual((status, errorcode(body), headers["content-type"]), (500, -5, "text/xml"))
        self.assertEqual(self.s.request("GET", "/base/42/protolog/last.log")[0], 200)   # count 1 spent

    def test_html_page(self):
        self.rule(action="html", status=200, count=0)
        for _ in range(2):
            status, headers, body = self.s.request("GET", "/base/42/protolog/last.log")
            self.assertEqual(headers["content-type"], "text/html")
            self.assertIn(b"<html>", body)

    def test_forbid_next_session_requests(self):
        self.rule(session=True, action="status", status=403, count=2)
        self.assertEqual(self.s.request("GET", "/base/42/protolog/last.log")[0], 200)   # no session: untouched
        self.assertEqual(self.s.request("POST", "/base/42/", b"LOGIN\r\n")[0], 403)
        self.assertEqual(self.s.request("POST", "/base/42/", b"LOGIN\r\n")[0], 403)
        self.assertEqual(self.s.request("POST", "/base/42/", b"LOGIN\r\n")[0], 200)

    def test_skip(self):
        self.rule(method="GET", action="status", status=503, skip=1)
        self.assertEqual(self.s.request("GET", "/base/42/protolog/last.log")[0], 200)
        self.assertEqual(self.s.request("GET", "/base/42/protolog/last.log")[0], 503)

    def test_delay_and_trickle_deliver_the_whole_reply(self):
        self.s.request("PUT", "/_standin/log/42/protolog/last.log", FRAME_ABC * 4)
        for rule in ({"action": "delay", "seconds": 0.3}, {"action": "trickle", "chunk": 7, "interval": 0.01}):
            self.rule(**rule)
            status, headers, body = self.s.request("GET", "/base/42/protolog/last.log")
            self.assertEqual((status, body), (200, FRAME_ABC * 4), rule)

    def test_no_answer(self):
        self.rule(action="hang")
        with self.assertRaises(socket.timeout):
            self.s.request("GET", "/base/42/protolog/last.log", timeout=1)
        self.assertEqual(self.s.request("GET", "/base/42/protolog/last.log")[0], 200)

    def test_cuts(self):
        self.s.request("PUT", "/_standin/log/42/protolog/last.log", FRAME_ABC * 4)
        self.rule(action="cut", where="before_headers")
        with self.assertRaises(http.client.RemoteDisconnected):
            self.s.request("GET", "/base/42/protolog/last.log")
        self.rule(action="cut", where="mid_body")
        with self.assertRaises(http.client.IncompleteRead):
            self.s.request("GET", "/base/42/protolog/last.log")
        # Without a length the half body reads as a whole one.
        self.rule(action="cut", where="mid_body_unsized")
        status, headers, body = self.s.request("GET", "/base/42/protolog/last.log")
        self.assertEqual((status, body), (200, (FRAME_ABC * 4)[:len(FRAME_ABC) * 2]))
        self.assertNotIn("content-length", headers)

    def test_redirects(self):
        self.rule(path="last.log", action="redirect", count=2)
        for _ in range(2):
            status, headers, _ = self.s.request("GET", "/base/42/protolog/last.log?SeekPos=0")
            self.assertEqual((status, headers["location"]), (302, "/base/42/protolog/last.log?SeekPos=0"))
        self.assertEqual(self.s.request("GET", "/base/42/protolog/last.log?SeekPos=0")[0], 200)
        self.rule(action="redirect", location="http://127.0.0.1:1/elsewhere")
        status, headers, _ = self.s.request("GET", "/base/42/data/X")
        self.assertEqual((status, headers["location"]), (302, "http://127.0.0.1:1/elsewhere"))

    def test_limits(self):
        self.rule(action="body_limit", max=10, count=0)
        session = self.session("/base/42/data/L")
        self.assertEqual(session.send("PUT", "/base/42/data/L", b"0123456789")[0], 200)
        self.assertEqual(self.s.request("PUT", "/base/42/data/L", b"01234567890")[0], 413)
        self.rule(action="url_limit", max=254, count=0)
        self.assertEqual(self.s.request("GET", "/base/42/data/" + "x" * 200)[0], 404)
        self.assertEqual(self.s.request("GET", "/base/42/data/" + "x" * 260)[0], 502)

    def test_no_p1length(self):
        self.rule(action="no_p1length")
        status, headers, _ = self.s.request("GET", "/base/42/protolog/last.log")
        self.assertEqual(status, 200)
        self.assertNotIn("p1length", headers)
        self.assertEqual(headers["content-length"], "0")

    def test_basic_auth_challenge(self):
        self.rule(action="basic_auth", realm="host", user="42", password=PW, count=0)
        status, headers, _ = self.s.request("GET", "/base/42/protolog/last.log")
        self.assertEqual((status, headers["www-authenticate"]), (401, 'Basic realm="host"'))
        token = base64.b64encode(("42:" + PW).encode()).decode()
        status, _, _ = self.s.request("GET", "/base/42/protolog/last.log", headers={"Authorization": "Basic " + token})
        self.assertEqual(status, 200)
        with open(os.path.join(self.s.state, "requests.jsonl"), encoding="utf-8") as f:
            self.assertNotIn(PW, f.read())

    def test_replaced_body(self):
        self.rule(path="/data/", action="replace", content_type="application/json", body='{"type":"spaces"}')
        status, headers, body = self.s.request("GET", "/base/42/data/B")
        self.assertEqual((status, headers["content-type"], body), (200, "application/json", b'{"type":"spaces"}'))

    def test_rules_are_listed_and_cleared(self):
        self.rule(action="status", status=500, count=3)
        self.s.request("GET", "/base/42/protolog/last.log")
        faults = self.s.control("faults", method="GET")[1]["faults"]
        self.assertEqual((faults[0]["left"], faults[0]["fired"]), (2, 1))
        self.s.control("faults", method="DELETE")
        self.assertEqual(self.s.request("GET", "/base/42/protolog/last.log")[0], 200)

    def test_bad_rules(self):
        self.assertEqual(self.s.control("faults", {"rules": [{"path": "x"}]})[0], 400)
        self.assertEqual(self.s.control("faults", {"rules": [{"action": "status", "path": "("}]})[0], 400)


class ControlTest(StandInCase):
    def test_reset(self):
        session = self.session()
        self.append(session, FRAME_ABC)
        self.s.control("reset")
        dump = self.s.control("dump", method="GET")[1]
        self.assertEqual(dump["spaces"], {})
        self.assertEqual(dump["version"], "3.7.5")

    def test_meta_items_raise_the_number(self):
        status, reply = self.s.control("meta", {"spid": "42", "items": [{"gid": "g1", "mtyp": 1, "data": "AAA"},
                                                                        {"gid": "g2", "mtyp": 2, "data": "BBB"}]})
        self.assertEqual((reply["mids"], reply["mmod"]), ([1, 2], 1))
        status, reply = self.s.control("meta", {"spid": "42", "items": [{"gid": "g1", "mtyp": 1, "data": "CCC"}]})
        self.assertEqual((reply["mids"], reply["mmod"]), ([3], 2))
        dump = self.s.control("dump", method="GET")[1]
        self.assertEqual([m["gid"] for m in dump["spaces"]["42"]["meta"]], ["g2", "g1"])
        self.assertNotIn("password", dump["spaces"]["42"])

    def test_clock(self):
        self.assertEqual(self.s.control("clock", {"fixed": 1700000000})[1]["now"], 1700000000)
        self.assertEqual(self.s.control("clock", {"fixed": "x"})[0], 400)

    def test_unknown_control(self):
        self.assertEqual(self.s.control("nothing", {})[0], 404)
        self.assertEqual(self.s.request("POST", "/_standin/spaces", b"not json")[0], 400)


if __name__ == "__main__":
    unittest.main()
