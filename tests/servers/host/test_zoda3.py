#!/usr/bin/python3
"""The stand-in's ZODa3 side, spoken to as docs/protocols/host-zoda3.md says."""

import hashlib
import json
import os
import sys
import unittest
import urllib.parse

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import hostformats as fmt  # noqa: E402
from test_hoststandin import FRAME_ABC, StandIn  # noqa: E402

NOW = 1700000000
AUTH_42 = "hDlelejFuk1MqbRwz8m2yiRqIStyQUClvDdqoJCG684"


def split_reply(body):
    """(pib lines, JSON bytes, tail text, payload or None) of a reply body."""
    cut = body.find(b"\n\n")
    envelope, payload = (body[:cut], body[cut + 2:]) if cut >= 1 else (body, None)
    pib = []
    while envelope.startswith(b"#"):
        line, _, envelope = envelope.partition(b"\n")
        pib.append(line)
    end = envelope.rindex(b"}") + 1
    return pib, envelope[:end], envelope[end:].decode("ascii"), payload


class Zoda3Case(unittest.TestCase):
    version = "3.7.5"

    def setUp(self):
        self.s = StandIn()
        self.addCleanup(self.s.close)
        self.s.control("version", {"version": self.version})
        self.s.control("clock", {"fixed": NOW})
        self.s.control("spaces", {"id": "42", "password": "s3cr3tkey"})
        self.passwords = {"42": "s3cr3tkey"}

    def path(self, cmd, parts=(), args=(), spaces=None, ts=NOW, pv=True):
        """A request path built as the client builds it; spaces name the passwords hashed."""
        segments = [p.encode() for p in parts] + [("%s~%s" % kv).encode() for kv in args]
        if pv:
            segments.append(b"pv~2")
        hashed = list(segments)
        if ts is not None:
            hashed.append(("ts~%d" % ts).encode())
        spids = spaces if spaces is not None else [v for k, v in args if k == "spid"]
        secret = b"".join(self.passwords.get(s, "").encode() for s in spids)
        auth = fmt.zoda3_auth(cmd, hashed, secret)
        return "/base/" + "/".join([cmd] + [urllib.parse.quote(s.decode(), safe="~") for s in hashed]
                                   + ["auth~" + auth])

    def call(self, cmd, parts=(), args=(), body=None, **kw):
        path = self.path(cmd, parts, args, **kw)
        status, headers, data = self.s.request("POST" if body is not None else "GET", path, body or b"")
        return status, headers, data

    def envelope(self, cmd, parts=(), args=(), body=None, secret=None, **kw):
        status, headers, data = self.call(cmd, parts, args, body, **kw)
        self.assertEqual(status, 200)
        self.assertEqual(headers["content-type"], "application/json")
        pib, raw, tail, payload = split_reply(data)
        reply = json.loads(raw)
        if secret is None:
            secret = b"".join(self.passwords[str(e["spid"])].encode() for e in reply.get("slist", [])
                              if e.get("err") != -25010 and str(e["spid"]) in self.passwords)
        self.assertEqual(tail, fmt.zoda3_tail(raw, secret), raw)
        self.assertNotIn(b"\n\n", raw)
        return reply, payload


class LogTest(Zoda3Case):
    def test_request_and_reply_of_the_document(self):
        path = "/base/getlog/protolog/spid~42/rid~0/lpos~0_0/mmod~0/pv~2/ts~1700000000/auth~" + AUTH_42
        self.assertEqual(self.path("getlog", ["protolog"], [("spid", "42"), ("rid", "0"), ("lpos", "0_0"),
                                                             ("mmod", "0")]), path)
        status, headers, body = self.s.request("GET", path)
        self.assertEqual((status, headers["content-type"]), (200, "application/json"))
        self.assertEqual(body, b'{"type":"spaces","cont":"getlog","auth":"' + AUTH_42.encode() +
                         b'","slist":[{"spid":42,"err":0,"rlen":0,"npos":"0_0"}]}'
                         b"MfcrQ-e4xtbEyZcPgcqpR303CgByXRCgAv42MaGzJmI")

    def test_two_spaces_one_code(self):
        self.s.control("spaces", {"id": "43", "password": "0123abcd"})
        self.passwords["43"] = "0123abcd"
        self.s.request("PUT", "/_standin/log/43/protolog/0.log", FRAME_ABC)
        self.s.request("PUT", "/_standin/log/43/protolog/last.log", b"\0" * 200)
        args = [("spid", "42"), ("rid", "0"), ("lpos", "0_0"), ("mmod", "0"),
                ("spid", "43"), ("rid", "0"), ("lpos", "1_200"), ("mmod", "3")]
        path = self.path("getlog", ["protolog"], args)
        self.assertTrue(path.endswith("/auth~4whOkj3ZuVerEOiAUfaDrL6-gGn8lGjM-KmLlthKOnU"))
        reply, payload = self.envelope("getlog", ["protolog"], args)
        self.assertEqual([e["spid"] for e in reply["slist"]], [42, 43])
        self.assertEqual(reply["slist"][1], {"spid": 43, "err": 0, "rlen": 0, "npos": "1_200", "mmod": 0, "meta": []})
        # One character changed: the exception of a wrong password.
        changed = path[:-1] + ("A" if path[-1] != "A" else "B")
        status, _, body = self.s.request("GET", changed)
        _, raw, tail, _ = split_reply(body)
        self.assertEqual(json.loads(raw)["err"], -24952)
        self.assertNotIn("slist", json.loads(raw))
        self.assertEqual(tail, fmt.zoda3_tail(raw, b""))

    def test_clock_beyond_the_tolerance(self):
        args = [("spid", "42"), ("rid", "0"), ("lpos", "0_0")]
        reply, _ = self.envelope("getlog", ["protolog"], args, ts=NOW - 400, secret=b"")
        self.assertEqual(reply, {"type": "exception", "err": -25019, "msg": reply["msg"], "ts": NOW})
        self.assertEqual(self.envelope("getlog", ["protolog"], args, ts=NOW - 300)[0]["type"], "spaces")

    def test_putlog_then_getlog(self):
        args = [("spid", "42"), ("rid", "0"), ("dlen", "49"), ("bmd5", "582715c7c7778025c24b639e34042402")]
        self.assertEqual(hashlib.md5(FRAME_ABC).hexdigest(), "582715c7c7778025c24b639e34042402")
        reply, _ = self.envelope("putlog", ["protolog"], args, body=FRAME_ABC)
        self.assertEqual(reply["slist"], [{"spid": 42, "err": 0, "npos": "0_49"}])
        reply, payload = self.envelope("getlog", ["protolog"], [("spid", "42"), ("rid", "0"), ("lpos", "0_0")])
        self.assertEqual((reply["slist"][0]["rlen"], reply["slist"][0]["npos"], payload), (49, "0_49", FRAME_ABC))
        wrong = [("spid", "42"), ("rid", "0"), ("dlen", "49"), ("bmd5", "0" * 32)]
        self.assertEqual(self.envelope("putlog", ["protolog"], wrong, body=FRAME_ABC)[0]["slist"][0]["err"], -3)
        self.assertEqual(self.envelope("putlog", ["protolog"], args[:2] + [("dlen", "48")] + args[3:],
                                       body=FRAME_ABC)[0]["slist"][0]["err"], -3)

    def test_end_of_a_closed_page(self):
        self.s.request("PUT", "/_standin/log/42/protolog/0.log", FRAME_ABC * 2)
        reply, payload = self.envelope("getlog", ["protolog"], [("spid", "42"), ("rid", "0"), ("lpos", "0_49")])
        self.assertEqual((reply["slist"][0]["rlen"], reply["slist"][0]["npos"], payload), (49, "0_98", FRAME_ABC))
        reply, payload = self.envelope("getlog", ["protolog"], [("spid", "42"), ("rid", "0"), ("lpos", "0_98")])
        self.assertEqual((reply["slist"][0]["rlen"], reply["slist"][0]["npos"], payload), (0, "1_0", None))

    def test_whole_frames_only(self):
        self.s.request("PUT", "/_standin/log/42/snapshot/last.log", FRAME_ABC + FRAME_ABC[:30])
        reply, payload = self.envelope("getlog", ["snapshot"], [("spid", "42"), ("rid", "0"), ("lpos", "0_0")])
        self.assertEqual((reply["slist"][0]["rlen"], payload), (49, FRAME_ABC))

    def test_meta_items_travel_with_the_log_when_the_number_differs(self):
        self.s.control("meta", {"spid": "42", "items": [{"gid": "lock", "mtyp": 1, "data": "AQI="},
                                                        {"gid": "set", "mtyp": 2, "data": "AwQ="},
                                                        {"gid": "rc", "mtyp": 1000, "data": "BQY="}]})
        args = [("spid", "42"), ("rid", "0"), ("lpos", "0_0")]
        entry = self.envelope("getlog", ["protolog"], args + [("mmod", "0")])[0]["slist"][0]
        self.assertEqual((entry["mmod"], [m["gid"] for m in entry["meta"]]), (1, ["lock", "set"]))
        self.assertEqual(entry["meta"][0]["data"], "AQI=")
        entry = self.envelope("getlog", ["protolog"], args + [("mmod", "1")])[0]["slist"][0]
        self.assertNotIn("mmod", entry)

    def test_unknown_and_deleted_spaces(self):
        self.s.control("spaces", {"id": "44", "password": "gone"})
        self.s.control("space", {"spid": "44", "deleted": True})
        args = [("spid", "42"), ("rid", "0"), ("lpos", "0_0"), ("spid", "77"), ("rid", "0"), ("lpos", "0_0"),
                ("spid", "44"), ("rid", "0"), ("lpos", "0_0")]
        reply, _ = self.envelope("getlog", ["protolog"], args, secret=b"s3cr3tkey")
        self.assertEqual([(e["spid"], e["err"], e.get("stat")) for e in reply["slist"]],
                         [(42, 0, None), (77, -25010, None), (44, -25010, 4)])

    def test_restore(self):
        self.s.control("restore", {"spid": "42", "rid": 5, "rpos": "3_100", "rson": {"snid": 2}})
        entry = self.envelope("getlog", ["protolog"], [("spid", "42"), ("rid", "0"), ("lpos", "0_0")])[0]["slist"][0]
        self.assertEqual((entry["err"], entry["stat"], entry["rid"], entry["rpos"], entry["rson"]),
                         (-25018, 0x200, 5, "3_100", {"snid": 2}))
        entry = self.envelope("getlog", ["protolog"], [("spid", "42"), ("rid", "5"), ("lpos", "0_0")])[0]["slist"][0]
        self.assertEqual(entry["err"], 0)

    def test_request_form(self):
        cases = [
            ("query", self.path("getlog", ["protolog"], [("spid", "42"), ("lpos", "0_0")]) + "?x=1", -25014),
            ("no auth", "/base/getlog/protolog/spid~42/lpos~0_0/pv~2/ts~%d" % NOW, -24952),
            ("no time stamp", self.path("getlog", ["protolog"], [("spid", "42"), ("lpos", "0_0")], ts=None), -25014),
            ("no pv", self.path("getlog", ["protolog"], [("spid", "42"), ("lpos", "0_0")], pv=False), -25014),
            ("no spid", self.path("listsnap", [], [("rid", "0")]), -25011),
        ]
        for name, path, err in cases:
            status, _, body = self.s.request("GET", path)
            self.assertEqual(json.loads(split_reply(body)[1])["err"], err, name)


class OlderServerTest(Zoda3Case):
    version = "3.6.1"

    def test_no_pv_before_3_6_2(self):
        args = [("spid", "42"), ("rid", "0"), ("lpos", "0_0")]
        self.assertEqual(self.envelope("getlog", ["protolog"], args, pv=False)[0]["type"], "spaces")
        self.assertEqual(self.envelope("getlog", ["protolog"], args, secret=b"")[0]["err"], -25014)
        self.assertEqual(self.envelope("listchng", [], [("spid", "42")], pv=False, secret=b"")[0]["err"], -25025)


class BlobTest(Zoda3Case):
    def put_blocks(self, cmd, parts, blob, block, extra=()):
        md5 = hashlib.md5(blob).hexdigest()
        for offset in range(0, max(1, len(blob)), block):
            chunk = blob[offset:offset + block]
            args = [("spid", "42"), ("rid", "0")] + list(extra) + [
                ("boff", str(offset)), ("dlen", str(len(chunk))), ("bmd5", hashlib.md5(chunk).hexdigest())]
            if offset + block >= len(blob):
                args.append(("fmd5", md5))
            reply, _ = self.envelope(cmd, parts, args, body=chunk)
        return reply

    def test_blob_round_trip(self):
        blob = os.urandom(700000)
        self.assertEqual(self.envelope("lenblob", ["B1"], [("spid", "42"), ("rid", "0")])[0]["slist"][0]["flen"], 0)
        reply = self.put_blocks("putblob", ["B1"], blob, 262144)
        self.assertEqual(reply["slist"][0]["err"], 0)
        self.assertEqual(self.envelope("lenblob", ["B1"], [("spid", "42"), ("rid", "0")])[0]["slist"][0]["flen"],
                         700000)
        status, headers, body = self.call("getblob", ["B1"], [("spid", "42"), ("rid", "0"), ("boff", "262144"),
                                                              ("dlen", "262144")])
        self.assertEqual((status, headers["content-type"], headers["p1length"]),
                         (200, "application/octet-stream", "700000"))
        self.assertEqual(body, blob[262144:524288])
        # Without a time stamp (proxy caching) the block is served too.
        status, _, body = self.call("getblob", ["B1"], [("spid", "42"), ("rid", "0"), ("boff", "0"), ("dlen", "5")],
                                    ts=None)
        self.assertEqual((status, body), (200, blob[:5]))

    def test_ranged_location_of_a_blob(self):
        blob = os.urandom(1000)
        self.put_blocks("putblob", ["B9"], blob, 262144)
        status, headers, body = self.s.request("GET", "/ranged/42/B9", headers={"Range": "bytes=100-199"})
        self.assertEqual((status, headers["content-range"], body), (206, "bytes 100-199/1000", blob[100:200]))
        self.assertNotIn("p1length", headers)
        self.assertEqual(self.s.request("GET", "/ranged/42/B9", headers={"Range": "bytes=900-"})[2], blob[900:])
        self.assertEqual(self.s.request("GET", "/ranged/42/B9", headers={"Range": "bytes=1000-1099"})[0], 416)
        self.assertEqual(self.s.request("GET", "/ranged/42/B9")[2], blob)
        self.assertEqual(self.s.request("GET", "/ranged/42/missing")[0], 404)

    def test_wrong_whole_md5_and_missing_blob(self):
        args = [("spid", "42"), ("rid", "0"), ("boff", "0"), ("dlen", "3"), ("bmd5", hashlib.md5(b"abc").hexdigest()),
                ("fmd5", "0" * 32)]
        self.assertEqual(self.envelope("putblob", ["B2"], args, body=b"abc")[0]["slist"][0]["err"], -2)
        reply, _ = self.envelope("getblob", ["B2"], [("spid", "42"), ("rid", "0"), ("boff", "0"), ("dlen", "9")])
        self.assertEqual(reply["slist"][0]["err"], -25015)

    def test_delete_blobs(self):
        self.put_blocks("putblob", ["B3"], b"three", 262144)
        self.envelope("delblob", [], [("spid", "42"), ("rid", "0"), ("bid", "B3"), ("bid", "nothing")])
        self.assertEqual(self.s.request("GET", "/_standin/blob/42/data/B3")[0], 404)

    def test_published_copy(self):
        reply = self.put_blocks("putpub", ["F1", "näme.txt"], b"public bytes", 262144,
                                [("expi", str(NOW + 3600)), ("u_p", fmt.b64url(b":link"))])
        self.assertEqual(reply["slist"][0]["err"], 0)
        self.assertEqual(self.s.request("GET", "/base/public/42/F1/n%C3%A4me.txt")[2], b"public bytes")
        prefix = fmt.public_prefix(42)
        self.assertEqual(self.s.request("GET", "/%s/public/42/F1/n%%C3%%A4me.txt" % prefix)[2], b"public bytes")
        self.assertEqual(self.s.request("GET", "/bbwcjggn/public/42/F1/n%C3%A4me.txt")[0], 404)
        url = self.envelope("puburl", ["F1", "näme.txt"], [("spid", "42"), ("rid", "0")])[0]["slist"][0]["url"]
        self.assertEqual(url, "42/F1/n%C3%A4me.txt")
        self.assertFalse(any("link" in line["path"] or fmt.b64url(b":link") in line["path"]
                             for line in self.s.requests_log()))
        self.envelope("delpub", ["F1", "näme.txt"], [("spid", "42"), ("rid", "0")])
        self.assertEqual(self.s.request("GET", "/base/public/42/F1/n%C3%A4me.txt")[0], 404)

    def test_public_copy_uploaded_again_under_its_name(self):
        # A publication sent again finds its whole copy (lenpub) and sends
        # one empty last block at the stored length: nothing is appended,
        # the whole copy is checked, the settings of the block are taken.
        blob = b"public bytes"
        self.put_blocks("putpub", ["F3", "a.txt"], blob, 262144)
        args = [("spid", "42"), ("rid", "0")]
        self.assertEqual(self.envelope("lenpub", ["F3", "a.txt"], args)[0]["slist"][0]["flen"], len(blob))
        last = args + [("expi", str(NOW + 60)), ("boff", str(len(blob))), ("dlen", "0"),
                       ("bmd5", hashlib.md5(b"").hexdigest()), ("fmd5", hashlib.md5(blob).hexdigest())]
        entry = self.envelope("putpub", ["F3", "a.txt"], last, body=b"")[0]["slist"][0]
        self.assertEqual((entry["err"], entry["flen"]), (0, len(blob)))
        self.assertEqual(self.s.request("GET", "/base/public/42/F3/a.txt")[2], blob)
        # A last block whose whole MD5 is not the stored copy's removes it.
        wrong = last[:-1] + [("fmd5", "0" * 32)]
        self.assertEqual(self.envelope("putpub", ["F3", "a.txt"], wrong, body=b"")[0]["slist"][0]["err"], -2)
        self.assertEqual(self.s.request("GET", "/base/public/42/F3/a.txt")[0], 404)

    def test_public_copy_placed_through_control(self):
        missing = self.envelope("puburl", ["F2", "a.txt"], [("spid", "42"), ("rid", "0")])[0]["slist"][0]
        self.assertEqual(missing["err"], -25015)
        self.assertEqual(self.s.request("PUT", "/_standin/blob/42/public/F2/a.txt", b"placed")[0], 200)
        self.assertEqual(self.s.request("PUT", "/_standin/blob/42/data/B9", b"no")[0], 405)
        url = self.envelope("puburl", ["F2", "a.txt"], [("spid", "42"), ("rid", "0")])[0]["slist"][0]["url"]
        self.assertEqual(url, "42/F2/a.txt")
        self.assertEqual(self.s.request("GET", "/base/public/42/F2/a.txt")[2], b"placed")


class MetaTest(Zoda3Case):
    def put(self, cmd, gid, data, mtyp=2):
        args = [("spid", "42"), ("rid", "0"), ("mtyp", str(mtyp)), ("dlen", str(len(data))),
                ("bmd5", hashlib.md5(data).hexdigest())]
        reply, payload = self.envelope(cmd, [gid], args, body=data)
        return reply, json.loads(payload) if payload else None

    def test_items_and_numbers(self):
        reply, items = self.put("putmeta", "setting", b"one")
        self.assertEqual((reply["cont"], reply["slist"][0]["mmod"], items[0]["gid"], items[0]["mid"]),
                         ("putmeta/json", 1, "setting", 1))
        reply, items = self.put("putmeta", "setting", b"two")
        self.assertEqual((reply["slist"][0]["mmod"], items[0]["mid"]), (2, 2))
        reply, items = self.put("newmeta", "setting", b"three")
        self.assertEqual((reply["slist"][0]["err"], items[0]["data"]), (-1, "dHdv"))
        reply, items = self.put("addmeta", "setting", b"four")
        self.assertEqual((reply["slist"][0]["mmod"], items[0]["data"]), (2, "dHdv"))
        self.put("putmeta", "lock", b"L", mtyp=1)
        reply, payload = self.envelope("getmeta", [], [("spid", "42"), ("rid", "0"), ("mtyp", "2")])
        self.assertEqual([m["gid"] for m in json.loads(payload)], ["setting"])
        reply, payload = self.envelope("getmeta", ["lock"], [("spid", "42"), ("rid", "0"), ("mtyp", "1")])
        self.assertEqual(reply["cont"], "getmeta/json")
        self.assertEqual(len(json.loads(payload)), 1)
        self.envelope("delmeta", ["lock"], [("spid", "42"), ("rid", "0")])
        reply, payload = self.envelope("getmeta", [], [("spid", "42"), ("rid", "0"), ("mtyp", "1")])
        self.assertEqual((json.loads(payload), reply["slist"][0]["mmod"]), ([], 4))

    def test_mid_and_mlim(self):
        for gid in ("a", "b", "c", "d"):
            self.put("putmeta", gid, gid.encode(), mtyp=1000)
        reply, payload = self.envelope("getmeta", [], [("spid", "42"), ("rid", "0"), ("mtyp", "1000"), ("mid", "1"),
                                                       ("mlim", "2")])
        self.assertEqual([m["gid"] for m in json.loads(payload)], ["b", "c"])

    def test_options(self):
        reply, payload = self.envelope("optmeta", [], [("spid", "42"), ("mtyp", "1000"), ("mq", "1"), ("mage", "60")])
        self.assertEqual((reply["cont"], json.loads(payload)), ("optmeta/json", {"mq": True, "mage": 60}))


class SnapshotTest(Zoda3Case):
    def test_snapshots_changes_and_clean_up(self):
        self.s.request("PUT", "/_standin/log/42/protolog/last.log", FRAME_ABC)
        reply, payload = self.envelope("newsnap", [], [("spid", "42"), ("rid", "0")])
        snap = json.loads(payload)[0]
        self.assertEqual((reply["cont"], snap["snid"], snap["logp"]), ("newsnap/json", 1, "0_49"))
        reply, payload = self.envelope("listsnap", [], [("spid", "42"), ("rid", "0")])
        self.assertEqual(json.loads(payload), [snap])
        reply, payload = self.envelope("initclup", [], [("spid", "42"), ("rid", "0")])
        self.assertEqual(json.loads(payload), {"logp": "0_49", "slogp": "0_0"})
        self.envelope("restsnap", [], [("spid", "42"), ("rid", "0"), ("snid", "1"), ("usr", fmt.b64url(b"anna"))])
        entry = self.envelope("listsnap", [], [("spid", "42"), ("rid", "0")])[0]["slist"][0]
        self.assertEqual((entry["err"], entry["rid"], entry["rpos"]), (-25018, 1, "0_49"))
        reply, payload = self.envelope("listchng", [], [("spid", "42"), ("rid", "1")])
        change = json.loads(payload)[0]
        self.assertEqual((change["what"], change["user"]), ("snapshot-restored", "anna"))

    def test_space_deletion(self):
        self.envelope("delspace", [], [("spid", "42"), ("rid", "0")])
        entry = self.envelope("listsnap", [], [("spid", "42"), ("rid", "0")], secret=b"")[0]["slist"][0]
        self.assertEqual((entry["err"], entry["stat"]), (-25010, 4))


class FaultTest(Zoda3Case):
    ARGS = [("spid", "42"), ("rid", "0"), ("lpos", "0_0")]

    def rule(self, **rule):
        self.assertEqual(self.s.control("faults", {"rules": [rule]})[0], 200)

    def test_progress_lines(self):
        self.rule(action="pib", lines=["#pib=10", "#pib=20"])
        status, _, body = self.call("getlog", ["protolog"], self.ARGS)
        pib, raw, tail, _ = split_reply(body)
        self.assertEqual(pib, [b"#pib=10", b"#pib=20"])
        self.assertEqual(tail, fmt.zoda3_tail(raw, b"s3cr3tkey"))

    def test_wrong_and_missing_tail(self):
        self.rule(action="tail", mode="wrong")
        _, raw, tail, _ = split_reply(self.call("getlog", ["protolog"], self.ARGS)[2])
        self.assertNotEqual(tail, fmt.zoda3_tail(raw, b"s3cr3tkey"))
        self.assertEqual(len(tail), 43)
        self.rule(action="tail", mode="missing")
        self.assertEqual(split_reply(self.call("getlog", ["protolog"], self.ARGS)[2])[2], "")

    def test_exception_and_entry_error(self):
        self.rule(action="exception", err=-5, msg="overloaded")
        reply, _ = self.envelope("getlog", ["protolog"], self.ARGS, secret=b"")
        self.assertEqual((reply["type"], reply["err"], reply["msg"]), ("exception", -5, "overloaded"))
        self.rule(action="entry_error", err=-4, stat=0x10)
        entry = self.envelope("getlog", ["protolog"], self.ARGS)[0]["slist"][0]
        self.assertEqual((entry["err"], entry["stat"]), (-4, 0x10))

    def test_data_replaced_on_getblob(self):
        self.rule(path="/getblob/", action="replace", content_type="text/html", body="<html>proxy</html>")
        status, headers, body = self.call("getblob", ["B"], [("spid", "42"), ("rid", "0"), ("boff", "0"),
                                                             ("dlen", "1")])
        self.assertEqual((headers["content-type"], body), ("text/html", b"<html>proxy</html>"))


if __name__ == "__main__":
    unittest.main()
