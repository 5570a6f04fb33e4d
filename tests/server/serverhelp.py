"""Helpers of the server tests: start the real server command on a loopback
port, talk raw HTTP/1.0 to it the way the installer does, build fixtures."""

import os
import random
import select
import socket
import sqlite3
import subprocess
import sys
import tempfile
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
SERVER_DIR = os.path.normpath(os.path.join(HERE, "..", "..", "server"))
if SERVER_DIR not in sys.path:
    sys.path.insert(0, SERVER_DIR)

import dvcrypto  # noqa: E402

DVSERVER = os.path.join(SERVER_DIR, "dvserver.py")
STAMP = os.path.join(SERVER_DIR, "stamp.py")

FILLER = b"QWERTYUIOPASDFGHJKLZ"
DEFAULT_TEXT = b"url(https://diroverizo.example/)own()"


def built_block(text=DEFAULT_TEXT):
    """The parameter block as the installer is built with it."""
    block = bytearray((FILLER * 62)[:1224] + bytes(4096 - 1224))
    block[0:len(text)] = text
    block[40:40 + len(text)] = text
    return bytes(block)


def installer_fixture(seed=1, before=3001, after=2003, blocks=1):
    """Random bytes with ``blocks`` built parameter blocks among them.
    Returns (data, [block offsets])."""
    rnd = random.Random(seed)
    data = bytearray(rnd.randbytes(before))
    offsets = []
    for i in range(blocks):
        offsets.append(len(data))
        data += built_block()
        data += rnd.randbytes(after)
    return bytes(data), offsets


def package_zip(path, extra=()):
    """A small service package with ZEZiduzude at its top level."""
    with zipfile.ZipFile(path, "w") as z:
        z.writestr("ZEZiduzude", "#!/bin/sh\necho service\n")
        for name in extra:
            z.writestr(name, "x")
    return path


def run_cli(*args, check=True, stdin=None):
    p = subprocess.run([sys.executable, DVSERVER] + list(args), capture_output=True, text=True,
                       timeout=60, input=stdin)
    if check and p.returncode != 0:
        raise AssertionError("dvserver %s failed (%d): %s" % (args, p.returncode, p.stderr))
    return p


class RunningServer:
    """The server command on 127.0.0.1, port 0, with its own database."""

    def __init__(self, workdir, package=None, installer=None, extra=(), client_tls=None):
        self.workdir = workdir
        self.client_tls = client_tls   # an ssl.SSLContext when the server speaks TLS
        self.db = os.path.join(workdir, "central.db")
        self.log_path = os.path.join(workdir, "requests.log")
        args = [sys.executable, DVSERVER, "--address", "127.0.0.1", "--port", "0",
                "--db", self.db, "--log", self.log_path]
        if package:
            args += ["--package", package]
        if installer:
            args += ["--installer", installer]
        args += list(extra)
        self.stderr = open(os.path.join(workdir, "server.stderr"), "w")
        self.proc = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=self.stderr, text=True)
        line = self._read_line(15)
        if not line.startswith("listening on 127.0.0.1:"):
            self.stop()
            raise AssertionError("server did not start: %r" % line)
        self.port = int(line.rsplit(":", 1)[1])

    def _read_line(self, timeout):
        ready, _, _ = select.select([self.proc.stdout], [], [], timeout)
        return self.proc.stdout.readline().strip() if ready else ""

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self.proc.stdout.close()
        self.stderr.close()

    def alive(self):
        return self.proc.poll() is None

    def log_lines(self):
        with open(self.log_path, encoding="utf-8") as f:
            return f.read().splitlines()

    # --- raw HTTP ---------------------------------------------------------

    def connect(self, timeout=20, source=None):
        """A connection to the server (over TLS when it speaks TLS), from the
        loopback address ``source`` when given."""
        s = socket.create_connection(("127.0.0.1", self.port), timeout=timeout,
                                     source_address=(source, 0) if source else None)
        if self.client_tls is not None:
            s = self.client_tls.wrap_socket(s, server_hostname="localhost")
        return s

    def raw(self, data, read_timeout=20, half_close=False, source=None):
        """Send bytes, read until the server closes; (status, headers, body).
        With ``half_close`` the sending side is shut after the bytes."""
        s = self.connect(read_timeout, source)
        try:
            try:
                s.sendall(data)
                if half_close:
                    s.shutdown(socket.SHUT_WR)
            except (BrokenPipeError, ConnectionResetError):
                pass
            data = read_all(s)
        finally:
            s.close()
        return split_response(data)

    def get(self, target):
        return self.raw(("GET http://127.0.0.1/%s HTTP/1.0\r\nAccept: */*\r\nHost: 127.0.0.1\r\n"
                         "Connection: close\r\n\r\n" % target.lstrip("/")).encode("latin-1"))

    def post(self, target, body, extra_headers="", source=None):
        if isinstance(body, str):
            body = body.encode("latin-1")
        head = ("POST http://127.0.0.1/%s HTTP/1.0\r\nAccept: */*\r\n"
                "Content-Type: application/x-www-form-urlencoded\r\nConnection: close\r\n"
                "Host: 127.0.0.1\r\nContent-Length: %d\r\n%s\r\n"
                % (target.lstrip("/"), len(body), extra_headers))
        return self.raw(head.encode("latin-1") + body, source=source)

    def request(self, script, fields, psum_first=None, psum=None, ran=1804289383, source=None):
        """An account request framed as the installer frames it, from the
        loopback address ``source`` (default 127.0.0.1). ``fields``: (name,
        narrow bytes) pairs. Returns (status, decrypted answer dict or None,
        raw body)."""
        body = "&".join("%s=%s" % (n, dvcrypto.encrypt_narrow_hex(v, dvcrypto.FIELD_KEY) if v else "")
                        for n, v in fields)
        if psum is None:
            psum = dvcrypto.psum(b"".join(v for _, v in fields))
        if psum_first is None:
            psum_first = script in ("CheckMail", "machine")
        query = ("psum=%s&ran=%d" % (psum, ran)) if psum_first else ("ran=%d&psum=%s" % (ran, psum))
        status, _, raw = self.post("main/interfaces/%s.asp?%s" % (script, query), body,
                                   source=source)
        return status, parse_answer(raw), raw

    def rows(self, table):
        conn = sqlite3.connect(self.db)
        conn.row_factory = sqlite3.Row
        try:
            return [dict(r) for r in conn.execute("SELECT * FROM %s ORDER BY id" % table)]
        finally:
            conn.close()

    def snapshot(self):
        return {t: self.rows(t) for t in ("owners", "users", "computers")}


def read_all(s):
    """What the peer sends until it closes (or resets, or the socket's wait
    runs out)."""
    chunks = []
    while True:
        try:
            chunk = s.recv(65536)
        except (ConnectionResetError, socket.timeout):
            break
        if not chunk:
            break
        chunks.append(chunk)
    return b"".join(chunks)


def split_response(data):
    head, sep, body = data.partition(b"\r\n\r\n")
    if not sep:
        return None, {}, b""
    lines = head.decode("latin-1").split("\r\n")
    status = int(lines[0].split()[1])
    headers = {}
    for line in lines[1:]:
        name, _, value = line.partition(":")
        headers[name.strip().lower()] = value.strip()
    return status, headers, body


def parse_answer(raw):
    """The "#NAME=VALUE" CR LF answer as an ordered dict, or None when the
    body is not an encrypted answer (the body must be the hex alone)."""
    try:
        text = raw.decode("ascii")
    except UnicodeDecodeError:
        return None
    if text != text.upper() or not text:
        return None
    plain = dvcrypto.decrypt_hex_narrow(text, dvcrypto.FIELD_KEY)
    if not plain:
        return None
    out = {}
    for line in plain.decode("utf-8").split("\r\n")[:-1]:
        if not line.startswith("#") or "=" not in line:
            return None
        name, _, value = line[1:].partition("=")
        out[name] = value
    if not plain.endswith(b"\r\n"):
        return None
    return out


def login_fields(login, password, lang=b"EN", node=b"127.0.0.1"):
    return [("login", login), ("password", dvcrypto.password_digest(password).encode()),
            ("lang", lang), ("node", node)]


def checkmail_fields(mail, name=b"Ana", surname=b"Lopez", country=b"Spain"):
    return [("name", name), ("surname", surname), ("mail", mail), ("country", country),
            ("lang", b"EN"), ("node", b"127.0.0.1"), ("company", b"ACME"), ("telf", b"555")]


def alta_fields(login, password, mail, own=b"0", country=b"34"):
    return [("name", b"Ana"), ("surname", b"Lopez"), ("mail", mail), ("country", country),
            ("login", login), ("password", dvcrypto.password_digest(password).encode()),
            ("lang", b"EN"), ("node", b"127.0.0.1"), ("own", own), ("company", b"ACME"),
            ("telf", b"555"), ("pad", b"0")]


def machine_fields(usrid, name=b"office-pc", crc=None, mac=b"00:16:3E:12:34:56", seq=b"4711",
                   oscode=b"2"):
    fields = [("usrid", usrid), ("login", name)]
    if crc is not None:
        fields.append(("crc", crc))
    fields += [("lang", b"EN"), ("oscode", oscode), ("seq", seq), ("mac", mac), ("pad", b"0"),
               ("node", b"127.0.0.1")]
    return fields


class ServerCase:
    """Mixin: a fresh server and database for every test."""

    package = True
    installer = False
    tls = False            # True: the server speaks TLS with a CA made for the test
    server_args = ()

    def setUp(self):
        self._tmp = tempfile.TemporaryDirectory()
        self.addCleanup(self._tmp.cleanup)
        self.tmp = self._tmp.name
        extra, client_tls = list(self.server_args), None
        if self.tls:
            import ssl
            self.ca, cert, key = make_tls_files(self.tmp)
            extra += ["--tls-cert", cert, "--tls-key", key]
            client_tls = ssl.create_default_context(cafile=self.ca)
        pkg = package_zip(os.path.join(self.tmp, "ZEZiduzude.zip")) if self.package else None
        inst = None
        if self.installer:
            data, self.block_offsets = installer_fixture()
            inst = os.path.join(self.tmp, "diroverizo-setup")
            with open(inst, "wb") as f:
                f.write(data)
            self.installer_bytes = data
        self.srv = RunningServer(self.tmp, package=pkg, installer=inst, extra=extra,
                                 client_tls=client_tls)
        # A cleanup, not tearDown: it also runs when the rest of a setUp fails.
        # It stops whichever server the test runs at its end.
        self.addCleanup(lambda: self.srv.stop())
        self.package_path = pkg

    def add_user(self, login="demo", password="demo123", *extra):
        p = run_cli("--db", self.srv.db, "add-user", "--login", login, *extra,
                    stdin=password + "\n")
        ids = dict(line.split("=", 1) for line in p.stdout.split())
        return int(ids["user_id"]), int(ids["owner_id"])

    def log_in(self, login="demo", password="demo123"):
        """A login from this test's address, which lets it register computers."""
        status, answer, _ = self.srv.request("login", login_fields(login.encode(), password.encode()))
        if status != 200 or "USRID" not in (answer or {}):
            raise AssertionError("login of %s failed: %r" % (login, answer))
        return int(answer["USRID"])


def make_tls_files(folder, hosts=("localhost",), ips=("127.0.0.1",)):
    """A CA and a server certificate signed by it, made now: returns the
    paths (ca.pem, cert.pem, key.pem) in ``folder``."""
    import datetime
    import ipaddress
    from cryptography import x509
    from cryptography.hazmat.primitives import hashes, serialization
    from cryptography.hazmat.primitives.asymmetric import ec
    from cryptography.x509.oid import NameOID

    now = datetime.datetime.now(datetime.timezone.utc)

    def name(cn):
        return x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, cn)])

    ca_key = ec.generate_private_key(ec.SECP256R1())
    ca = (x509.CertificateBuilder().subject_name(name("test CA")).issuer_name(name("test CA"))
          .public_key(ca_key.public_key()).serial_number(x509.random_serial_number())
          .not_valid_before(now - datetime.timedelta(minutes=5))
          .not_valid_after(now + datetime.timedelta(days=1))
          .add_extension(x509.BasicConstraints(ca=True, path_length=None), critical=True)
          .sign(ca_key, hashes.SHA256()))
    key = ec.generate_private_key(ec.SECP256R1())
    alt = [x509.DNSName(h) for h in hosts] + [x509.IPAddress(ipaddress.ip_address(i)) for i in ips]
    cert = (x509.CertificateBuilder().subject_name(name(hosts[0])).issuer_name(ca.subject)
            .public_key(key.public_key()).serial_number(x509.random_serial_number())
            .not_valid_before(now - datetime.timedelta(minutes=5))
            .not_valid_after(now + datetime.timedelta(days=1))
            .add_extension(x509.SubjectAlternativeName(alt), critical=False)
            .sign(ca_key, hashes.SHA256()))
    paths = tuple(os.path.join(folder, n) for n in ("ca.pem", "cert.pem", "key.pem"))
    for path, data in zip(paths, (ca.public_bytes(serialization.Encoding.PEM),
                                  cert.public_bytes(serialization.Encoding.PEM),
                                  key.private_bytes(serialization.Encoding.PEM,
                                                    serialization.PrivateFormat.PKCS8,
                                                    serialization.NoEncryption()))):
        with open(path, "wb") as f:
            f.write(data)
    return paths


def hexdump(data):
    return data.hex() if isinstance(data, (bytes, bytearray)) else repr(data)

