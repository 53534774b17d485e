#!/usr/bin/python3
"""The registration-server stand-in's own tests: fault rules, the operator's
services (ping, update document, log upload, web pages) and what the
stand-in keeps out of its log, against a real process.
"""

import html.parser
import http.client
import io
import json
import os
import socket
import threading
import time
import urllib.parse
import zipfile

from regclient import SERVICE, WAIT, Client, fmt, found_in_log, md5hex, secrets_of
from test_regstandin import CV, StandInCase

BOUNDARY = "---------------------------7da292a20dc"
PRELOGIN = CV + b"<enduser><userdist></userdist><clientdist>LEER</clientdist><language>en</language></enduser>"


class HiddenInputs(html.parser.HTMLParser):
    """The hidden inputs of a page by id, as the login dialog reads them."""

    def __init__(self, page):
        super().__init__()
        self.fields = {}
        self.scripts = 0
        self.autofocus = []
        self.feed(page.decode("utf-8"))

    def handle_starttag(self, tag, attrs):
        values = dict(attrs)
        if tag == "script":
            self.scripts += 1
        if tag == "input" and values.get("type") == "hidden" and "id" in values:
            self.fields[values["id"]] = values.get("value", "")
        if "autofocus" in values:
            self.autofocus.append(values.get("name"))


def support_form(fields, archive=None, name="keldarine-logs.zip"):
    """The client's support request: its form parts, the client marker, the file part."""
    out = b""
    for key, value in fields + [("sentByKLClient", "yes")]:
        out += ("--%s\r\nContent-Disposition: form-data; name=\"%s\"\r\n\r\n%s\r\n"
                % (BOUNDARY, key, value)).encode("utf-8")
    if archive is None:
        return out + ("--%s--" % BOUNDARY).encode()
    out += ("--%s\r\nContent-Disposition: form-data; name=\"fileUpload_1\"; filename=\"%s\"\r\n"
            "Content-Type: application/zip\r\n\r\n" % (BOUNDARY, name)).encode()
    return out + archive + ("\r\n--%s--" % BOUNDARY).encode()


def zip_of(entries):
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w") as archive:
        for name, data in entries:
            archive.writestr(name, data)
    return buffer.getvalue()


class FaultTest(StandInCase):
    def prelogin(self):
        return self.c.call("prelogin", PRELOGIN, self.c.form_b())

    def test_replies_in_place_of_the_command(self):
        cases = [({"action": "exception", "primary": -24906, "secondary": 3, "message": "busy"},
                  lambda r: (r.primary, r.number("secondarycode"), r.text("message")), (-24906, 3, "busy")),
                 ({"action": "intresult", "value": -17}, lambda r: r.number("intresult"), -17),
                 ({"action": "status", "value": -25}, lambda r: r.number("status"), -25),
                 ({"action": "id", "value": -19}, lambda r: r.number("id"), -19),
                 ({"action": "empty"}, lambda r: (r.status, r.raw), (200, b"")),
                 ({"action": "noxml"}, lambda r: r.raw, b"this is not XML"),
                 ({"action": "root"}, lambda r: fmt.ET.fromstring(r.raw).tag, "other"),
                 ({"action": "http", "status": 500}, lambda r: r.status, 500)]
        for rule, read, expected in cases:
            with self.subTest(rule["action"]):
                self.s.ok("faults", {"rules": [dict(rule, command="prelogin")]})
                self.assertEqual(read(self.prelogin()), expected)
                self.assertEqual(self.prelogin().number("intresult"), 0)
        self.assertEqual(self.s.control("faults", {"rules": [{"action": "exception", "primary": 0}]})[0], 400)

    def test_html_and_redirects(self):
        self.s.ok("faults", {"rules": [{"path": "service", "action": "html"}]})
        status, headers, body = self.s.request("POST", SERVICE, self.c.seal(fmt.envelope("prelogin")))
        self.assertEqual((status, headers["content-type"]), (200, "text/html"))
        self.assertTrue(body.startswith(b"<!DOCTYPE html>"))
        self.s.ok("faults", {"rules": [{"path": "ping", "action": "http", "status": 302}]})
        status, headers, _ = self.s.request("GET", "/ping.xml?vx-id=1")
        self.assertEqual((status, headers["location"]), (302, "/ping.xml?vx-id=1"))

    def test_the_client_tries_three_times(self):
        # Three refusals to try again, the fourth send goes through.
        self.s.ok("faults", {"rules": [{"command": "prelogin", "action": "exception", "primary": -12555,
                                        "count": 3}]})
        results = [self.prelogin() for _ in range(4)]
        self.assertEqual([r.primary for r in results], [-12555, -12555, -12555, None])
        listed = self.s.ok("faults", method="GET")["faults"]
        self.assertEqual((listed[0]["left"], listed[0]["fired"]), (0, 3))

    def test_a_refused_command_changes_nothing(self):
        self.s.ok("faults", {"rules": [{"command": "register", "action": "exception", "primary": -30003}]})
        self.assertEqual(self.c.register("alice", md5hex("pw")).primary, -30003)
        self.assertEqual(self.c.register("alice", md5hex("pw")).number("status"), 0)

    def test_skip_count_and_method(self):
        self.s.ok("faults", {"rules": [{"path": "^/ping.xml$", "method": "GET", "action": "http", "status": 503,
                                        "skip": 1, "count": 0}]})
        statuses = [self.s.request("GET", "/ping.xml")[0] for _ in range(3)]
        self.assertEqual(statuses, [200, 503, 503])
        self.assertEqual(self.s.request("POST", "/ping.xml", fmt.envelope(None))[0], 200)
        self.s.ok("faults", method="DELETE")
        self.assertEqual(self.s.request("GET", "/ping.xml")[0], 200)

    def test_hold_until_released(self):
        self.s.ok("faults", {"rules": [{"path": "ping", "action": "hold"}]})
        answers = []
        thread = threading.Thread(target=lambda: answers.append(self.s.request("GET", "/ping.xml")[0]))
        thread.start()
        deadline = time.monotonic() + WAIT
        while self.s.ok("held", method="GET")["held"] < 1:
            self.assertLess(time.monotonic(), deadline, "the ping never arrived")
            thread.join(0.05)
        self.assertEqual(answers, [])
        self.s.ok("release")
        thread.join(60)
        self.assertEqual(answers, [200])
        self.assertEqual(self.s.ok("held", method="GET")["held"], 0)

    def test_delay_and_cuts(self):
        self.s.ok("faults", {"rules": [{"path": "ping", "action": "delay", "seconds": 0.2}]})
        self.assertEqual(self.s.request("GET", "/ping.xml")[0], 200)
        for where in ("before_headers", "mid_body"):
            with self.subTest(where):
                self.s.ok("faults", {"rules": [{"path": "ping", "action": "cut", "where": where}]})
                with self.assertRaises((ConnectionError, http.client.HTTPException)):
                    self.s.request("GET", "/ping.xml")
        self.assertEqual(self.s.request("GET", "/ping.xml")[0], 200)

    def test_a_seal_the_client_cannot_open(self):
        self.s.ok("faults", {"rules": [{"command": "prelogin", "action": "foreign_seal"}]})
        reply = self.prelogin()
        self.assertTrue(reply.raw.startswith(b"-----BEGIN DUDE MESSAGE-----"))
        self.assertEqual((reply.sealed_for, reply.body), ("987654321#", b""))
        self.assertEqual([line["fault"] for line in self.s.requests_log() if "fault" in line], ["foreign_seal"])


class ServicesTest(StandInCase):
    PING = b'<?xml version="1.0" encoding="UTF-8"?><keldarine><intresult>0</intresult></keldarine>'

    def test_ping(self):
        self.assertEqual(self.s.request("POST", "/ping.xml?vx-id=tt8", fmt.envelope(None))[2], self.PING)
        self.assertEqual(self.s.request("GET", "/ping.xml?vx-id=tt9")[2], self.PING)
        self.s.ok("set", {"ping": -5})
        self.assertEqual(fmt.reply_text(self.s.request("GET", "/ping.xml")[2], "intresult"), "-5")
        self.assertEqual(fmt.reply_text(self.s.request("POST", "/ping.xml", b"no envelope")[2], "primarycode"),
                         "-30003")

    def test_update_document(self):
        query = "/vxas/kl2as/upd/update.xml?uv=4.6.8.2441&ul=en&uo=linux&ud=LEER&dev=7"
        self.assertEqual(self.s.request("GET", query)[0], 404)
        self.s.ok("set", {"update": {"number": "4.7.0.2500", "url": "https://example.org/----/get", "update": ""}})
        status, _, body = self.s.request("GET", query)
        self.assertEqual((status, fmt.reply_text(body, "number"), fmt.reply_text(body, "url")),
                         (200, "4.7.0.2500", "https://example.org/----/get"))
        line = self.s.requests_log()[-1]
        self.assertEqual(line["update"], {"uv": "4.6.8.2441", "ul": "en", "uo": "linux", "ud": "LEER", "dev": "7"})

    def test_log_upload(self):
        fields = [("version", "4.6.8 (Build: 2441)"), ("OS", "linux"), ("usb", "false"), ("language", "en"),
                  ("deviceName", "laptop"), ("userName", "alice"), ("registrationEmail", "a@example.org"),
                  ("contactPerson", "Alice &amp; Bob"), ("description", "it &lt;breaks&gt;")]
        archive = zip_of([("logs/info.txt", b"info"), ("logs/keldarine.log", b"log")])
        headers = {"Content-Type": "multipart/form-data; boundary=" + BOUNDARY}
        status, _, body = self.s.request("POST", "/upload.php", support_form(fields, archive), headers)
        self.assertEqual((status, body), (200, b"OK"))
        status, _, _ = self.s.request("POST", "/upload.php", support_form(fields[:2]), headers)
        self.assertEqual(status, 200)
        uploads = self.s.ok("dump", method="GET")["uploads"]
        self.assertEqual(uploads[0]["fields"], [list(f) for f in fields] + [["sentByKLClient", "yes"]])
        self.assertEqual((uploads[0]["entries"], uploads[0]["size"]), (["logs/info.txt", "logs/keldarine.log"],
                                                                       len(archive)))
        self.assertEqual((uploads[1]["entries"], uploads[1]["size"]), ([], 0))
        with open(os.path.join(self.s.state, "uploads", "1.bin"), "rb") as f:
            self.assertEqual(f.read(), archive)
        self.assertEqual(self.s.request("POST", "/upload.php", b"plain", {"Content-Type": "text/plain"})[0], 400)
        self.assertFalse(found_in_log(self.s, "a@example.org"))

    def test_an_upload_over_64_mib(self):
        archive = b"z" * (70 * 1024 * 1024)
        headers = {"Content-Type": "multipart/form-data; boundary=" + BOUNDARY}
        status, _, _ = self.s.request("POST", "/upload.php", support_form([], archive), headers)
        self.assertEqual(status, 413)
        self.assertEqual(self.s.ok("dump", method="GET")["uploads"], [])

    def web(self, query, form=None):
        body = urllib.parse.urlencode(form).encode() if form is not None else b""
        headers = {"Content-Type": "application/x-www-form-urlencoded"} if form is not None else {}
        status, _, page = self.s.request("POST" if form is not None else "GET", "/redirector.php?" + query, body,
                                         headers)
        return status, HiddenInputs(page) if status == 200 else None

    def test_web_pages(self):
        base = "lang=en&distr=LEER&platf=linux&size=800x600&page="
        for page in ("login", "register", "lostpassword"):
            with self.subTest(page):
                status, inputs = self.web(base + page)
                self.assertEqual(status, 200)
                self.assertEqual(inputs.fields, {"kl_login_page": page, "kl_registration_server": "TestReg",
                                                 "kl_distributor_code": "LEER"})
                self.assertEqual(inputs.scripts, 0)
        for page in ("providerinfo", "privacy", "help"):
            self.assertEqual(self.web(base + page)[0], 200)
        self.assertEqual(self.web("lang=en&distr=LEER&platf=linux&p=recovery&u=YWxpY2U")[0], 200)
        self.assertEqual(self.web(base + "nosuchpage")[0], 404)

    def test_web_login_gives_a_token_for_one_authenticate(self):
        self.account("alice", password="alice's password",
                     profile={"name": "Alice A.", "email": "alice@example.org", "telephone": "1", "mobile": "2",
                              "notes": "n"})
        query = "lang=en&distr=LEER&platf=linux&page=login"
        status, inputs = self.web(query, {"page": "login", "username": "alice", "password": "wrong"})
        self.assertNotIn("kl_authentication_token", inputs.fields)
        # A keyboard alone can fill the form: typing starts in the user name.
        self.assertEqual(inputs.autofocus, ["username"])
        status, inputs = self.web(query, {"page": "login", "username": "alice", "password": "alice's password"})
        fields = inputs.fields
        secrets = secrets_of(self.s, "alice")
        self.assertEqual(fields["kl_login_page"], "login")
        self.assertEqual((fields["kl_user_secret"], fields["kl_alt_user_secret"]),
                         (secrets["usersecret"], secrets["altusersecret"]))
        self.assertEqual([fields["kl_profile_" + n] for n in ("name", "email", "telephone", "mobile", "notes")],
                         ["Alice A.", "alice@example.org", "1", "2", "n"])
        token = fields["kl_authentication_token"]
        self.assertTrue(token and fields["kl_authentication_cookie"])
        body = (CV + b"<enduser><authtoken>" + token.encode() + b"</authtoken><distributor>LEER</distributor>"
                b"<clientdist>LEER</clientdist><language>en</language></enduser>")
        reply = self.c.call("authenticate", body, self.c.form_b())
        self.assertEqual((reply.number("status"), reply.text("username"), reply.text("md5password")),
                         (0, "alice", md5hex("alice's password")))
        self.assertEqual(self.c.call("authenticate", body, self.c.form_b()).number("status"), -1019)
        self.assertFalse(found_in_log(self.s, token))
        self.assertFalse(found_in_log(self.s, "alice's password"))


class SafetyTest(StandInCase):
    def test_no_secret_reaches_the_request_log(self):
        md5 = md5hex("pw")
        device = self.c.register("alice", md5, "alice@example.org").number("deviceid")
        self.s.ok("activate", {"username": "alice"})
        secrets = secrets_of(self.s, "alice")
        shadow = secrets["devices"][0]["shadowkey"]
        auth = self.c.form_a(device, md5=md5, shadow=shadow)
        self.c.call("superpinexchange", CV + b"<hash>SPHASH0123</hash><package>PACKAGE-XYZ</package>", auth)
        self.c.call("setinfo", CV + b"<pubuserdata>UFVCREFUQQ==</pubuserdata>", auth)
        self.c.call("sendPasswd", b"<enduser>" + CV + b"<username>alice</username></enduser>")
        tmp = secrets_of(self.s, "alice")["tmppassword"]
        with open(os.path.join(self.s.state, "requests.jsonl"), encoding="utf-8") as f:
            log = f.read()
        for secret in (md5, shadow, "SPHASH0123", "PACKAGE-XYZ", "UFVCREFUQQ==", tmp, secrets["code"],
                       secrets["pubdatasecret"], self.c.temp.block.decode()[60:100]):
            self.assertNotIn(secret, log)
        lines = [json.loads(line) for line in log.splitlines() if json.loads(line)["path"] == SERVICE]
        self.assertEqual([line["command"] for line in lines], ["register", "superpinexchange", "setinfo",
                                                               "sendPasswd"])
        self.assertEqual([line["result"] for line in lines], [{"status": 0}, {}, {"intresult": 0}, {"intresult": 0}])

    def test_only_loopback_is_served(self):
        # Bound to 127.0.0.1 alone: another loopback address finds no listener.
        with self.assertRaises(ConnectionRefusedError):
            socket.create_connection(("127.0.0.2", self.s.port), timeout=5).close()
        socket.create_connection(("127.0.0.1", self.s.port), timeout=5).close()

    def test_a_second_stand_in_on_the_same_state_refuses_to_start(self):
        from regclient import StandIn
        with self.assertRaises(RuntimeError):
            StandIn(state=self.s.state)
        self.assertEqual(Client(self.s).post(fmt.envelope("prelogin", self.c.form_b() + PRELOGIN)).number(
            "intresult"), 0)
