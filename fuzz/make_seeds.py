#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets (corpus/<target>/seed-*) from
the services' real answers in testdata/api-samples and from hand-made cases
in the form each target reads its input. Inputs kept because they once
failed live in corpus/<target>/regressions/ and are left alone.

Run from anywhere: python3 fuzz/make_seeds.py
"""
import glob
import json
import os
import shutil

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
SAMPLES = os.path.join(ROOT, "testdata", "api-samples")


def body_of(variant):
    if "body_text" in variant:
        return variant["body_text"].encode()
    if "body" in variant:
        return json.dumps(variant["body"]).encode()
    return b""


def samples():
    for path in sorted(glob.glob(os.path.join(SAMPLES, "*.json"))):
        with open(path) as f:
            case = json.load(f)
        for i, variant in enumerate(case["variants"]):
            yield case["case"], i, variant


class Corpus:
    def __init__(self, target):
        self.dir = os.path.join(HERE, "corpus", target)
        os.makedirs(self.dir, exist_ok=True)
        for old in glob.glob(os.path.join(self.dir, "seed-*")):
            os.remove(old)
        self.names = set()

    def add(self, name, data):
        name = "seed-" + "".join(c if c.isalnum() or c in "-_." else "_"
                                 for c in name)
        base, n = name, 1
        while name in self.names:
            n += 1
            name = "%s-%d" % (base, n)
        self.names.add(name)
        with open(os.path.join(self.dir, name), "wb") as f:
            f.write(data)


def plant(marker, count):
    """A marker of fuzz/plant.h: 1 "[", 2 "]", 3 '{"a":', 4 "}", each
    count * 400 times; 5 count * 64 KiB of "x". Only the planted twin of a
    target (<target>_planted) grows them, so the inputs that hold them are
    its seeds."""
    return bytes([marker, count])


def planted():
    """JSON objects that the marker bytes grow: nested around the limit of
    512 levels and far past it, and holding strings of megabytes."""
    yield "deep-100000", b'{"id":1,"x":' + plant(1, 250) + plant(2, 250) + b"}"
    yield "deep-unclosed", b'{"id":1,"x":' + plant(3, 250)
    yield "deep-800", b'{"id":1,"x":' + plant(1, 2) + plant(2, 2) + b"}"
    yield "deep-401", b'{"id":1,"x":' + plant(1, 1) + plant(2, 1) + b"}"
    yield "huge-string", b'{"id":1,"state":"' + plant(5, 40) + b'"}'
    yield "huge-bad-utf8", b'{"id":1,"state":"\xff' + plant(5, 2) + b'\xc3"}'


def models():
    c = Corpus("models")
    for case, i, v in samples():
        if v.get("body_kind") == "json-lines":
            for j, line in enumerate(v.get("body_text", "").splitlines()):
                c.add("%s-%d-%d" % (case, i, j), line.encode())
        elif v.get("body_kind") == "json":
            c.add("%s-%d" % (case, i), body_of(v))
    c = Corpus("models_planted")
    for name, data in planted():
        c.add(name, data)


def rest():
    # status (two bytes), mode, body; see rest_fuzzer.cc for the mode bits.
    c = Corpus("rest")
    for case, i, v in samples():
        status = v.get("status")
        if status is None:
            continue
        body = body_of(v)
        ok = 200 <= status <= 299
        modes = [0x04] if ok else [0x14, 0x05]
        for mode in modes:
            c.add("%s-%d-%02x" % (case, i, mode),
                  bytes([status >> 8, status & 0xFF, mode]) + body)
    c = Corpus("rest_planted")
    for name, data in planted():
        c.add(name + "-ok", bytes([0, 200, 0x04]) + data)
    # Error pages past the 64 KiB that are kept, one with a character cut.
    c.add("huge-error-page", bytes([1, 0xF4, 0x14]) + b"<html>" + plant(5, 2))
    c.add("huge-error-json", bytes([1, 0xF4, 0x14]) + b'{"message":"'
          + plant(5, 1) + "\u00e9".encode() + b'"}')


# The msg_id of kernel_fuzzer.cc's request.
KERNEL_MSG_ID = "5d1c3e1e-8c39-4f2a-9a57-1f0c6c2b8e11"


def kernel():
    c = Corpus("kernel")
    for case, i, v in samples():
        if not case.startswith("jkg-kernel-info-reply"):
            continue
        text = v.get("body_text", "")
        lines = text.splitlines() if v.get("body_kind") == "json-lines" else [text]
        c.add("%s-%d" % (case, i), b"\0".join(l.encode() for l in lines))
        # The same messages answering the fuzzer's own request.
        answered = []
        for line in lines:
            try:
                m = json.loads(line)
            except ValueError:
                answered.append(line.encode())
                continue
            if isinstance(m, dict) and isinstance(m.get("parent_header"), dict):
                m["parent_header"]["msg_id"] = KERNEL_MSG_ID
            answered.append(json.dumps(m).encode())
        c.add("%s-%d-answered" % (case, i), b"\0".join(answered))
    c = Corpus("kernel_planted")
    reply = ('{"msg_type":"kernel_info_reply","parent_header":{"msg_id":"%s"},'
             '"metadata":' % KERNEL_MSG_ID).encode()
    # Deep before the reply, and the reply itself just within and past the
    # nesting limit (plant(3, 1) opens 400 objects).
    c.add("deep-status", b'{"msg_type":"status","metadata":' + plant(3, 250)
          + b"\0" + reply + b"{}}")
    c.add("deep-reply", reply + plant(3, 1) + b"{" + b'"a":{' * 110 + b"}" * 111
          + plant(4, 1) + b"}")
    c.add("too-deep-reply", reply + plant(1, 2) + plant(2, 2) + b"}")


def sanitize():
    # Steps: a byte chooses (low two bits: 0 text, 1 header line, 2 form
    # field, 3 JSON member; the bits above pick the name, and a form field
    # whose two top bits are set has no "&" after it), then the step's
    # bytes, each run of bytes preceded by its length.
    def run(b):
        b = b[:255]
        return bytes([len(b)]) + b

    c = Corpus("sanitize")
    for case, i, v in samples():
        for name, value in v.get("headers", []):
            if name.lower() in ("set-cookie", "www-authenticate", "location"):
                text = ("%s: %s\n" % (name, value)).encode()
                c.add("%s-%d-%s" % (case, i, name), b"\0" + run(text))
    c.add("auth", bytes([1]) + run(b"Basic YWxpY2U6c2VjcmV0"))
    c.add("token-line", bytes([1 | 4]) + run(b"abc\xa9def"))
    c.add("cookie", bytes([1 | 8]) + run(b"KNOXSESSIONID=1x2y; Path=/"))
    c.add("set-cookie", bytes([1 | 12]) + run(b"hadoop.auth=u=alice&t=kerberos"))
    c.add("proxy-auth", bytes([1 | 16]) + run(b"Basic Zm9vOmJhcg=="))
    c.add("form", b"\0" + run(b"grant_type=password&username=alice&")
          + bytes([2 | 0x80]) + run(b"p\xe9ss") + b"\0" + run(b"x=1"))
    c.add("form-token", bytes([2 | 4]) + run(b"tok&en"))
    c.add("form-apikey", bytes([2 | 8 | 0x80]) + run(b"k"))
    c.add("json", b"\0" + run(b'{"user":"alice",') + bytes([3])
          + b"\1\0" + run(b"") + run(b"") + run(b'ab"c,SECRET')
          + b"\0" + run(b"}"))
    c.add("json-escaped", bytes([3 | 4]) + b"\0\xff" + run(b"refresh_")
          + run(b"") + run(b'a\\",SECRET","user":"bob'))
    c.add("json-key", bytes([3 | 8]) + b"\3\5" + run(b"x") + run(b"Id")
          + run(b"\xa9\n\t"))


def options():
    # The command (by its place in name order; rm's own options last), then
    # the arguments separated by NUL bytes.
    names = ["endpoint", "file-system", "kernels", "spark-job-cancel",
             "spark-job-status", "spark-job-statuses", "spark-logs",
             "spark-submit", "username", "versions", "rm"]
    cases = {
        "endpoint": [["https://c.example.com"], ["--unset"], ["-h"]],
        "file-system": [["ls", "/user"], ["--user", "alice", "rm", "-r", "/x"]],
        "kernels": [["--user=alice", "--password", "pw", "ls"]],
        "spark-job-cancel": [["--", "-7"], ["7"]],
        "spark-job-status": [["--user", "u", "--password=p", "12"]],
        "spark-job-statuses": [["--serviceDetails"], ["--serviceDetails=false"]],
        "spark-logs": [["--applicationID", "application_1_2", "--driver",
                        "--executor", "--outputDir", "/tmp/o", "3"],
                       ["--includeSubmissionLogs=t", "4"]],
        "spark-submit": [["--className", "org.Main", "--args", "a", "--args",
                          "b", "--conf", "spark.x=1", "--driverCores", "0x10",
                          "--numExecutors", "-3", "--asynchronous",
                          "--upload", "app.jar", "extra"],
                         ["--conf", "a=b=c", "x.jar"],
                         ["--executorCores", "9223372036854775808"],
                         ["--jars"]],
        "username": [["alice"], ["--unset", "extra"]],
        "versions": [["--serviceDetails", "--user", "admin"], ["-bogus"]],
        "rm": [["-R", "/user/x"], ["-R=false", "--", "-x"], ["-r", "y"]],
    }
    c = Corpus("options")
    for index, name in enumerate(names):
        for j, args in enumerate(cases[name]):
            c.add("%s-%d" % (name, j),
                  bytes([index]) + b"\0".join(a.encode() for a in args))


def settings():
    # 0: the store's bytes; 1: the host file's bytes, NUL, the
    # compatibility file's bytes.
    c = Corpus("settings")
    store = {"ambariPort": 9443, "endpoint": "https://c.example.com",
             "knoxPort": 8443, "username": "alice"}
    c.add("store", b"\0" + json.dumps(store, indent=2, sort_keys=True).encode())
    c.add("store-trailing-comma", b"\0" + b'{"endpoint": "https://c",}')
    c.add("store-types", b"\0" + b'{"knoxPort": "8443", "username": 7, '
          b'"endpoint": ["a"], "ambariPort": 1e400}')
    host = {"ConfigVersion": 3, "Locale": "de_DE", "Trace": "true",
            "ColorEnabled": "false", "HTTPTimeout": 30,
            "CheckCLIVersionDisabled": True,
            "PluginRepos": [{"Name": "Quellon",
                             "URL": "https://plugins.example.com"}]}
    cf = {"SSLDisabled": False, "Target": "https://api.example.com"}
    c.add("host", b"\1" + json.dumps(host).encode() + b"\0"
          + json.dumps(cf).encode())
    c.add("host-damaged", b"\1" + b'{"Locale": "en_US",' + b"\0" + b"[1,2")
    c.add("host-types", b"\1" + b'{"HTTPTimeout": "x", "Trace": false}'
          + b"\0" + b'{"SSLDisabled": "yes"}')
    c = Corpus("settings_planted")
    for name, data in planted():
        c.add("store-" + name, b"\0" + data)
        c.add("host-" + name, b"\1" + data + b"\0" + data)


def escaping():
    # The path, NUL, the query value.
    c = Corpus("escaping")
    paths = [b"/user/alice/data.csv", b"/a b/c?d#e", b"/../etc/passwd",
             b"/x/./y/%2F/..", b"relative", b"/\xc3\xa9t\xc3\xa9/\xff",
             b"//double//slash/", b"/x;y=1&z", b"/@evil.example.com:1/x"]
    values = [b"/user/alice/new", b"a&op=DELETE#x", b"%zz+ /", b""]
    for i, p in enumerate(paths):
        c.add("path-%d" % i, p + b"\0" + values[i % len(values)])


def tfile():
    # Whole aggregated-log files come from testdata/aggregated-logs, which
    # the runs and the replay read directly. Added here: the uncompressed
    # one with a container ID and a log name that climb out of a folder
    # (same lengths, so every length field still holds).
    c = Corpus("tfile")
    path = os.path.join(ROOT, "testdata", "aggregated-logs", "small-none",
                        "worker1.example.com_45454")
    with open(path, "rb") as f:
        data = f.read()
    old = b"container_1700000000000_0007_01_000001"
    new = b"container/../../../../../../../../../x"
    assert len(old) == len(new) and data.count(old) == 1
    c.add("climbing-names", data.replace(old, new).replace(b"stderr", b"/../.."))


for make in (models, rest, kernel, sanitize, options, settings, escaping,
             tfile):
    make()
