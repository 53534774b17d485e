#!/usr/bin/python3
"""The stand-in's hosting service, spoken to as docs/protocols/hosting-service.md says."""

import hashlib
import http.client
import json
import os
import re
import ssl
import subprocess
import sys
import tempfile
import unittest
import urllib.parse
import xml.etree.ElementTree as ET
from xml.sax.saxutils import escape

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import hostformats as fmt  # noqa: E402
from test_hoststandin import FRAME_ABC, WAIT, Session, StandIn, errorcode  # noqa: E402
from test_zoda3 import split_reply  # noqa: E402

SERVICE = "/vxas/p1_as/p1a/service.htm"
NOW = 1700000000
PW = "00112233445566778899aabbccddeeff"
NEWSPACE = [("deviceid", "18446744073709551615"), ("repositoryid", "7"), ("contract", "C-1"),
            ("password", "depot-secret-Xy9"), ("title", "Pläne & <Räume>"), ("sizeestimate", "0"),
            ("publickeyid", "pk-1"), ("username", "alice"), ("email", "alice@example.org"),
            ("language", "de"), ("userid", "12"), ("hdrp", "false")]


def document(command, args=(), version="1000", time="2024-01-02 03:04:05.678"):
    """A hosting request document as the client writes it: one line, texts escaped."""
    inner = "".join("<%s>%s</%s>" % (name, escape(value), name) for name, value in args)
    return ("<?xml version='1.0' encoding='utf-8'?><keldarine><version>%s</version><command>%s</command>"
            "<requesttime>%s</requesttime>%s</keldarine>" % (version, command, time, inner)).encode("utf-8")


def statistics_args(ids, servername="hoststandin", metatypes="1,2,3,1000"):
    return [("deviceid", "5"), ("servername", servername), ("spaceids", ids), ("metatypes", metatypes)]


def zoda3_path(cmd, parts, args, password):
    """A ZODa3 request path for one Space, built as host-zoda3.md says."""
    segments = [p.encode() for p in parts] + [("%s~%s" % kv).encode() for kv in args] + [b"pv~2"]
    hashed = segments + [("ts~%d" % NOW).encode()]
    auth = fmt.zoda3_auth(cmd, hashed, password.encode())
    return "/base/" + "/".join([cmd] + [urllib.parse.quote(s.decode(), safe="~") for s in hashed] + ["auth~" + auth])


def zoda3_envelope(body):
    return json.loads(split_reply(body)[1])


class HostingCase(unittest.TestCase):
    version = "3.7.5"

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
        self.start()
        self.s.control("version", {"version": self.version})
        self.s.control("clock", {"fixed": NOW})
        self.assertEqual(self.s.control("spaces", {"id": "42", "password": PW})[0], 200)

    def start(self, state=None):
        self.s = StandIn("--klp-password", "server-pw", state=state, tls=(self.cert, self.key))
        self.addCleanup(self.s.close)

    def post(self, body, tls=True, method="POST"):
        if tls:
            context = ssl.create_default_context(cafile=self.cert)
            conn = http.client.HTTPSConnection("127.0.0.1", self.s.tls_port, timeout=WAIT, context=context)
        else:
            conn = http.client.HTTPConnection("127.0.0.1", self.s.port, timeout=WAIT)
        try:
            conn.request(method, SERVICE, body=body, headers={"Content-Type": "application/octet-stream"})
            resp = conn.getresponse()
            return resp.status, resp.getheader("Content-Type"), resp.read()
        finally:
            conn.close()

    def call(self, command, args=()):
        """The parsed reply of a request that must succeed."""
        status, content_type, body = self.post(document(command, args))
        self.assertEqual((status, content_type, errorcode(body)), (200, "text/xml", 0), body)
        self.assertTrue(body.startswith(b'<?xml version="1.0" encoding="utf-8"?><keldarine><errorcode>0'), body)
        return ET.fromstring(body)

    def new_space(self, args=NEWSPACE):
        url = self.call("newspace", args).findtext("spaceurl")
        match = re.match(r"^(kl2s?)://([0-9]+):([0-9a-f]{32})@127\.0\.0\.1:([0-9]+)/base$", url)
        self.assertIsNotNone(match, url)
        return match.group(1), match.group(2), match.group(3), int(match.group(4))

    def statistics(self, ids, metatypes="1,2,3,1000"):
        root = self.call("GetSpaceStatistik", statistics_args(ids, metatypes=metatypes))
        spaces = {e.findtext("sid"): e for e in root.find("spacelist")}
        return root.find("host"), spaces

    def dump(self):
        return self.s.control("dump", method="GET")[1]


class NewSpaceTest(HostingCase):
    def test_new_space_speaks_kl2_and_zoda3(self):
        scheme, sid, password, port = self.new_space()
        self.assertEqual((scheme, port), ("kl2", self.s.port))
        space = self.dump()["spaces"][sid]
        self.assertEqual((space["title"], space["origin"]), ("Pläne & <Räume>", "hosting"))
        self.assertEqual(space["hosting"]["username"], "alice")
        self.assertEqual(space["hosting"]["deviceid"], 2 ** 64 - 1)
        self.assertIs(space["hosting"]["hdrp"], False)
        self.assertNotIn("password", space["hosting"])
        # KL2 sessions under the server-made password.
        session = Session(self.s, sid, password, "/base/%s/protolog/last.log" % sid)
        status, _, _ = session.send("PUT", "/base/%s/protolog/last.log" % sid, FRAME_ABC, {"Seek-Pos": "EOF"})
        self.assertEqual(status, 200)
        # ZODa3 with the same password reads the frame back.
        path = zoda3_path("getlog", ["protolog"], [("spid", sid), ("rid", "0"), ("lpos", "0_0")], password)
        status, _, body = self.s.request("GET", path)
        entry = zoda3_envelope(body)["slist"][0]
        self.assertEqual((entry["err"], entry["rlen"]), (0, 49))
        self.assertTrue(body.endswith(b"\n\n" + FRAME_ABC))

    def test_every_space_is_new_and_the_scheme_follows_the_setting(self):
        first = self.new_space()
        second = self.new_space()
        self.assertNotEqual(first[1:3], second[1:3])
        self.s.control("config", {"spaceurl_scheme": "kl2s"})
        scheme, _, _, port = self.new_space()
        self.assertEqual((scheme, port), ("kl2s", self.s.tls_port))
        self.assertEqual(self.s.control("config", {"spaceurl_scheme": "https"})[0], 400)

    def test_no_password_is_kept_or_logged(self):
        _, sid, password, _ = self.new_space()
        with open(os.path.join(self.s.state, "requests.jsonl"), encoding="utf-8") as f:
            log = f.read()
        self.assertIn(SERVICE, log)
        with open(os.path.join(self.s.state, "state.json"), encoding="utf-8") as f:
            state = f.read()
        for text in (log, json.dumps(self.dump())):
            self.assertNotIn(password, text)
            self.assertNotIn("depot-secret-Xy9", text)
        self.assertNotIn("depot-secret-Xy9", state)

    def test_hosting_made_space_survives_a_restart(self):
        _, sid, _, _ = self.new_space()
        state = self.s.state
        self.s.stop()
        self.start(state=state)
        _, spaces = self.statistics(sid)
        self.assertEqual(spaces[sid].findtext("sowner"), "alice")


class RefusalTest(HostingCase):
    def test_plain_http_is_refused_unread(self):
        status, content_type, body = self.post(document("newspace", NEWSPACE), tls=False)
        self.assertEqual((status, content_type, errorcode(body)), (403, "text/xml", -25012))
        self.assertEqual(sorted(self.dump()["spaces"]), ["42"])

    def test_bad_documents(self):
        good = document("newspace", NEWSPACE)
        without = [a for a in NEWSPACE if a[0] != "email"]
        cases = [
            ("GET", "GET", good, 405, -14006),
            ("not UTF-8", "POST", good.replace("ä".encode(), b"\xe4"), 200, -25202),
            ("no declaration", "POST", good[good.index(b"<keldarine>"):], 200, -25201),
            ("two lines", "POST", good.replace(b"<command>", b"\n<command>"), 200, -25201),
            ("document type", "POST", good.replace(b"<keldarine>", b"<!DOCTYPE keldarine><keldarine>"), 200, -25201),
            ("bare ampersand", "POST", good.replace(b"&amp;", b"&"), 200, -25201),
            ("other root", "POST", good.replace(b"keldarine>", b"harbour>"), 200, -25201),
            ("document version", "POST", document("newspace", NEWSPACE, version="999"), 200, -24955),
            ("unknown command", "POST", document("newspaces", NEWSPACE), 200, -1),
            ("request time", "POST", document("newspace", NEWSPACE, time="2024-01-02T03:04:05"), 200, -1),
            ("missing argument", "POST", document("newspace", without), 200, -1),
            ("unknown argument", "POST", document("newspace", NEWSPACE + [("mail", "x")]), 200, -1),
            ("argument twice", "POST", document("newspace", NEWSPACE + [("title", "x")]), 200, -1),
            ("signed number", "POST", document("newspace", [("deviceid", "-1")] + NEWSPACE[1:]), 200, -1),
            ("number too big", "POST", document("newspace", [("deviceid", "18446744073709551616")] + NEWSPACE[1:]),
             200, -1),
            ("flag as digit", "POST", document("newspace", NEWSPACE[:-1] + [("hdrp", "1")]), 200, -1),
            ("ids with blanks", "POST", document("GetSpaceStatistik", statistics_args("42, 43")), 200, -1),
            ("nested argument", "POST", good.replace(b"<title>", b"<title><b>x</b>"), 200, -1),
            ("control character", "POST", good.replace(b"<title>", b"<title>\x01"), 200, -25201),
            ("control character reference", "POST", good.replace(b"<title>", b"<title>&#1;"), 200, -25201),
        ]
        for name, method, body, status, code in cases:
            with self.subTest(name):
                got_status, content_type, reply = self.post(body, method=method)
                self.assertEqual((got_status, content_type, errorcode(reply)), (status, "text/xml", code), reply)
                self.assertTrue(reply.startswith(b'<?xml version="1.0" encoding="utf-8"?><harbourstock>'))
        self.assertEqual(sorted(self.dump()["spaces"]), ["42"])

    def test_line_breaks_travel_as_references(self):
        body = document("newspace", NEWSPACE).replace("Pläne".encode(), b"a&#13;&#10;b")
        status, _, reply = self.post(body)
        self.assertEqual((status, errorcode(reply)), (200, 0), reply)
        titles = [s.get("title") for sid, s in self.dump()["spaces"].items() if sid != "42"]
        self.assertEqual(titles, ["a\r\nb & <Räume>"])

    def test_extra_is_taken_and_ignored(self):
        self.new_space(NEWSPACE + [("extra", "")])

    def test_fault_rules_can_pick_a_command(self):
        rule = {"command": "GetSpaceStatistik", "action": "status", "status": 200, "errorcode": -24957}
        self.assertEqual(self.s.control("faults", {"rules": [rule]})[0], 200)
        self.assertEqual(self.call("getServerName", [("deviceid", "5")]).findtext("servername"), "hoststandin")
        status, _, body = self.post(document("GetSpaceStatistik", statistics_args("42")))
        self.assertEqual((status, errorcode(body)), (200, -24957))
        self.call("GetSpaceStatistik", statistics_args("42"))


class StatisticsTest(HostingCase):
    def test_server_name_first(self):
        self.assertEqual(self.call("getServerName", [("deviceid", "5")]).findtext("servername"), "hoststandin")
        self.s.control("config", {"server_name": "depot-7"})
        self.assertEqual(self.call("getServerName", [("deviceid", "5")]).findtext("servername"), "depot-7")
        status, _, body = self.post(document("GetSpaceStatistik", statistics_args("42")))
        self.assertEqual((status, errorcode(body)), (200, -24953))
        self.call("GetSpaceStatistik", statistics_args("42", servername="depot-7"))

    def test_host_values(self):
        host, spaces = self.statistics("")
        self.assertEqual(spaces, {})
        self.assertEqual([(e.tag, e.text) for e in host],
                         [("sver", "3.7.5"), ("pfreq", "60"), ("sfact", "5"), ("sshot", "0"), ("rnmad", "0"),
                          ("slmag", "0"), ("scp", "false"), ("spub", "false"), ("snq", "true"), ("pcac", "false")])
        # "pubpre" appears only once a test sets it.
        self.s.control("config", {"pubpre": "x"})
        self.assertEqual(self.statistics("")[0].findtext("pubpre"), "x")
        self.s.control("config", {"pubpre": None})
        self.assertIsNone(self.statistics("")[0].find("pubpre"))

    def test_space_values_from_its_state(self):
        _, sid, password, _ = self.new_space()
        session = Session(self.s, sid, password, "/base/%s/protolog/last.log" % sid)
        session.send("PUT", "/base/%s/protolog/last.log" % sid, FRAME_ABC, {"Seek-Pos": "EOF"})
        session.send("PUT", "/base/%s/data/b1" % sid, b"x" * 1000)
        self.s.control("meta", {"spid": sid, "items": [{"gid": "a", "mtyp": 1, "data": "AA"},
                                                       {"gid": "b", "mtyp": 1000, "data": "AA"},
                                                       {"gid": "c", "mtyp": 1, "data": "AA"}]})
        path = zoda3_path("optmeta", [], [("spid", sid), ("mtyp", "1"), ("mq", "1"), ("mage", "3600")], password)
        self.assertEqual(zoda3_envelope(self.s.request("GET", path)[2])["slist"][0]["err"], 0)
        self.s.control("snapshots", {"spid": sid, "items": [{"snid": 3}, {"snid": 9}, {"snid": 4}]})
        self.s.control("changes", {"spid": sid, "items": [{"chid": 11, "what": "space-undeleted"}]})
        root = self.call("GetSpaceStatistik", statistics_args("%s,999,%s" % (sid, sid)))
        # An unknown id is left out, a repeated one answered once.
        self.assertEqual([e.findtext("sid") for e in root.find("spacelist")], [sid])
        _, spaces = self.statistics(sid)
        space = spaces[sid]
        values = {e.tag: e.text for e in space if e.tag != "meta"}
        self.assertEqual(values, {
            "sid": sid, "straf": "0", "sdisc": "1049", "dtrafl": str(1 << 40), "dtrafu": "0",
            "ddiscl": str(1 << 40), "ddiscu": "1049", "snid": "9", "chid": "11", "sowner": "alice",
            "downer": "alice", "demail": "alice@example.org", "screated": str(NOW)})
        meta = {e.findtext("val"): (e.findtext("mid"), e.findtext("mage"), e.findtext("mq"))
                for e in space.find("meta")}
        self.assertEqual(meta, {"1": ("3", "3600", "1"), "2": ("0", "0", "0"), "3": ("0", "0", "0"),
                                "1000": ("2", "0", "0")})
        # Only the meta types asked for.
        _, spaces = self.statistics(sid, metatypes="2")
        self.assertEqual([e.findtext("val") for e in spaces[sid].find("meta")], ["2"])

    def test_depot_disk_counts_every_live_space(self):
        self.s.request("PUT", "/_standin/log/42/protolog/last.log", b"y" * 300)
        _, sid, _, _ = self.new_space()
        self.s.request("PUT", "/_standin/log/%s/snapshot/last.log" % sid, b"z" * 200)
        _, spaces = self.statistics("42,%s" % sid)
        self.assertEqual([spaces[i].findtext("sdisc") for i in ("42", sid)], ["300", "200"])
        self.assertEqual({spaces[i].findtext("ddiscu") for i in ("42", sid)}, {"500"})
        self.s.control("space", {"spid": "42", "deleted": True})
        self.s.control("spaces", {"id": "43", "password": PW})
        _, spaces = self.statistics("42,43")
        self.assertEqual(spaces["42"].findtext("ddiscu"), "200")

    def test_status_flags(self):
        _, spaces = self.statistics("42")
        self.assertIsNone(spaces["42"].find("sstat"))
        cases = [({"stat": 0x20}, 0x20), ({"stat": 0x20, "deleted": True}, 0x24)]
        for change, flags in cases:
            self.s.control("space", dict(change, spid="42"))
            self.assertEqual(self.statistics("42")[1]["42"].findtext("sstat"), str(flags))
        self.s.control("space", {"spid": "42", "stat": 0, "deleted": False})
        self.s.control("restore", {"spid": "42", "rid": 2, "rpos": "1_0"})
        self.assertEqual(self.statistics("42")[1]["42"].findtext("sstat"), str(0x200))

    def test_blob_clean_up_phases(self):
        self.assertIsNone(self.statistics("42")[1]["42"].find("clupphase"))
        self.s.request("PUT", "/_standin/log/42/protolog/last.log", FRAME_ABC)
        path = zoda3_path("initclup", [], [("spid", "42"), ("rid", "0")], PW)
        self.assertEqual(zoda3_envelope(self.s.request("GET", path)[2])["slist"][0]["err"], 0)
        space = self.statistics("42")[1]["42"]
        self.assertEqual([space.findtext(n) for n in ("clupphase", "cluptime", "cluplogp", "clupslogp")],
                         ["1", str(NOW), "0_49", "0_0"])
        for body, phase in ((b'{"logp":"0_49","slogp":"0_0","data":[],"public":[]}', "2"),
                            (b'{"logp":"0_0","slogp":"0_0"}', "0")):
            args = [("spid", "42"), ("rid", "0"), ("dlen", str(len(body))), ("bmd5", hashlib.md5(body).hexdigest()),
                    ("usr", "YWxpY2U")]
            status, _, reply = self.s.request("POST", zoda3_path("compclup", [], args, PW), body)
            self.assertEqual(zoda3_envelope(reply)["slist"][0]["err"], 0)
            space = self.statistics("42")[1]["42"]
            self.assertEqual((space.findtext("clupphase"), space.findtext("cluplogp")), (phase, "0_49"))

    def test_overrides(self):
        reply = self.s.control("statistics", {"host": {"pfreq": "0", "interval": 90, "scp": True},
                                              "depot": {"ddiscl": 100, "ddiscu": 150},
                                              "spaces": {"42": {"straf": 7, "dregserver": "reg.example",
                                                                "screated": None}}})[1]
        self.assertEqual(reply["spaces"]["42"]["straf"], 7)
        host, spaces = self.statistics("42")
        self.assertEqual([host.findtext(n) for n in ("pfreq", "interval", "scp")], ["0", "90", "true"])
        space = spaces["42"]
        self.assertEqual([space.findtext(n) for n in ("ddiscl", "ddiscu", "straf", "dregserver")],
                         ["100", "150", "7", "reg.example"])
        self.assertIsNone(space.find("screated"))
        # The disk limit never goes without the disk use, nor the other way round.
        for omitted in ("ddiscl", "ddiscu"):
            self.s.control("statistics", {"clear": True, "depot": {omitted: None}})
            space = self.statistics("42")[1]["42"]
            self.assertEqual((space.find("ddiscl"), space.find("ddiscu")), (None, None))
            self.assertIsNotNone(space.find("dtrafl"))
        self.s.control("statistics", {"clear": True})
        host, spaces = self.statistics("42")
        self.assertEqual((host.findtext("pfreq"), host.find("interval")), ("60", None))
        self.assertIsNotNone(spaces["42"].find("screated"))

    def test_bad_overrides(self):
        for payload in ({"host": {"Pfreq": 1}}, {"host": {"sid": 1}}, {"depot": {"ddiscl": [1]}},
                        {"spaces": {"77": {"straf": 1}}}, {"spaces": []}, {"host": []}):
            with self.subTest(payload=payload):
                self.assertIn(self.s.control("statistics", payload)[0], (400, 404))
        self.assertEqual(self.s.control("statistics", method="GET")[1]["host"], {})


class VersionTest(HostingCase):
    version = "3.5.3"

    def test_what_each_version_reports(self):
        self.s.control("meta", {"spid": "42", "items": [{"gid": "a", "mtyp": 1, "data": "AA"}]})
        self.s.control("snapshots", {"spid": "42", "items": [{"snid": 1}]})
        self.s.control("changes", {"spid": "42", "items": [{"chid": 1}]})
        cases = [("3.5.3", False, False, False), ("3.5.4", True, False, False), ("3.7.0", True, True, False),
                 ("3.7.5", True, True, True)]
        for version, meta, snapshots, changes in cases:
            with self.subTest(version=version):
                self.s.control("version", {"version": version})
                host, spaces = self.statistics("42")
                self.assertEqual(host.findtext("sver"), version)
                self.assertEqual(host.findtext("snq"), "true" if snapshots else "false")
                space = spaces["42"]
                self.assertEqual(space.find("meta") is not None, meta)
                self.assertEqual(space.find("snid") is not None, snapshots)
                self.assertEqual(space.find("chid") is not None, changes)


class KlpSpaceTest(HostingCase):
    def test_encrypted_create_spaces_stay_on_kl2(self):
        create = ("<?xml version='1.0' encoding='utf-8'?><keldarine><version>1000</version><command>newspace"
                  "</command><requesttime>2024-01-02 03:04:05.678</requesttime><space><title>t</title>"
                  "<version>1.2.3</version></space></keldarine>").encode()
        key = fmt.password_key("server-pw")
        _, _, body = self.s.request("POST", "/base", fmt.container_encrypt(create, key, 1))
        url = re.search(r"<spaceurl>(.*)</spaceurl>", fmt.container_decrypt(body, key).decode()).group(1)
        sid, password = re.match(r"klp://([0-9]+):([0-9a-f]{32})@", url).groups()
        path = zoda3_path("getlog", ["protolog"], [("spid", sid), ("rid", "0"), ("lpos", "0_0")], password)
        entry = zoda3_envelope(self.s.request("GET", path)[2])["slist"][0]
        self.assertEqual(entry["err"], -25025)
        self.assertNotIn("rlen", entry)
        # KL2 serves it as before.
        session = Session(self.s, sid, password, "/base/%s/protolog/last.log" % sid)
        status, _, _ = session.send("PUT", "/base/%s/protolog/last.log" % sid, FRAME_ABC, {"Seek-Pos": "EOF"})
        self.assertEqual(status, 200)


if __name__ == "__main__":
    unittest.main()
