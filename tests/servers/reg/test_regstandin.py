#!/usr/bin/python3
"""The registration-server stand-in's own tests: the envelope, the server key,
the authorisation and the commands with their state, against a real process.

Run as "python3 -m unittest discover -s tests/servers/reg". Each test class
starts one stand-in on a free port and resets its state before each test, so
IDs count from 1 in every test.
"""

import base64
import http.client
import os
import ssl
import stat
import subprocess
import tempfile
import unittest

from regclient import (INTEGRITY, PLAIN_KEY_REQUEST, SERVERKEY, SERVICE, STORE_PASS, Client, StandIn,
                       fmt, found_in_log, md5hex, new_key, secrets_of, tags)

CV = b"<clientversion>4.6.8.2441</clientversion>"


class FormatsTest(unittest.TestCase):
    def test_key_versions(self):
        cases = [(b"Version: 1.0", 1000), (b"Version: 2.0", 2000), (b"no line", 1000), (b"Version: 2", 2000),
                 (b"Version: 1.5", 1500), (b"Version: 1.2.3", 1230)]
        for text, version in cases:
            self.assertEqual(fmt.key_version(text), version, text)

    def test_key_block_round_trip(self):
        key = new_key("7::TestReg")
        block = fmt.KeyBlock(key.block, STORE_PASS.encode())
        self.assertEqual((block.key_code, block.device, block.version), (key.code, "7::TestReg", 2000))
        self.assertTrue(block.name and block.comment)
        self.assertTrue(key.block.endswith(b"-----END DUDE PUBLIC KEY BLOCK-----"))
        with self.assertRaises(fmt.FormatError):
            fmt.KeyBlock(key.block, b"another pass phrase")

    def test_message_round_trip_and_refusals(self):
        key = new_key("x")
        public = key.private.public_key()
        for size in (0, 1, 85, 86, 200, 30000):
            data = os.urandom(size)
            message = fmt.message_encrypt(public, b"12#", data, INTEGRITY.encode())
            self.assertEqual(fmt.message_key_code(message), b"12#")
            self.assertEqual(fmt.message_decrypt(key.private, message, INTEGRITY.encode()), data)
        message = fmt.message_encrypt(public, b"12#", b"data", INTEGRITY.encode())
        with self.assertRaises(fmt.FormatError):
            fmt.message_decrypt(key.private, message, b"another-constant-24-byte")
        with self.assertRaises(fmt.FormatError):
            fmt.message_decrypt(new_key("y").private, message, INTEGRITY.encode())
        # Re-wrapped Base64 lines still read.
        head, _, rest = message.partition(b"\r\n\r\n")
        body = rest.split(b"-----END")[0].replace(b"\r\n", b"")
        rewrapped = head + b"\r\n\r\n" + b"\r\n".join(body[i:i + 64] for i in range(0, len(body), 64)) + \
            b"\r\n-----END DUDE MESSAGE-----\r\n"
        self.assertEqual(fmt.message_decrypt(key.private, rewrapped, INTEGRITY.encode()), b"data")

    def test_seeded_keys_repeat(self):
        first = fmt.rsa_private_key(1024, fmt.Random("s"))
        second = fmt.rsa_private_key(1024, fmt.Random("s"))
        other = fmt.rsa_private_key(1024, fmt.Random("t"))
        self.assertEqual(first.private_numbers(), second.private_numbers())
        self.assertNotEqual(first.private_numbers(), other.private_numbers())
        self.assertEqual(first.key_size, 1024)

    def test_replies_write_every_cr_as_a_reference(self):
        self.assertEqual(fmt.el("a", "x\r\ny<&>"), "<a>x&#13;\ny&lt;&amp;&gt;</a>")
        doc = fmt.document([fmt.el("publickey", "l1\r\nl2")])
        self.assertEqual(fmt.reply_text(doc, "publickey"), "l1\r\nl2")

    def test_server_list(self):
        text = fmt.server_list([("A", {"reg-server-url": "http://a/", "ping-url": "http://a/ping.xml"}, "3.1.7")])
        self.assertEqual(text, "[A]\r\nreg-server-url=http://a/\r\nping-url=http://a/ping.xml\r\nreg-ver=3.1.7\r\n")


class StandInCase(unittest.TestCase):
    extra = ()

    @classmethod
    def setUpClass(cls):
        cls.s = StandIn(*cls.extra)

    @classmethod
    def tearDownClass(cls):
        cls.s.close()

    def setUp(self):
        self.s.ok("reset")
        self.c = Client(self.s)

    # Accounts as the tests need them, made through control.
    def account(self, name, password="secret-" + "pw", email="", activated=True, **more):
        payload = {"username": name, "password": password, "email": email or name + "@example.org",
                   "activated": activated}
        payload.update(more)
        return self.s.ok("accounts", payload)["userid"]

    def device(self, user, name="dev", key=None):
        payload = {"username": user, "name": name}
        if key is not None:
            payload["publickey2"] = key.block.decode()
        device = self.s.ok("devices", payload)["deviceid"]
        shadow = [d["shadowkey"] for d in secrets_of(self.s, user)["devices"] if d["deviceid"] == device][0]
        return device, shadow

    def as_device(self, command, device, shadow, body=b"", md5=None):
        return self.c.call(command, body, self.c.form_a(device, md5=md5, shadow=shadow))


class EnvelopeTest(StandInCase):
    def test_refusals_are_exception_30003(self):
        self.account("alice")
        cases = {
            "no XML": b"this is not XML",
            "another root": b"<?xml version='1.0' encoding='UTF-8' ?><other><command>prelogin</command></other>",
            "doctype": b"<?xml version='1.0'?><!DOCTYPE keldarine [<!ENTITY a 'b'>]><keldarine>"
                       b"<command>prelogin</command></keldarine>",
            "entity": b"<?xml version='1.0'?><keldarine><command>prelogin</command><!ENTITY x 'y'></keldarine>",
        }
        for what, plain in cases.items():
            with self.subTest(what):
                self.assertEqual(self.c.post(plain).primary, -30003)
        status, _, raw = self.s.request("POST", SERVICE, b"<keldarine><command>prelogin</command></keldarine>")
        self.assertEqual(self.c.reply(status, raw).primary, -30003)
        # A wrong digest: the integrity constant of another installation.
        sealed = fmt.message_encrypt(self.c.server.public_key, self.c.server.key_code.encode(),
                                     fmt.envelope("prelogin", self.c.form_b()), b"another-constant-24-byte")
        status, _, raw = self.s.request("POST", SERVICE, sealed)
        self.assertEqual(self.c.reply(status, raw).primary, -30003)
        # A key code this server never served.
        sealed = fmt.message_encrypt(self.c.server.public_key, b"99#", fmt.envelope("prelogin", self.c.form_b()),
                                     INTEGRITY.encode())
        status, _, raw = self.s.request("POST", SERVICE, sealed)
        self.assertEqual(self.c.reply(status, raw).primary, -30003)

    def test_a_large_envelope_decrypts(self):
        padding = b"<canvass>" + b"x" * 30000 + b"</canvass>"
        body = CV + b"<enduser><userdist></userdist><clientdist>LEER</clientdist><language>en</language>" \
                    b"</enduser>" + padding
        plain = fmt.envelope("prelogin", self.c.form_b() + body)
        self.assertGreater(len(plain), 30000)
        self.assertEqual(self.c.post(plain).number("intresult"), 0)

    def test_unknown_command(self):
        self.assertEqual(self.c.call("nosuchcommand", b"", self.c.form_b()).primary, -30002)

    def test_oversized_body_is_refused(self):
        status, _, _ = self.s.request("POST", SERVICE, b"x" * (16 * 1024 * 1024 + 1))
        self.assertEqual(status, 413)


class ServerKeyTest(StandInCase):
    def test_plain_request_gives_the_key(self):
        status, _, body = self.s.request("POST", SERVERKEY + "?vx-id=tt1", PLAIN_KEY_REQUEST)
        self.assertEqual(status, 200)
        block = fmt.reply_text(body, "publickey").encode()
        self.assertTrue(block.startswith(b"-----BEGIN DUDE PUBLIC KEY BLOCK-----\r\nVersion: 2.0\r\n\r\n"))
        key = fmt.KeyBlock(block, STORE_PASS.encode())
        self.assertEqual(key.device, "regserver::TestReg")
        self.assertEqual(key.key_version_text, "1.0/RSA/PEM")
        self.assertTrue(key.name and key.comment)
        self.assertEqual(key.public_key.key_size, 3072)
        self.assertEqual(fmt.reply_text(body, "publickey2"), "")
        # Every CR of the block travels as a character reference.
        self.assertNotIn(b"\r", body)
        self.assertIn(b"&#13;\n", body)

    def test_a_request_with_a_command_is_refused(self):
        status, _, body = self.s.request("POST", SERVERKEY, fmt.envelope("prelogin"))
        self.assertEqual(fmt.reply_text(body, "primarycode"), "-30003")

    def test_a_new_key_is_served_and_the_old_one_still_decrypts(self):
        old = self.c.server
        self.s.ok("serverkey")
        fresh = Client(self.s)
        self.assertNotEqual(fresh.server.key_code, old.key_code)
        for server in (old, fresh.server):
            status, _, raw = self.s.request("POST", SERVICE, self.c.seal(fmt.envelope("prelogin", self.c.form_b()),
                                                                         server))
            self.assertEqual(self.c.reply(status, raw).number("intresult"), 0)


class AuthorisationTest(StandInCase):
    def setUp(self):
        super().setUp()
        self.account("alice")
        self.devices = [self.device("alice", "d%d" % i) for i in range(3)]

    def test_device_forms(self):
        device, shadow = self.devices[2]
        self.assertEqual(device, 3)
        md5 = md5hex("secret-pw")
        served = [(None, shadow), ("?", shadow), (md5, None), ("f" * 32, shadow), (md5, "wrong")]
        for md5_given, shadow_given in served:
            with self.subTest(md5=md5_given, shadow=shadow_given):
                reply = self.as_device("getinfo", device, shadow_given, CV, md5=md5_given)
                self.assertIsNone(reply.primary, reply.body)
                self.assertEqual(reply.number("deviceid"), 3)
        for md5_given, shadow_given in [(None, "0" * 40), ("?", None), ("f" * 32, None), (None, None)]:
            with self.subTest(md5=md5_given, shadow=shadow_given):
                self.assertEqual(self.as_device("getinfo", device, shadow_given, CV, md5=md5_given).primary, -30101)

    def test_removed_and_unknown_devices(self):
        device, shadow = self.devices[0]
        self.s.ok("device", {"deviceid": device, "removed": True})
        self.assertEqual(self.as_device("getinfo", device, shadow, CV).primary, -24903)
        self.assertEqual(self.as_device("getinfo", 99, shadow, CV).primary, -24915)
        device, shadow = self.devices[1]
        self.assertIsNone(self.as_device("remove", device, shadow, CV).primary)
        self.assertEqual(self.as_device("getinfo", device, shadow, CV).primary, -24903)

    def test_form_b_and_the_temporary_key(self):
        body = CV + b"<enduser><userdist></userdist><clientdist>LEER</clientdist><language>en</language></enduser>"
        self.assertEqual(self.c.call("prelogin", body, self.c.form_b()).number("intresult"), 0)
        self.assertEqual(self.c.call("prelogin", body, self.c.form_b("X" * 40)).primary, -30000)
        # What each form may do.
        self.assertEqual(self.c.call("getinfo", CV, self.c.form_b()).primary, -30000)
        self.assertEqual(self.c.call("getinfo", CV, self.c.temp_auth()).primary, -30000)
        self.assertEqual(self.c.call("getinfo", CV).primary, -30000)
        self.assertEqual(self.c.call("prelogin", body, self.c.temp_auth()).primary, -30000)
        device, shadow = self.devices[0]
        self.assertEqual(self.as_device("prelogin", device, shadow, body).primary, -30000)

    def test_foreign_devices_need_the_accounts_code(self):
        foreign = b"<authorization><deviceid>7</deviceid><regserver>Other</regserver><code>%s</code>" \
                  b"</authorization>"
        body = b"<enduser><username>alice</username>" + CV + b"</enduser><mtype>invite-user</mtype>"
        self.assertEqual(self.c.call("getdeviceid", body, foreign % b"C" * 1).primary, -30000)
        self.s.ok("foreign", {"regserver": "Other", "code": "C" * 40, "username": "zoe"})
        reply = self.c.call("getdeviceid", body, foreign % (b"C" * 40))
        self.assertIsNone(reply.primary)
        self.assertEqual(reply.number("id"), 0)
        # A foreign device acts for no account here.
        self.assertEqual(self.c.call("getMessage", CV, foreign % (b"C" * 40)).primary, -30000)

    def test_the_log_names_form_and_device_without_secrets(self):
        device, shadow = self.devices[2]
        self.as_device("getinfo", device, shadow, CV, md5=md5hex("secret-pw"))
        line = [entry for entry in self.s.requests_log() if entry.get("command") == "getinfo"][-1]
        self.assertEqual((line["form"], line["device"], line["path"]), ("home", 3, SERVICE))
        self.assertIn(["shadowkey", 40], line["elements"])
        self.assertFalse(found_in_log(self.s, shadow))
        self.assertFalse(found_in_log(self.s, md5hex("secret-pw")))


class AccountsTest(StandInCase):
    def test_register_and_connect(self):
        md5 = md5hex("alice's password")
        reply = self.c.register("alice", md5, "alice@example.org")
        self.assertEqual((reply.number("status"), reply.number("deviceid")), (0, 1))
        self.assertEqual(reply.text("username"), "alice")
        self.assertEqual(reply.number("activated"), 0)
        self.assertIsNone(reply.text("shadowkey"))
        self.assertEqual(len(reply.text("code")), 40)
        self.assertEqual(self.c.register("ALICE", md5).number("status"), -1)
        self.assertEqual(self.c.register("a<b", md5).number("status"), -22)
        self.assertEqual(self.c.connect("alice", md5hex("wrong")).number("status"), -3)
        self.assertEqual(self.c.connect("nobody", md5).number("status"), -2)
        # The same device name is the same device; removedevice makes a new one.
        self.assertEqual(self.c.connect("alice", md5).number("deviceid"), 1)
        self.assertEqual(self.c.connect("alice", md5, devicename="other").number("deviceid"), 2)
        self.assertEqual(self.c.connect("alice", md5, devicename="other", removedevice=True).number("deviceid"), 3)
        emails = self.s.ok("emails", method="GET")["emails"]
        self.assertEqual([(e["kind"], e["address"]) for e in emails], [("activation", "alice@example.org")])

    def test_a_hardware_id_keeps_installations_of_one_name_apart(self):
        md5 = md5hex("pw")
        self.account("alice", password="pw", md5password=md5)
        # A device made without a hardware ID is taken over by the first
        # installation that names itself; another installation of the same
        # host name gets a device of its own, and each keeps its own.
        legacy = self.c.connect("alice", md5, devicename="desk").number("deviceid")
        first = self.c.connect("alice", md5, devicename="desk", hardwareid="inst-1").number("deviceid")
        second = self.c.connect("alice", md5, devicename="desk", hardwareid="inst-2").number("deviceid")
        self.assertEqual(first, legacy)
        self.assertNotEqual(second, first)
        self.assertEqual(self.c.connect("alice", md5, devicename="desk", hardwareid="inst-1").number("deviceid"), first)
        self.assertEqual(self.c.connect("alice", md5, devicename="laptop", hardwareid="inst-2").number("deviceid"),
                         second)
        # Without a hardware ID the name still decides, as for older clients.
        self.assertEqual(self.c.connect("alice", md5, devicename="laptop").number("deviceid"), second)
        replaced = self.c.connect("alice", md5, devicename="desk", hardwareid="inst-1", removedevice=True)
        self.assertNotIn(replaced.number("deviceid"), (first, second))
        devices = self.s.ok("dump", method="GET")["devices"]
        self.assertEqual([(d["id"], d["removed"], d["hashardwareid"]) for d in devices],
                         [(first, 1, 1), (second, 0, 1), (replaced.number("deviceid"), 0, 1)])

    def test_an_email_of_several_users(self):
        for name in ("bob", "bea"):
            self.assertEqual(self.c.register(name, md5hex("pw"), "family@example.org").number("status"), 0)
        reply = self.c.connect("family@example.org", md5hex("pw"))
        self.assertEqual(reply.number("status"), -1011)
        self.assertEqual(reply.all("username"), ["bob", "bea"])
        self.c.register("solo", md5hex("pw"), "solo@example.org")
        self.assertEqual(self.c.connect("solo@example.org", md5hex("pw")).number("status"), 0)

    def test_the_device_limit(self):
        md5 = md5hex("pw")
        self.account("alice", password="pw", md5password=md5)
        self.s.ok("set", {"device_limit": 2})
        first = self.c.connect("alice", md5, devicename="one")
        second = self.c.connect("alice", md5, devicename="two")
        self.assertEqual((first.number("status"), second.number("status")), (0, 0))
        # A third device is refused and nothing is made; the same name again,
        # also replaced, stays within the limit.
        self.assertEqual(self.c.connect("alice", md5, devicename="three").number("status"), -29)
        self.assertEqual(self.c.connect("alice", md5, devicename="two").number("deviceid"), second.number("deviceid"))
        replaced = self.c.connect("alice", md5, devicename="two", removedevice=True)
        self.assertEqual(replaced.number("status"), 0)
        self.assertEqual(len(self.s.ok("dump", method="GET")["devices"]), 3)
        # A limit lowered later: getinfo of the devices beyond it is refused.
        self.s.ok("set", {"device_limit": 1})
        shadow = replaced.text("shadowkey")
        self.assertEqual(self.as_device("getinfo", replaced.number("deviceid"), shadow, CV).primary, -29)
        self.assertIsNone(self.as_device("getinfo", first.number("deviceid"), first.text("shadowkey"), CV).primary)

    def test_activation(self):
        md5 = md5hex("pw")
        device = self.c.register("alice", md5).number("deviceid")
        key = new_key("%d::TestReg" % device)
        body = CV + b"<publickey>" + key.block + b"</publickey>"
        reply = self.as_device("isActivated", device, None, body, md5=md5)
        self.assertEqual(reply.number("intresult"), 1)
        self.assertIsNone(reply.text("shadowkey"))
        self.s.ok("activate", {"username": "alice"})
        reply = self.as_device("isActivated", device, None, CV, md5=md5)
        self.assertEqual(reply.number("intresult"), 0)
        shadow = reply.text("shadowkey")
        self.assertEqual(len(shadow), 40)
        self.assertEqual(secrets_of(self.s, "alice")["devices"][0]["shadowkey"], shadow)
        # The connect of an activated account hands the shadow key out too.
        self.assertEqual(self.c.connect("alice", md5).text("shadowkey"), shadow)

    def test_key_tags_of_the_body_become_device_keys(self):
        self.account("alice")
        device, shadow = self.device("alice")
        in_body = new_key("%d::TestReg" % device)
        in_auth = new_key("$temporary-key$")
        auth = self.c.form_a(device, shadow=shadow, extra=b"<publickey></publickey><publickey2>" + in_auth.block
                             + b"</publickey2>")
        body = CV + b"<publickey></publickey><publickey2>" + in_body.block + b"</publickey2>"
        self.assertEqual(self.c.call("isActivated", body, auth).number("intresult"), 0)
        reply = self.as_device("getkey", device, shadow, b"<device><id>%d</id></device>" % device)
        self.assertEqual(reply.text("publickey2").encode(), in_body.block)
        self.assertEqual(reply.text("publickey"), "")
        self.assertIn(b"\r\n", reply.text("publickey2").encode())
        # Tags inside the authorisation block alone change nothing.
        self.c.call("isActivated", CV, self.c.form_a(device, shadow=shadow, extra=b"<publickey2>" + in_auth.block
                                                     + b"</publickey2>"))
        reply = self.as_device("getkey", device, shadow, b"<device><id>%d</id></device>" % device)
        self.assertEqual(reply.text("publickey2").encode(), in_body.block)
        self.assertEqual(self.as_device("getkey", device, shadow, b"<device><id>99</id></device>").primary, -24915)

    def test_temporary_password(self):
        self.account("alice", email="a@example.org")
        body = b"<enduser>" + CV + b"<username>alice</username><clientdist>LEER</clientdist><language>en</language>" \
                                   b"</enduser><testsuperpin>true</testsuperpin>"
        self.assertEqual(self.c.call("sendPasswd", body).number("intresult"), 0)
        tmp = secrets_of(self.s, "alice")["tmppassword"]
        mail = self.s.ok("emails", method="GET")["emails"][-1]
        self.assertEqual((mail["kind"], mail["address"], mail["fields"]["tmppassword"]), ("tmppassword",
                                                                                          "a@example.org", tmp))
        self.assertEqual(self.c.connect("alice", tmppassword="wrong").number("status"), -3)
        self.assertEqual(self.c.connect("alice", tmppassword=tmp).number("status"), 0)
        change = b"<enduser><username>alice</username><newmd5password>" + md5hex("new").encode() + \
                 b"</newmd5password><tmppassword>%s</tmppassword>" + CV + b"</enduser><testsuperpin>true</testsuperpin>"
        self.assertEqual(self.c.call("setpasswordbytmp", change % b"wrong", self.c.form_b()).number("intresult"), -3)
        self.assertEqual(self.c.call("setpasswordbytmp", change % tmp.encode(), self.c.form_b()).number("intresult"),
                         0)
        self.assertEqual(self.c.connect("alice", md5hex("new")).number("status"), 0)
        self.assertEqual(self.c.connect("alice", tmppassword=tmp).number("status"), -3)
        nobody = body.replace(b"alice", b"nobody")
        self.assertEqual(self.c.call("sendPasswd", nobody).number("intresult"), -2)

    def test_account_maintenance(self):
        self.account("alice", email="old@example.org")
        device, shadow = self.device("alice")
        reply = self.as_device("changeEmail", device, shadow, CV + tags("email", "new@example.org"))
        self.assertEqual(reply.number("intresult"), 0)
        self.assertEqual(self.as_device("changeEmail", device, shadow, CV + tags("email", "nonsense")).number(
            "intresult"), -31)
        self.account("bob", email="bob@example.org")
        self.assertEqual(self.as_device("changeEmail", device, shadow, CV + tags("email", "BOB@example.org")).number(
            "intresult"), -8)
        self.s.ok("confirm-email", {"username": "alice"})
        self.assertEqual(self.as_device("relogin", device, shadow, CV).text("email"), "new@example.org")
        self.s.ok("set", {"email_change_immediate": True})
        self.assertEqual(self.as_device("changeEmail", device, shadow, CV + tags("email", "n2@example.org")).number(
            "intresult"), -1)
        body = b"<enduser><newmd5password>" + md5hex("pw2").encode() + b"</newmd5password>" + CV + \
               b"</enduser><superpinpackage>PKG</superpinpackage>"
        reply = self.as_device("setpassword", device, shadow, body)
        self.assertEqual((reply.number("intresult"), reply.text("superpinpackage"), reply.text("shadowkey")),
                         (0, "PKG", shadow))
        self.assertEqual(self.c.connect("alice", md5hex("pw2")).number("status"), 0)
        self.assertEqual(self.as_device("getactivation", device, shadow, CV).number("intresult"), 0)


class SuperPinTest(StandInCase):
    def exchange(self, device, shadow, hash_, package):
        return self.as_device("superpinexchange", device, shadow, CV + tags("hash", hash_) + tags("package", package))

    def test_exchange_and_capability(self):
        self.account("alice")
        self.account("bob")
        device, shadow = self.device("alice")
        reply = self.exchange(device, shadow, "H" * 32, "P1")
        self.assertEqual((reply.text("package"), reply.number("capability")), ("P1", 0))
        self.assertEqual(self.exchange(device, shadow, "", "P2").text("package"), "P2")
        self.assertEqual(secrets_of(self.s, "alice")["superpinhash"], "h" * 32)
        self.assertEqual(self.exchange(device, shadow, "", "").text("package"), "P2")
        reply = self.as_device("querycapability", device, shadow, CV + tags("action", "set") + tags("capability", 32))
        self.assertEqual((reply.number("capability"), reply.number("servercap")), (32, 0))
        reply = self.as_device("querycapability", device, shadow, CV + tags("action", "query") +
                               tags("capability", 0))
        self.assertEqual(reply.number("capability"), 32)
        test = b"<enduser>" + CV + b"<username>%s</username></enduser>"
        self.assertEqual(self.c.call("testsuperpin", test % b"alice").number("intresult"), -30)
        self.assertEqual(self.c.call("testsuperpin", test % b"bob").number("intresult"), 0)
        self.assertEqual(self.c.call("testsuperpin", test % b"nobody").number("intresult"), -2)
        # The super-PIN hash stands in for the password.
        self.assertEqual(self.as_device("getinfo", device, None, CV, md5="h" * 32).number("deviceid"), device)
        self.assertEqual(self.c.connect("alice", "H" * 32).number("status"), 0)


class MessagesTest(StandInCase):
    def test_a_message_for_every_device(self):
        self.account("alice")
        sender, sender_shadow = [self.device("alice", "a%d" % i) for i in range(3)][0]
        self.account("bob")
        bob = [self.device("bob", "b%d" % i, new_key("x")) for i in range(3)]
        self.device("bob", "no key")
        self.assertEqual([d for d, _ in bob], [4, 5, 6])
        find = b"<enduser><username>bob</username>" + CV + b"</enduser><mtype>invite-user</mtype>"
        reply = self.as_device("getdeviceid", sender, sender_shadow, find)
        self.assertEqual((reply.number("id"), reply.text("rver")), (4, "3.1.7"))
        chain = []
        for device, _ in bob:
            body = (b"<device><id>%d</id>" % device) + CV + b"</device><spacehash>S1</spacehash><mtype>invite-user" \
                   b"</mtype><message>-----BEGIN DUDE MESSAGE-----\r\nfor %d\r\n</message>" % device
            chain.append(self.as_device("send", sender, sender_shadow, body).number("intresult"))
        self.assertEqual(chain, [5, 6, 0])
        device, shadow = bob[1]
        reply = self.as_device("getMessage", device, shadow, CV + b"<distributor></distributor><platform>linux"
                                                                  b"</platform><lastmessageid>0</lastmessageid>"
                                                                  b"<offset>0</offset>")
        self.assertEqual(reply.number("intresult"), 0)
        self.assertEqual(reply.all("msgid"), ["2"])
        self.assertEqual(reply.text("data").encode(), b"-----BEGIN DUDE MESSAGE-----\r\nfor 5\r\n")
        self.assertEqual((reply.text("senderuser"), reply.number("senderdevice"), reply.text("senderserver"),
                          reply.text("spacehash"), reply.text("mtype")), ("alice", 1, "TestReg", "S1", "invite-user"))
        later = CV + b"<lastmessageid>2</lastmessageid>"
        self.assertEqual(self.as_device("getMessage", device, shadow, later).all("item"), [])
        self.assertEqual(self.as_device("deleteMessage", device, shadow, CV + b"<messageid>2</messageid>").number(
            "intresult"), 0)
        reply = self.as_device("getMessage", device, shadow, CV + b"<lastmessageid>0</lastmessageid>")
        self.assertEqual(reply.all("item"), [])
        body = b"<device><id>99</id>" + CV + b"</device><spacehash>S</spacehash><mtype>m</mtype><message>x</message>"
        self.assertEqual(self.as_device("send", sender, sender_shadow, body).number("intresult"), -10)
        unknown = find.replace(b"bob", b"nobody")
        self.assertEqual(self.as_device("getdeviceid", sender, sender_shadow, unknown).number("id"), -2)

    def test_the_poll_reply_carries_the_account_and_device_orders(self):
        self.account("alice", email="alice@example.org")
        device, shadow = self.device("alice", "a")
        other, _ = self.device("alice", "b")
        poll = CV + b"<lastmessageid>0</lastmessageid>"
        reply = self.as_device("getMessage", device, shadow, poll)
        self.assertEqual([reply.number(n) for n in ("versionexpired", "userdisabled", "wipeout", "minpollinterval")],
                         [0, 0, 0, 0])
        self.assertEqual((reply.text("confirmedemail"), reply.text("loglevel")), ("alice@example.org", ""))
        self.s.ok("set", {"versionexpired": True, "wipeout": [other], "minpollinterval": 600,
                               "loglevel": "debug"})
        self.s.ok("account", {"username": "alice", "state": "disabled"})
        reply = self.as_device("getMessage", device, shadow, poll)
        self.assertEqual([reply.number(n) for n in ("versionexpired", "userdisabled", "wipeout", "minpollinterval")],
                         [1, 1, 0, 600])
        self.assertEqual(reply.text("loglevel"), "debug")
        self.s.ok("set", {"wipeout": [device]})
        self.assertEqual(self.as_device("getMessage", device, shadow, poll).number("wipeout"), 1)

    def sendsf(self, device, shadow, email, spacehash, data):
        message = self.c.seal(data)
        body = (b"<enduser>" + CV + b"<origin>%d</origin>" % device + tags("email", email) + b"</enduser>"
                + tags("spacehash", spacehash) + b"<message>" + message + b"</message>")
        return self.as_device("sendsf", device, shadow, body)

    def test_store_and_forward_waits_for_the_addressees_key(self):
        self.account("alice")
        device, shadow = self.device("alice")
        self.assertEqual(self.sendsf(device, shadow, "carol@example.org", "SP", b"the invitation").number(
            "intresult"), 0)
        self.assertEqual(self.sendsf(device, shadow, "dan@example.org", "SP", b"revoked one").number("intresult"), 0)
        revoke = b"<enduser>" + CV + tags("emailoruser", "dan@example.org") + tags("email", "dan@example.org") + \
            tags("regservername", "TestReg") + tags("spacehash", "SP") + b"<ownspace>true</ownspace></enduser>"
        self.assertEqual(self.as_device("revoke", device, shadow, revoke).number("intresult"), 0)
        carol_md5 = md5hex("carol")
        carol = self.c.register("carol", carol_md5, "carol@example.org").number("deviceid")
        key = new_key("%d::TestReg" % carol)
        self.c.keys[key.code] = key
        poll = CV + b"<lastmessageid>0</lastmessageid>"
        self.assertEqual(self.as_device("getMessage", carol, None, poll, md5=carol_md5).all("item"), [])
        body = CV + b"<publickey2>" + key.block + b"</publickey2>"
        self.as_device("isActivated", carol, None, body, md5=carol_md5)
        reply = self.as_device("getMessage", carol, None, poll, md5=carol_md5)
        self.assertEqual(len(reply.all("item")), 1)
        self.assertEqual((reply.text("kind"), reply.text("spacehash"), reply.text("senderuser")),
                         ("sendsf", "SP", "alice"))
        sealed = reply.text("data").encode()
        self.assertEqual(fmt.message_key_code(sealed), key.code.encode())
        self.assertEqual(fmt.message_decrypt(key.private, sealed, INTEGRITY.encode()), b"the invitation")
        self.c.register("dan", md5hex("dan"), "dan@example.org")
        forwards = self.s.ok("messages", method="GET")["forwards"]
        self.assertEqual([f["state"] for f in forwards], ["delivered", "revoked"])
        # A message the server cannot open.
        body = b"<enduser>" + CV + b"<origin>1</origin>" + tags("username", "carol") + b"</enduser>" + \
            tags("spacehash", "S") + b"<message>garbage</message>"
        self.assertEqual(self.as_device("sendsf", device, shadow, body).number("intresult"), -19)

    def test_emails_and_notifications(self):
        self.account("alice")
        self.account("bob", email="bob@example.org")
        device, shadow = self.device("alice")
        invite = CV + tags("emailoruser", "bob") + tags("username", "bob") + tags("text", "come in") + \
            tags("space", "Plans") + tags("distributor", "LEER") + tags("sender", "alice") + \
            tags("senderemail", "alice@example.org") + tags("invitationtype", 1)
        self.assertEqual(self.as_device("sendEmail", device, shadow, invite).number("intresult"), 0)
        self.assertEqual(self.as_device("sendEmail", device, shadow, invite.replace(b"bob", b"nobody")).number(
            "intresult"), -2)
        note = b"<enduser>" + CV + tags("distributor", "LEER") + b"</enduser><message>" + tags("type", 1) + \
            b"<recievers>" + tags("username", "bob") + tags("username", "ghost") + tags("username", "zed") + \
            b"</recievers>" + tags("subject", "s") + tags("text", "t") + b"</message>"
        reply = self.as_device("sendNotification", device, shadow, note)
        self.assertEqual((reply.number("intresult"), reply.text("failurelist")), (0, "ghost,zed"))
        mails = self.s.ok("emails", method="GET")["emails"]
        self.assertEqual([(m["kind"], m["address"]) for m in mails], [("invitation", "bob@example.org"),
                                                                      ("notification", "bob@example.org")])


class PublicDataTest(StandInCase):
    def test_profiles_blobs_and_change_lists(self):
        self.account("alice", email="alice@example.org")
        self.account("bob", email="bob@example.org", emailsearchable=False)
        device, shadow = self.device("alice")
        bob_secret = secrets_of(self.s, "bob")["pubdatasecret"]
        changes = self.as_device("getUserDataChangeList", device, shadow, CV + tags("changelist", ""))
        self.assertEqual(changes.text("changelist"), "0:")
        blob = b"<userbloblist><userblob>" + tags("type", "profile-picture") + tags("globalid", "G1") + \
            tags("content", "QUJD") + b"</userblob></userbloblist>"
        body = CV + tags("language", "de") + tags("pubuserdata", "UFJPRklMRQ==") + blob
        self.assertEqual(self.as_device("setinfo", device, shadow, body).number("intresult"), 0)
        alice = secrets_of(self.s, "alice")
        self.assertEqual(alice["pubmod"], 1)
        ask = CV + b"<userid>1</userid>" + tags("pubdatasecret", alice["pubdatasecret"])
        reply = self.as_device("getPublicUserData", device, shadow, ask)
        self.assertEqual((reply.number("userid"), reply.number("pubmod"), reply.text("pubuserdata"),
                          reply.text("email"), reply.text("rver")), (1, 1, "UFJPRklMRQ==", "alice@example.org",
                                                                     "3.1.7"))
        wrong = CV + b"<userid>1</userid>" + tags("pubdatasecret", bob_secret)
        self.assertEqual(self.as_device("getPublicUserData", device, shadow, wrong).primary, -30000)
        reply = self.as_device("getUserBlob", device, shadow, CV + tags("pubdatasecret", alice["pubdatasecret"]) +
                               tags("globalid", "G1"))
        self.assertEqual((reply.text("type"), reply.text("content")), ("profile-picture", "QUJD"))
        self.assertEqual(self.as_device("getUserBlob", device, shadow, CV + tags("pubdatasecret", bob_secret) +
                                        tags("globalid", "G1")).primary, -30000)
        changes = self.as_device("getUserDataChangeList", device, shadow, CV + tags("changelist", "0:"))
        self.assertEqual(changes.text("changelist"), "1:1")
        again = self.as_device("getUserDataChangeList", device, shadow, CV + tags("changelist", "1:1"))
        self.assertEqual(again.text("changelist"), "1:")
        # Search: names by part, e-mail addresses only when searchable; lookupemail finds any.
        search = CV + b"<askklns>false</askklns>" + tags("searchphrase", "%s")

        def found(command, phrase):
            reply = self.as_device(command, device, shadow, (search.decode() % phrase).encode())
            return reply.all("username"), reply.all("publicdata")
        self.assertEqual(found("search", "LIC"), (["alice"], ["1:1:" + alice["pubdatasecret"]]))
        self.assertEqual(found("search", "bob@example.org")[0], [])
        self.assertEqual(found("lookupemail", "bob@example.org")[0], ["bob"])
        self.s.ok("userdata", {"username": "alice", "globalid": "D1", "type": "t",
                               "data_b64": base64.b64encode(b"stored").decode()})
        ask = b"<deviceid>%d</deviceid>" % device + CV + tags("dataglobalid", "D1") + tags("datatype", "t")
        self.assertEqual(base64.b64decode(self.as_device("getUserData", device, shadow, ask).text("b64data")),
                         b"stored")


class RepositoryTest(StandInCase):
    def test_parcels_need_capability_bit_1(self):
        self.account("alice")
        device, shadow = self.device("alice")
        parcels = b"<parcels><parcel>" + tags("globalid", "S1") + tags("type", "space-key") + tags("pstatus", 1) + \
            tags("contents", "AAA") + b"</parcel><parcel>" + tags("globalid", "S2") + tags("type", "space-key") + \
            tags("pstatus", 2) + tags("contents", "BBB") + b"</parcel></parcels>"
        self.assertEqual(self.as_device("setparcels", device, shadow, CV + parcels).number("intresult"), -1020)
        self.s.ok("account", {"username": "alice", "capability": 1})
        self.assertEqual(self.as_device("setparcels", device, shadow, CV + parcels).number("intresult"), 0)
        query = b"<parcelquery>" + tags("type", "space-key") + tags("pstatus", 2) + b"</parcelquery>"
        reply = self.as_device("getparcels", device, shadow, CV + query)
        self.assertEqual((reply.all("globalid"), reply.all("contents")), (["S2"], ["BBB"]))
        # A name the client would read as the reply's own refuses the whole list.
        reserved = b"<parcels><parcel>" + tags("globalid", "S4") + b"</parcel><parcel>" + tags("globalid", "S3") + \
            tags("status", 1) + b"</parcel></parcels>"
        self.assertEqual(self.as_device("setparcels", device, shadow, CV + reserved).number("intresult"), -1021)
        delete = b"<parcels><parcel>" + tags("globalid", "S2") + tags("delete", "true") + b"</parcel></parcels>"
        self.as_device("setparcels", device, shadow, CV + delete)
        self.assertEqual(self.as_device("getparcels", device, shadow, CV).all("globalid"), ["S1"])

    def test_server_data_as_control_set_it(self):
        self.account("alice")
        device, shadow = self.device("alice")
        reply = self.as_device("getRegServerList", device, shadow, CV)
        text = reply.text("regserverlist")
        self.assertTrue(text.startswith("[TestReg]\r\nreg-server-url=http://127.0.0.1:%d/vxas/kl2as/reg/\r\n"
                                        % self.s.port), text)
        self.assertIn("\r\nreg-ver=3.1.7\r\n", text)
        reply = self.as_device("getBalanceServer", device, shadow, CV)
        self.assertEqual((reply.text("servername"), reply.text("url")), ("", ""))
        self.s.ok("set", {"balance": {"servername": "Other", "url": "http://127.0.0.1:1/vxas/kl2as/reg/"},
                          "depot": {"depot_b64": "REVQT1Q=", "iscloud": True},
                          "media": {"main": {"name": "banner.v2.png", "file_b64": "UE5H", "html_b64": "PGI+"}}})
        reply = self.as_device("getBalanceServer", device, shadow, CV)
        self.assertEqual(reply.text("servername"), "Other")
        reply = self.as_device("getrepository", device, shadow, CV + tags("sendalldepots", "true"))
        self.assertEqual((reply.text("depot"), reply.text("iscloud"), reply.text("isgroup")),
                         ("REVQT1Q=", "true", "false"))
        reply = self.c.call("getMediaUpdate", b"<enduser><deviceid>1</deviceid>" + CV + b"</enduser>")
        self.assertEqual((reply.text("name"), reply.text("md5"), reply.all("wizard")),
                         ("banner.v2.png", fmt.hashlib.md5(b"PNG").hexdigest(), []))

    def test_prelogin(self):
        body = CV + b"<enduser><userdist>ACME</userdist><clientdist>LEER</clientdist><language>en</language>" \
                    b"</enduser>"
        self.s.ok("set", {"clientsettings": "<settings/>"})
        reply = self.c.call("prelogin", body, self.c.form_b())
        self.assertEqual((reply.number("intresult"), reply.text("distributor"), reply.text("clientsettings")),
                         (0, "ACME", "<settings/>"))
        self.s.ok("set", {"prelogin": {"servername": "Other", "url": "http://127.0.0.1:1/"}})
        reply = self.c.call("prelogin", body, self.c.form_b())
        self.assertEqual((reply.number("intresult"), reply.text("servername")), (-13, "Other"))
        self.assertIn("[TestReg]", reply.text("regserverlist"))


class SealTest(StandInCase):
    def test_replies_are_sealed_for_the_requests_key(self):
        self.s.ok("set", {"seal": True})
        reply = self.c.register("alice", md5hex("pw"))
        self.assertEqual(reply.sealed_for, self.c.temp.code)
        self.assertEqual(reply.number("status"), 0)
        # Without a key in the request: the device's own key.
        self.account("bob")
        key = new_key("x")
        self.c.keys[key.code] = key
        device, shadow = self.device("bob", key=key)
        reply = self.as_device("getinfo", device, shadow, CV)
        self.assertEqual((reply.sealed_for, reply.number("deviceid")), (key.code, device))
        # The exception of a refused request stays plain.
        reply = self.as_device("getinfo", device, "wrong", CV)
        self.assertEqual((reply.sealed_for, reply.primary), (None, -30101))


class TwoServersTest(unittest.TestCase):
    def test_a_device_of_one_server_reaches_the_users_of_another(self):
        home = StandIn(name="TestReg")
        self.addCleanup(home.close)
        other = StandIn(name="Other")
        self.addCleanup(other.close)
        home.ok("accounts", {"username": "alice", "password": "pw"})
        alice = home.ok("devices", {"username": "alice"})["deviceid"]
        code = secrets_of(home, "alice")["code"]
        other.ok("accounts", {"username": "bob", "password": "pw"})
        bob = other.ok("devices", {"username": "bob", "publickey2": new_key("x").block.decode()})["deviceid"]
        home.ok("set", {"balance": {"servername": "Other", "url": "http://127.0.0.1:%d/vxas/kl2as/reg/" % other.port}})

        # The home server sends its account over; there it acts with its code.
        at_home = Client(home)
        device, shadow = alice, secrets_of(home, "alice")["devices"][0]["shadowkey"]
        reply = at_home.call("getBalanceServer", CV, at_home.form_a(device, shadow=shadow))
        self.assertEqual(reply.text("url"), "http://127.0.0.1:%d/vxas/kl2as/reg/" % other.port)
        abroad = Client(other)
        foreign = (b"<authorization><deviceid>%d</deviceid>" % alice + tags("regserver", "TestReg") +
                   tags("code", code) + b"</authorization>")
        self.assertEqual(abroad.call("getdeviceid", b"<enduser><username>bob</username></enduser>",
                                     foreign.replace(code.encode(), b"X" * 40)).primary, -30000)
        other.ok("foreign", {"regserver": "TestReg", "code": code, "username": "alice"})
        reply = abroad.call("getdeviceid", b"<enduser><username>bob</username></enduser><mtype>m</mtype>", foreign)
        self.assertEqual(reply.number("id"), bob)
        body = b"<device><id>%d</id></device><spacehash>S</spacehash><mtype>m</mtype><message>M</message>" % bob
        self.assertEqual(abroad.call("send", body, foreign).number("intresult"), 0)
        message = other.ok("messages", method="GET")["messages"][0]
        self.assertEqual((message["deviceid"], message["senderdevice"]), (bob, alice))
        line = [entry for entry in other.requests_log() if entry.get("command") == "send"][0]
        self.assertEqual((line["form"], line["device"]), ("foreign", alice))


class TlsTest(unittest.TestCase):
    def test_the_tls_port_serves_the_same_state(self):
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        cert, key = os.path.join(folder.name, "cert.pem"), os.path.join(folder.name, "key.pem")
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", cert,
                        "-days", "1", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"],
                       check=True, capture_output=True)
        standin = StandIn(tls=(cert, key))
        self.addCleanup(standin.close)
        context = ssl.create_default_context(cafile=cert)
        conn = http.client.HTTPSConnection("127.0.0.1", standin.tls_port, context=context, timeout=60)
        self.addCleanup(conn.close)
        conn.request("POST", SERVICE, Client(standin).seal(fmt.envelope("prelogin", Client(standin).form_b())))
        body = conn.getresponse().read()
        # Over TLS the server names its https addresses.
        self.assertIn("reg-server-url=https://127.0.0.1:%d/vxas/kl2as/reg/" % standin.tls_port,
                      fmt.reply_text(body, "regserverlist"))
        conn.request("GET", "/ping.xml")
        self.assertEqual(fmt.reply_text(conn.getresponse().read(), "intresult"), "0")


class StateTest(unittest.TestCase):
    def test_state_survives_a_restart_and_a_seed_fixes_the_key(self):
        first = StandIn(seed="fixed")
        try:
            client = Client(first)
            client.register("alice", md5hex("pw"))
            state = first.state
            block = client.server_block
            for name in os.listdir(state):
                if name != "lock" and os.path.isfile(os.path.join(state, name)):
                    mode = stat.S_IMODE(os.stat(os.path.join(state, name)).st_mode)
                    self.assertEqual(mode & 0o077, 0, name)
            first.stop()
            self.assertFalse([n for n in os.listdir(state) if n.startswith("serverkey")])
            second = StandIn(seed="fixed", state=state)
            try:
                again = Client(second)
                self.assertEqual(fmt.KeyBlock(again.server_block, STORE_PASS.encode()).public_key.public_numbers(),
                                 fmt.KeyBlock(block, STORE_PASS.encode()).public_key.public_numbers())
                # The client's stored server key still serves.
                client.s = second
                self.assertEqual(client.register("alice", md5hex("pw")).number("status"), -1)
                self.assertEqual(client.register("bob", md5hex("pw")).number("deviceid"), 2)
            finally:
                second.close()
        finally:
            first.close()


if __name__ == "__main__":
    unittest.main()
