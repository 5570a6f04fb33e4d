#!/usr/bin/env python3
"""Writes the hand-made seed inputs of the kept corpora (fuzz/corpus/<harness>/seed-*).

The seeds are small valid examples of each input format, so that the fuzzer
starts from inputs that reach past the first checks. Run it again after
changing a format; it overwrites only the seed-* files.
"""
import os

HERE = os.path.dirname(os.path.abspath(__file__))
KEYS = ["Alert", "Autoupdate", "Emergency", "Folder", "Host", "Host2", "InterfacePID",
        "InterfaceVersion", "Key", "Key2", "Lang", "Mode", "Owner", "Play", "Sem", "Seq",
        "ServicePID", "SocketEnabled", "SSL", "Active"]


def settings_file(values):
    lines = ['<?xml version="1.0" encoding="UTF-8"?>',
             '<!DOCTYPE plist PUBLIC "-//Apple Computer//DTD PLIST 1.0//EN" '
             '"http://www.apple.com/DTDs/PropertyList-1.0.dtd">',
             '<plist version="1.0">', '<dict>']
    for k in KEYS:
        lines.append('<key>%s</key>' % k)
        lines.append('<string>%s</string>' % values.get(k, "0"))
    lines += ['</dict>', '</plist>']
    return ("\n".join(lines) + "\n").encode()


SEEDS = {
    "params_fuzzer": {
        "built": b"url(https://diroverizo.example/)own()KLZurl(https://diroverizo.example/)own()KLZ"
                 + b"QWERTYUIOPASDFGHJKLZ" * 4,
        "stamped": b"url(http://srv.example.com:8080/)own(12345)KLZQWERTYUIOP",
        "no-url": b"own(77)QWERTY",
        "empty-host": b"url(https:///)own(1)",
    },
    "responses_fuzzer": {
        "login": b"\x04#USRID=1234\r\n#OWNID=99\r\n#CODE=5\r\n",
        "login-msg": b"\x04#MSG=Wrong password\r\n",
        "mail": b"\x05#STATUS=OK\r\n",
        "account": b"\x06#USRID=77\r\n",
        "machine": b"\x07#SRVID=4242\r\n#RndPass=ABCDEF\r\n",
        "machine-units": b"\x0f#\x00S\x00R\x00V\x00I\x00D\x00=\x001\x00\r\x00\n\x00",
        "raw-odd": b"\x00ABC",
        "raw-even": b"\x010123456789ABCDEF0123456789ABCDEF",
    },
    "decrypt_fuzzer": {
        "bytes": b"\x00\x0bq\x00o\x00r\x00v\x00a\x00n\x00t\x00i\x00m\x00e\x00l\x00"
                 b"00112233445566778899AABBCCDDEEFF",
        "units": b"\x01\x00\x30\x00\x31\x00",
        "odd": b"\x00\x00ABC",
    },
    "parse_url_fuzzer": {
        "plain": b"http://Host.Example:8080/Main/Interfaces/Login.asp?ran=1&psum=2",
        "https": b"https://srv.example",
        "bare": b"srv.example/x",
        "bad-port": b"http://h:99999/",
    },
    "http_client_fuzzer": {
        "ok": b"\x00HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\n0123ABCD",
        "post": b"\x01HTTP/1.1 200 OK\r\n\r\nABCDEF0123",
        "file": b"\x02HTTP/1.0 200 OK\r\n\r\nPK\x03\x04\x00\x00binary",
        "no-blank": b"\x00HTTP/1.0 404 Not Found\r\n",
        "reset": b"\x04HTTP/1.0 200 OK\r\n\r\nx",
        "early": b"\x08HTTP/1.0 200 OK\r\n\r\nearly",
        "cut-header": b"\x02HTTP/1.0 200 OK\r\nContent-Length: 1000\r\n",
        "length-list": b"\x01HTTP/1.0 200 OK\r\nContent-Length: 4, 4\r\n\r\nbody",
        "two-lengths": b"\x00HTTP/1.0 200 OK\r\nContent-Length: 9\r\nContent-Length: 4\r\n\r\nbody",
    },
    "settings_fuzzer": {
        "file": settings_file({"Host": "srv.example", "Key2": "0123456789ABCDEF", "Key": "42"}),
        "empty-values": settings_file({k: "" for k in KEYS}),
        "roundtrip": b"\xff42\x00AABBCC\x00owner&<>\r\n",
    },
}

for harness, seeds in SEEDS.items():
    folder = os.path.join(HERE, "corpus", harness)
    os.makedirs(folder, exist_ok=True)
    for name, data in seeds.items():
        with open(os.path.join(folder, "seed-" + name), "wb") as f:
            f.write(data)
