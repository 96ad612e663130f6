#!/usr/bin/env python3
"""A client of the channel server written with Python's own gzip, base64 and json, so that the
stand-in server's codec is checked against an implementation that shares nothing with ours.

Usage: channel_client.py URL KEYS_FILE CA_FILE SEND READ [PAYLOAD]
  SEND: coded (PAYLOAD is the JSON to code, Base64 in lines of 64 joined by CR LF),
        coded-one-line (the same without line breaks), form (PAYLOAD a JSON list of [name, value]
        pairs, posted form-encoded), query (the same in a GET's query), raw (PAYLOAD sent as a
        text/html body as it is)
  READ: coded, light, json or raw: how to read the reply body
  CA_FILE "-" verifies with the system's authorities.
Prints one JSON object: status, content_type, seconds, and reply (decoded) or body_hex, or
error when the exchange failed.
"""
import base64
import gzip
import http.client
import json
import ssl
import sys
import time
import urllib.parse
import zlib


def shift(text, keys):
    return "x" + "_".join(str(ord(c) + ord(keys[i % 64])) for i, c in enumerate(text)) + "y"


def code(obj, keys, lines):
    b64 = base64.b64encode(json.dumps(obj, ensure_ascii=False, separators=(",", ":")).encode()).decode()
    if lines:
        b64 = "\r\n".join(b64[i:i + 64] for i in range(0, len(b64), 64))
    return gzip.compress(shift(b64, keys).encode())


def decode(body, keys):
    text = zlib.decompress(body, 47).decode()
    assert text[0] == "x" and text[-1] == "y", text[:20]
    chars = "".join(chr((int(n) - ord(keys[i % 64])) & 0xFFFF) for i, n in enumerate(text[1:-1].split("_")))
    return json.loads(base64.b64decode(chars, validate=True))


def main():
    url, keys_file, ca_file, send, read = sys.argv[1:6]
    payload = sys.argv[6] if len(sys.argv) > 6 else ""
    keys = open(keys_file, encoding="ascii").read()
    assert len(keys) == 64
    parts = urllib.parse.urlsplit(url)
    path = parts.path
    headers = {}
    body = None
    method = "POST"
    if send in ("coded", "coded-one-line"):
        body = code(json.loads(payload), keys, send == "coded")
        headers["Content-Type"] = "text/html"
    elif send == "form":
        body = urllib.parse.urlencode([tuple(p) for p in json.loads(payload)]).encode()
        headers["Content-Type"] = "application/x-www-form-urlencoded"
    elif send == "query":
        method = "GET"
        path += "?" + urllib.parse.urlencode([tuple(p) for p in json.loads(payload)])
    else:
        body = payload.encode()
        headers["Content-Type"] = "text/html"

    if parts.scheme == "https":
        context = ssl.create_default_context(cafile=None if ca_file == "-" else ca_file)
        connection = http.client.HTTPSConnection(parts.hostname, parts.port, context=context, timeout=20)
    else:
        connection = http.client.HTTPConnection(parts.hostname, parts.port, timeout=20)
    out = {}
    start = time.monotonic()
    try:
        connection.request(method, path, body=body, headers=headers)
        response = connection.getresponse()
        data = response.read()
        out["status"] = response.status
        out["content_type"] = response.getheader("Content-Type", "")
        if read == "coded":
            out["reply"] = decode(data, keys)
        elif read == "light":
            out["reply"] = json.loads(gzip.decompress(data))
        elif read == "json":
            out["reply"] = json.loads(data)
        else:
            out["body_hex"] = data.hex()
    except Exception as e:  # the exchange failed: a cut, a refused certificate
        out["error"] = type(e).__name__ + ": " + str(e)
    out["seconds"] = time.monotonic() - start
    print(json.dumps(out))


main()
