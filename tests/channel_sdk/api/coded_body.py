"""The server's side of the SDK's coded bodies, written with Python's own gzip, zlib, base64 and
json, so that the SDK's codec is checked against code that shares nothing with it.

  coded_body.py decode KEYS BODY...   prints a JSON list: per body {"json": text, "lines": [...]}
                                      or {"error": why}
  coded_body.py encode KEYS JOBS OUT  JOBS is a JSON list of {"json": text, "wrap": "gzip"|"zlib",
                                      "lines": bool}; writes OUT/<index>.bin
  coded_body.py pack JOBS OUT         JOBS is a JSON list of {"file": path, "wrap": ...}: the file's
                                      bytes compressed, to OUT/<index>.bin
  coded_body.py form BODY             prints the pairs of a form body as urllib parses it
"""
import base64
import gzip
import json
import sys
import urllib.parse
import zlib


def read_keys(path):
    keys = open(path, "rb").read().decode("ascii")
    assert len(keys) == 64 and len(set(keys)) == 64, "bad test key table"
    return keys


def wrap(data, how):
    return gzip.compress(data) if how == "gzip" else zlib.compress(data)


def decode(keys, body):
    text = gzip.decompress(body).decode("utf-8")
    if not (text.startswith("x") and text.endswith("y")):
        raise ValueError("framing")
    numbers = [int(part) for part in text[1:-1].split("_")]
    b64 = "".join(chr(n - ord(keys[i % 64])) for i, n in enumerate(numbers))
    lines = b64.split("\r\n")
    raw = base64.b64decode("".join(lines), validate=True)
    json.loads(raw.decode("utf-8"))  # must be JSON
    return {"json": raw.decode("utf-8"), "lines": [len(line) for line in lines]}


def encode(keys, item):
    b64 = base64.b64encode(item["json"].encode("utf-8")).decode("ascii")
    if item.get("lines"):
        b64 = "\r\n".join(b64[i:i + 64] for i in range(0, len(b64), 64))
    text = "x" + "_".join(str(ord(c) + ord(keys[i % 64])) for i, c in enumerate(b64)) + "y"
    return wrap(text.encode("ascii"), item.get("wrap", "gzip"))


def main():
    mode = sys.argv[1]
    if mode == "decode":
        keys = read_keys(sys.argv[2])
        out = []
        for path in sys.argv[3:]:
            try:
                out.append(decode(keys, open(path, "rb").read()))
            except Exception as e:  # reported to the test, which names the body
                out.append({"error": repr(e)})
        print(json.dumps(out))
    elif mode == "encode":
        keys = read_keys(sys.argv[2])
        for i, item in enumerate(json.load(open(sys.argv[3], encoding="utf-8"))):
            open("%s/%d.bin" % (sys.argv[4], i), "wb").write(encode(keys, item))
    elif mode == "pack":
        for i, item in enumerate(json.load(open(sys.argv[2], encoding="utf-8"))):
            data = open(item["file"], "rb").read()
            open("%s/%d.bin" % (sys.argv[3], i), "wb").write(wrap(data, item["wrap"]))
    elif mode == "form":
        body = open(sys.argv[2], "rb").read().decode("ascii")
        print(json.dumps(urllib.parse.parse_qsl(body, keep_blank_values=True, strict_parsing=True,
                                                encoding="utf-8", errors="strict")))
    else:
        sys.exit("unknown mode " + mode)


main()
