"""The hosting service of the host-server stand-in (docs/protocols/hosting-service.md).

A mix-in of hoststandin.StandIn: Space creation for kl2 URLs ("newspace"),
the server's name ("getServerName") and the statistics document
("GetSpaceStatistik"), all posted to "/vxas/p1_as/p1a/service.htm" over TLS.
The statistics come from the stand-in's settings and each Space's state;
tests replace or leave out any element through "/_standin/statistics".
"""

import os
import re
import xml.etree.ElementTree as ET
from xml.sax.saxutils import escape

import hostformats as fmt
from hostformats import Reply

SERVICE_PATH = "/vxas/p1_as/p1a/service.htm"
DOC_VERSION = "1000"
REQUEST_TIME_RE = re.compile(r"^[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}\.[0-9]{3}$")
ELEMENT_RE = re.compile(r"^[a-z][a-z0-9]{0,31}$")
DECIMAL_RE = re.compile(r"^(0|[1-9][0-9]{0,19})$")
LIMITS = {"u64": 2 ** 64 - 1, "u32": 2 ** 32 - 1}
TIB = 1 << 40

E_UNKNOWN = -1
E_UNKNOWN_METHOD = -14006
E_NOT_THIS_SERVER = -24953
E_UPGRADE = -24955
E_ACCESS_DENIED = -25012
E_XML = -25201
E_UTF8 = -25202

# The arguments of each command, in the order the client writes them, with
# their kind: "u64"/"u32" unsigned decimal, "bool" "true" or "false",
# "list" decimals joined by "," (possibly none), "text" anything.
COMMANDS = {
    "newspace": [("deviceid", "u64"), ("repositoryid", "u32"), ("contract", "text"), ("password", "text"),
                 ("title", "text"), ("sizeestimate", "u32"), ("publickeyid", "text"), ("username", "text"),
                 ("email", "text"), ("language", "text"), ("userid", "u32"), ("hdrp", "bool")],
    "getServerName": [("deviceid", "u64")],
    "GetSpaceStatistik": [("deviceid", "u64"), ("servername", "text"), ("spaceids", "list"),
                          ("metatypes", "list")],
}
OPTIONAL = {"newspace": ("extra",)}


class HostingError(Exception):
    def __init__(self, errorcode, message, http=200):
        super().__init__(message)
        self.errorcode = errorcode
        self.message = message
        self.http = http


def version_tuple(text):
    return tuple(int(p) for p in text.split("."))


def xml_text(value):
    if value is True or value is False:
        return "true" if value else "false"
    return escape(str(value))


def elements(pairs):
    """"<name>text</name>" for each pair whose value is not None, in order."""
    return "".join("<%s>%s</%s>" % (name, xml_text(value), name) for name, value in pairs if value is not None)


def success(inner):
    doc = '<?xml version="1.0" encoding="utf-8"?><keldarine><errorcode>0</errorcode>%s</keldarine>' % inner
    return Reply(200, doc.encode("utf-8"), "text/xml")


def hosting_command(body):
    """The command word of a hosting document, for fault rules; None when there is none."""
    match = re.search(rb"<command>([A-Za-z]{1,40})</command>", body[:4096])
    return match.group(1).decode("ascii") if match else None


def apply_overrides(pairs, overrides):
    """The pairs with overridden texts replaced, added at the end when new, or left out (None)."""
    out = []
    for name, value in pairs:
        if name in overrides:
            value = overrides[name]
        out.append((name, value))
    known = {name for name, _ in pairs}
    out += [(name, value) for name, value in overrides.items() if name not in known]
    return out


class HostingMixin:
    """Serves the hosting service on the StandIn's state."""

    # ---- request ------------------------------------------------------------------

    def hosting(self, req):
        try:
            if req.method != "POST":
                raise HostingError(E_UNKNOWN_METHOD, "the hosting service takes POST", 405)
            if not req.tls:
                # Space passwords travel in these documents: never over plain HTTP.
                raise HostingError(E_ACCESS_DENIED, "the hosting service answers over TLS only", 403)
            command, args = self.hosting_parse(req.body)
            with self.lock:
                return getattr(self, "h_" + command)(req, args)
        except HostingError as e:
            return Reply(e.http, fmt.harbourstock(e.errorcode, None, e.message), "text/xml")

    @staticmethod
    def hosting_parse(body):
        try:
            text = body.decode("utf-8")
        except UnicodeDecodeError:
            raise HostingError(E_UTF8, "the document is not UTF-8")
        if not text.startswith("<?xml "):
            raise HostingError(E_XML, "the document lacks its XML declaration")
        if "\n" in text or "\r" in text:
            raise HostingError(E_XML, "the document is one line")
        if "<!" in text:
            raise HostingError(E_XML, "no document type, comments or character data sections")
        try:
            root = ET.fromstring(body)
        except ET.ParseError:
            raise HostingError(E_XML, "the document is not XML")
        if root.tag != "keldarine" or root.attrib:
            raise HostingError(E_XML, "the root is keldarine")
        children = list(root)
        names = [c.tag for c in children]
        if names[:3] != ["version", "command", "requesttime"]:
            raise HostingError(E_UNKNOWN, "version, command and requesttime come first")
        if any(len(c) or c.attrib for c in children):
            raise HostingError(E_UNKNOWN, "every element holds text only")
        values = [c.text or "" for c in children]
        if values[0] != DOC_VERSION:
            raise HostingError(E_UPGRADE, "document version %s is not served" % values[0])
        command = values[1]
        if command not in COMMANDS:
            raise HostingError(E_UNKNOWN, "unknown command")
        if not REQUEST_TIME_RE.match(values[2]):
            raise HostingError(E_UNKNOWN, "requesttime is yyyy-MM-dd hh:mm:ss.zzz")
        args = {}
        for name, value in zip(names[3:], values[3:]):
            if name in args:
                raise HostingError(E_UNKNOWN, "argument %s given twice" % name)
            args[name] = value
        wanted = COMMANDS[command]
        allowed = {name for name, _ in wanted} | set(OPTIONAL.get(command, ()))
        for name in args:
            if name not in allowed:
                raise HostingError(E_UNKNOWN, "unknown argument %s" % name)
        out = {}
        for name, kind in wanted:
            if name not in args:
                raise HostingError(E_UNKNOWN, "argument %s missing" % name)
            value = args[name]
            if kind in LIMITS:
                if not DECIMAL_RE.match(value) or int(value) > LIMITS[kind]:
                    raise HostingError(E_UNKNOWN, "argument %s is not an unsigned number" % name)
                value = int(value)
            elif kind == "bool":
                if value not in ("true", "false"):
                    raise HostingError(E_UNKNOWN, "argument %s is true or false" % name)
                value = value == "true"
            elif kind == "list":
                items = value.split(",") if value else []
                if not all(DECIMAL_RE.match(i) and int(i) <= LIMITS["u64"] for i in items):
                    raise HostingError(E_UNKNOWN, "argument %s is decimals joined by commas" % name)
                value = items
            out[name] = value
        return command, out

    # ---- commands -----------------------------------------------------------------

    def h_newspace(self, req, args):
        # The access password is made here; the password the client sent is
        # an account matter (no account is checked) and is not kept.
        kept = {k: v for k, v in args.items() if k != "password"}
        sid, password = self.new_space(title=args["title"], origin="hosting")
        self.state["spaces"][sid]["hosting"] = kept
        self._save()
        tls = self.state.get("spaceurl_scheme") == "kl2s"
        port = self.ports.get("tls" if tls else "plain") or req.port
        url = "%s://%s:%s@127.0.0.1:%d%s" % ("kl2s" if tls else "kl2", sid, password, port, self.base)
        return success(elements([("spaceurl", url)]))

    def h_getServerName(self, req, args):
        return success(elements([("servername", self.state.get("server_name", ""))]))

    def h_GetSpaceStatistik(self, req, args):
        if args["servername"] != self.state.get("server_name", ""):
            raise HostingError(E_NOT_THIS_SERVER, "statistics asked of another server")
        return success(self.statistics_xml(args["spaceids"], args["metatypes"]))

    # ---- statistics ---------------------------------------------------------------

    def space_disk(self, sid):
        total = 0
        for folder, _, files in os.walk(self.space_dir(sid)):
            for name in files:
                total += os.path.getsize(os.path.join(folder, name))
        return total

    def host_pairs(self):
        version = version_tuple(self.state["version"])
        pairs = [("sver", self.state["version"]), ("pfreq", 60), ("sfact", 5), ("sshot", 0), ("rnmad", 0),
                 ("slmag", 0), ("scp", "false"), ("spub", "false"),
                 ("snq", "true" if version >= (3, 7, 0) else "false"), ("pcac", "false")]
        pubpre = self.state.get("pubpre")
        if pubpre is not None:
            pairs.append(("pubpre", pubpre))
        return apply_overrides(pairs, self.state["statistics"]["host"])

    def depot_pairs(self):
        used = sum(self.space_disk(sid) for sid, s in self.state["spaces"].items() if not s["deleted"])
        pairs = apply_overrides([("dtrafl", TIB), ("dtrafu", 0), ("ddiscl", TIB), ("ddiscu", used)],
                                self.state["statistics"]["depot"])
        # A disk figure never goes without its limit: the client reads a
        # missing limit as 0, that is as a full Depot.
        values = dict(pairs)
        if values.get("ddiscl") is None or values.get("ddiscu") is None:
            pairs = [(n, None if n in ("ddiscl", "ddiscu") else v) for n, v in pairs]
        return pairs

    def space_pairs(self, sid, space, depot, metatypes):
        version = version_tuple(self.state["version"])
        stat = int(space["stat"]) | (0x4 if space["deleted"] else 0) | (0x200 if space.get("restore") else 0)
        pairs = [("sid", sid), ("sstat", stat or None), ("straf", 0), ("sdisc", self.space_disk(sid))] + depot
        if version >= (3, 7, 0):
            snids = [int(s.get("snid", 0)) for s in space["snapshots"]]
            options = space.get("snapshot_options", {})
            clup = space.get("clup") or {}
            pairs += [("snid", max(snids) if snids else None), ("snfreq", options.get("snfreq")),
                      ("snmage", options.get("snmage")), ("clupphase", clup.get("phase")),
                      ("cluptime", clup.get("time")), ("cluplogp", clup.get("logp")),
                      ("clupslogp", clup.get("slogp"))]
        if version >= (3, 7, 5):
            chids = [int(c.get("chid", 0)) for c in space["changes"]]
            pairs.append(("chid", max(chids) if chids else None))
        made = space.get("hosting") or {}
        pairs += [("sowner", made.get("username") or None), ("downer", made.get("username") or None),
                  ("demail", made.get("email") or None), ("dregserver", None),
                  ("screated", space.get("created"))]
        pairs = apply_overrides(pairs, space.get("statistics", {}))
        meta = ""
        if version >= (3, 5, 4):
            options = space.get("meta_options", {})
            for mtyp in metatypes:
                mids = [m["mid"] for m in space["meta"] if str(m["mtyp"]) == mtyp]
                opts = options.get(mtyp, {})
                meta += "<entry>%s</entry>" % elements([("val", mtyp), ("mid", max(mids) if mids else 0),
                                                        ("mage", opts.get("mage", 0)),
                                                        ("mq", 1 if opts.get("mq") else 0)])
            meta = "<meta>%s</meta>" % meta
        return elements(pairs) + meta

    def statistics_xml(self, spaceids, metatypes):
        depot = self.depot_pairs()
        seen = []
        for sid in spaceids:
            if sid in self.state["spaces"] and sid not in seen:
                seen.append(sid)
        spaces = "".join("<space>%s</space>" % self.space_pairs(sid, self.state["spaces"][sid], depot, metatypes)
                         for sid in seen)
        return "<host>%s</host><spacelist>%s</spacelist>" % (elements(self.host_pairs()), spaces)
