#!/usr/bin/python3
"""Reference central server of the DIRoverizo installer.

Serves, over HTTP/1.0 (one answer per connection, then close):
  POST /main/interfaces/login.asp, CheckMail.asp, alta.asp, machine.asp
       the account scripts (scripts.py)
  GET  /main/components/linux/default.asp?mod=service&ac=44047&type=..&check=..&host=..
       the service package (the zip named by --package)
  GET  /main/execute.asp?<hex>
       the removal notice: marks the computer removed
  GET  /download/setup[?own=<owner id>]
       the installer (--installer) stamped with this server's URL and the owner

Commands (see docs/SERVER.md):
  dvserver.py --db PATH [--address A] [--port P] [--package ZIP] [--installer FILE] ...
  dvserver.py --db PATH add-user --login L --password P [--owner ID] ...
  dvserver.py --db PATH show [--login L | --user ID | --computer ID | --owner ID] [--json]

One log line per request: time, client, method, path, status, outcome.
"""

import argparse
import json
import os
import re
import signal
import socket
import sqlite3
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import parse_qsl, urlsplit

import dvcrypto
import scripts
import stamp
from store import Conflict, Store

ACCOUNT_PATHS = {
    "/main/interfaces/login.asp": "login",
    "/main/interfaces/CheckMail.asp": "CheckMail",
    "/main/interfaces/alta.asp": "alta",
    "/main/interfaces/machine.asp": "machine",
}
PACKAGE_PATH = "/main/components/linux/default.asp"
REMOVAL_PATH = "/main/execute.asp"
DOWNLOAD_PATH = "/download/setup"

COMPONENT_CODE = "44047"
PACKAGE_TYPE = b"PLUGIN"

DEFAULT_MAX_BODY = 1 << 20
DEFAULT_TIMEOUT = 30.0
LINGER_SECONDS = 2.0
LINGER_BYTES = 16 << 20


def printable(text, limit=160):
    """A text fit for one log line: control characters escaped, cut short."""
    text = "".join(c if 0x20 <= ord(c) < 0x7F else "\\x%02x" % (ord(c) & 0xFF) for c in str(text))
    return text if len(text) <= limit else text[:limit - 3] + "..."


class RequestLog:
    def __init__(self, path=None, stream=sys.stderr):
        self.lock = threading.Lock()
        self.stream = stream
        self.file = open(path, "a", encoding="utf-8") if path else None

    def line(self, text):
        stamp_ = time.strftime("%Y-%m-%d %H:%M:%S")
        with self.lock:
            for out in (self.stream, self.file):
                if out is not None:
                    out.write("%s %s\n" % (stamp_, text))
                    out.flush()


class Config:
    def __init__(self, store, package=None, installer=None, public_url=None,
                 max_body=DEFAULT_MAX_BODY, timeout=DEFAULT_TIMEOUT, log=None):
        self.store = store
        self.package = package
        self.installer = installer
        self.public_url = public_url
        self.max_body = max_body
        self.timeout = timeout
        self.log = log or RequestLog()


def split_target(target):
    """Path and query of a request target, absolute ("http://host/p?q") or not."""
    if re.match(r"^[A-Za-z][A-Za-z0-9+.-]*://", target):
        parts = urlsplit(target)
        return parts.path or "/", parts.query
    path, _, query = target.partition("?")
    return path, query


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"
    default_request_version = "HTTP/1.0"  # error answers to garbage carry a status line too
    server_version = "DIRoverizoCentral/1.0"

    def version_string(self):
        return self.server_version

    def setup(self):
        self.cfg = self.server.cfg
        self.timeout = self.cfg.timeout
        self._outcome = None
        self._linger = False
        super().setup()

    # --- logging: exactly one line per request -----------------------------

    def log_request(self, code="-", size="-"):
        path = getattr(self, "path", None)
        if path is None:
            shown = printable(getattr(self, "raw_requestline", b"")[:80].decode("latin-1").strip())
        else:
            shown = printable(split_target(path)[0])
        self.cfg.log.line("%s:%s %s %s %s %s" % (
            self.client_address[0], self.client_address[1], printable(getattr(self, "command", None) or "-", 16),
            shown or "-", code if isinstance(code, int) else getattr(code, "value", code),
            printable(self._outcome or "-", 300)))

    def log_error(self, fmt, *args):
        self._outcome = fmt % args
        if fmt.startswith("Request timed out"):  # no answer follows: log it here
            self.log_request("-")

    def log_message(self, fmt, *args):
        pass

    # --- answers -----------------------------------------------------------

    def respond(self, status, body, ctype="text/plain; charset=utf-8", outcome=None, headers=()):
        if isinstance(body, str):
            body = body.encode("utf-8")
        self._outcome = outcome
        self.close_connection = True
        self.send_response(status)
        self.send_header("Content-Type", ctype)
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Connection", "close")
        for name, value in headers:
            self.send_header(name, value)
        self.end_headers()
        if getattr(self, "command", None) != "HEAD":
            self.wfile.write(body)

    def finish(self):
        super().finish()
        if self._linger:
            self._drain()

    def _drain(self):
        """After refusing a body unread: stop sending, then read and drop what
        the client still sends for a short while, so that it sees the answer
        rather than a reset connection."""
        try:
            self.connection.shutdown(socket.SHUT_WR)
            self.connection.settimeout(0.2)
            end = time.monotonic() + LINGER_SECONDS
            total = 0
            while time.monotonic() < end and total < LINGER_BYTES:
                try:
                    chunk = self.connection.recv(65536)
                except socket.timeout:
                    continue
                if not chunk:
                    break
                total += len(chunk)
        except OSError:
            pass

    # --- dispatch ----------------------------------------------------------

    def do_GET(self):
        self._dispatch()

    def do_POST(self):
        self._dispatch()

    def _dispatch(self):
        try:
            path, query = split_target(self.path)
            if path in ACCOUNT_PATHS:
                self._account(ACCOUNT_PATHS[path], query)
            elif path in (PACKAGE_PATH, REMOVAL_PATH, DOWNLOAD_PATH):
                if self._only_get():
                    {PACKAGE_PATH: self._package, REMOVAL_PATH: self._removal,
                     DOWNLOAD_PATH: self._download}[path](query)
            else:
                self.respond(404, "Not found\n", outcome="no such path")
        except (ConnectionError, socket.timeout):
            self.close_connection = True
            self._outcome = "connection lost"
            self.log_request("-")
        except Exception as e:  # never let one request take the server down
            self.cfg.log.line("internal error on %s: %r" % (printable(self.path), e))
            try:
                self.respond(500, "Internal server error\n", outcome="internal error")
            except OSError:
                pass

    def _only_get(self):
        if self.command == "GET":
            return True
        self.respond(405, "Method not allowed\n", outcome="method not allowed",
                     headers=[("Allow", "GET")])
        return False

    def _read_body(self):
        """The request body, or None after answering an error."""
        length = self.headers.get("Content-Length")
        refuse = None
        if length is None:
            refuse = (411, "length required")
        elif not re.fullmatch(r"\s*[0-9]{1,19}\s*", length):
            refuse = (400, "bad Content-Length")
        elif int(length) > self.cfg.max_body:
            refuse = (413, "body of %s bytes over the limit of %d" % (length.strip(), self.cfg.max_body))
        if refuse:
            self._linger = refuse[0] == 413
            self.respond(refuse[0], scripts.encrypt_answer([("MSG", "The request was refused (%s)."
                                                                      % refuse[1])]),
                         outcome="MSG: " + refuse[1])
            return None
        n = int(length)
        body = self.rfile.read(n) if n else b""
        if len(body) != n:
            self.respond(400, scripts.encrypt_answer([("MSG", scripts.MSG_UNREADABLE)]),
                         outcome="MSG: body of %d bytes, %d announced" % (len(body), n))
            return None
        return body

    def _account(self, script, query):
        if self.command != "POST":
            self.respond(405, "Method not allowed\n", outcome="method not allowed",
                         headers=[("Allow", "POST")])
            return
        body = self._read_body()
        if body is None:
            return
        status, answer, outcome = scripts.handle_account(self.cfg.store, script, query, body)
        self.respond(status, answer, outcome=outcome)

    def _package(self, query):
        q = dict(parse_qsl(query, keep_blank_values=True))
        host = q.get("host", "")
        why = None
        if q.get("mod") != "service":
            why = "mod is not service"
        elif q.get("ac") != COMPONENT_CODE:
            why = "wrong ac"
        elif dvcrypto.decrypt_hex_narrow(q.get("type", ""), dvcrypto.DEFAULT_PWD) != PACKAGE_TYPE:
            why = "type does not decrypt to PLUGIN"
        else:
            want = dvcrypto.md5_hex(PACKAGE_TYPE + dvcrypto.DEFAULT_PWD.encode("ascii")).encode("ascii")
            got = dvcrypto.decrypt_hex_narrow(q.get("check", ""), dvcrypto.DEFAULT_PWD)
            if got is None or got.lower() != want:
                why = "check does not match"
        tag = "host=%s" % printable(host, 24)
        if why:
            self.respond(403, "Forbidden\n", outcome="%s refused: %s" % (tag, why))
            return
        if not self.cfg.package:
            self.respond(404, "No package configured\n", outcome="%s no package configured" % tag)
            return
        try:
            with open(self.cfg.package, "rb") as f:
                data = f.read()
        except OSError as e:
            self.respond(500, "Package not available\n", outcome="%s package unreadable: %s"
                         % (tag, e.strerror))
            return
        self.respond(200, data, ctype="application/zip",
                     outcome="%s package sent, %d bytes" % (tag, len(data)),
                     headers=[("Content-Disposition", 'attachment; filename="ZEZiduzude.zip"')])

    def _removal(self, query):
        plain = dvcrypto.decrypt_hex_narrow(query, dvcrypto.DEFAULT_PWD)
        fields = {}
        if plain:
            try:
                fields = dict(parse_qsl(plain.decode("ascii"), keep_blank_values=True,
                                        strict_parsing=True))
            except (UnicodeDecodeError, ValueError):
                fields = {}
        key = fields.get("k", "")
        if fields.get("c") != "1" or not re.fullmatch(r"[0-9]{1,18}", key):
            self.respond(400, "Bad request\n", outcome="unreadable removal notice")
            return
        result = self.cfg.store.remove_computer(int(key))
        if result is None:
            self.respond(404, "Unknown computer\n", outcome="unknown computer %s" % key)
        elif result == "already":
            self.respond(200, "OK\n", outcome="computer %s was already removed" % key)
        else:
            self.respond(200, "OK\n", outcome="computer %s removed" % key)

    def _server_url(self):
        """The URL stamped into downloads: --public-url, else the listening
        address (the Host header's name when listening on every address)."""
        if self.cfg.public_url:
            return self.cfg.public_url
        host, port = self.server.server_address[:2]
        if host in ("0.0.0.0", "::", ""):
            given = (self.headers.get("Host") or "").strip()
            if re.fullmatch(r"[A-Za-z0-9.-]+(:[0-9]{1,5})?|\[[0-9A-Fa-f:.]+\](:[0-9]{1,5})?", given):
                if not re.search(r":[0-9]+$", given):
                    given = "%s:%d" % (given, port)
                return "http://%s/" % given
            host = socket.gethostname()
        if ":" in host:
            host = "[%s]" % host
        return "http://%s:%d/" % (host, port)

    def _download(self, query):
        q = dict(parse_qsl(query, keep_blank_values=True))
        own = q.get("own", "")
        if own and not re.fullmatch(r"[0-9]{1,18}", own):
            self.respond(400, "The owner must be a number\n", outcome="bad owner %s" % printable(own, 40))
            return
        if own and own != "0" and self.cfg.store.owner(int(own)) is None:
            self.respond(404, "Unknown owner\n", outcome="unknown owner %s" % own)
            return
        if not self.cfg.installer:
            self.respond(404, "No installer configured\n", outcome="no installer configured")
            return
        try:
            with open(self.cfg.installer, "rb") as f:
                data = f.read()
            url = self._server_url()
            stamped = stamp.stamp_bytes(data, url, own)
        except OSError as e:
            self.respond(500, "Installer not available\n", outcome="installer unreadable: %s" % e.strerror)
            return
        except stamp.StampError as e:
            self.respond(500, "Installer cannot be stamped\n", outcome="stamp refused: %s" % e)
            return
        name = os.path.basename(self.cfg.installer)
        self.respond(200, stamped, ctype="application/octet-stream",
                     outcome="installer sent for owner %s, url %s" % (own or "-", printable(url)),
                     headers=[("Content-Disposition", 'attachment; filename="%s"' % name)])


class Server(ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, address, cfg):
        self.cfg = cfg
        if ":" in address[0]:
            self.address_family = socket.AF_INET6
        super().__init__(address, Handler)

    def handle_error(self, request, client_address):
        self.cfg.log.line("%s:%s connection error: %r" % (client_address[0], client_address[1],
                                                          sys.exc_info()[1]))


# --- command line -----------------------------------------------------------

def _serve(args):
    log = RequestLog(args.log)
    cfg = Config(Store(args.db), package=args.package, installer=args.installer,
                 public_url=args.public_url, max_body=args.max_body, timeout=args.timeout, log=log)
    if args.package and not os.path.isfile(args.package):
        log.line("warning: package %s does not exist (yet)" % args.package)
    server = Server((args.address, args.port), cfg)
    host, port = server.server_address[:2]
    print("listening on %s:%d" % (host, port), flush=True)
    log.line("serving %s:%d, database %s, package %s, installer %s" % (
        host, port, args.db, args.package or "-", args.installer or "-"))

    def stop(signum, frame):
        threading.Thread(target=server.shutdown, daemon=True).start()

    signal.signal(signal.SIGTERM, stop)
    signal.signal(signal.SIGINT, stop)
    try:
        server.serve_forever(poll_interval=0.1)
    finally:
        server.server_close()
        log.line("stopped")
    return 0


def _add_user(args):
    if not args.login.strip() or len(args.login) > scripts.LOGIN_MAX:
        print("add-user: the login must have 1 to %d characters" % scripts.LOGIN_MAX, file=sys.stderr)
        return 1
    if args.mail and not scripts.valid_mail(args.mail):
        print("add-user: %r is not a valid e-mail address" % args.mail, file=sys.stderr)
        return 1
    store = Store(args.db)
    try:
        uid, oid = store.add_user(
            args.login, dvcrypto.password_digest(args.password.encode("utf-8")),
            owner_id=args.owner, owner_name=None if args.owner is not None else (args.owner_name or args.login),
            name=args.name, surname=args.surname, mail=args.mail, company=args.company,
            telephone=args.telephone, country_code=args.country, code=args.code, lang="EN")
    except Conflict as c:
        print("add-user: the %s is already taken" % c.field, file=sys.stderr)
        return 1
    except LookupError:
        print("add-user: no owner %s" % args.owner, file=sys.stderr)
        return 1
    print("owner_id=%d" % oid)
    print("user_id=%d" % uid)
    return 0


def _show(args):
    store = Store(args.db)
    records = []

    def user_with_computers(user, with_owner=True):
        if with_owner:
            records.append(("owner", store.owner(user["owner_id"])))
        records.append(("user", user))
        for c in store.computers_of(user["id"]):
            records.append(("computer", c))

    if args.login is not None:
        user = store.user_by_login(args.login)
        if user:
            user_with_computers(user)
    elif args.user is not None:
        user = store.user(args.user)
        if user:
            user_with_computers(user)
    elif args.computer is not None:
        c = store.computer(args.computer)
        if c:
            records.append(("computer", c))
    elif args.owner is not None:
        o = store.owner(args.owner)
        if o:
            records.append(("owner", o))
            for u in store.all_rows("users"):
                if u["owner_id"] == o["id"]:
                    user_with_computers(u, with_owner=False)
    else:
        for table, kind in (("owners", "owner"), ("users", "user"), ("computers", "computer")):
            records.extend((kind, r) for r in store.all_rows(table))
    if not records:
        print("show: nothing found", file=sys.stderr)
        return 1
    if args.json:
        print(json.dumps([dict(r, kind=k) for k, r in records], indent=1))
    else:
        for kind, r in records:
            print("[%s %d]" % (kind, r["id"]))
            for key, value in r.items():
                if key != "id":
                    print("  %s = %s" % (key, "" if value is None else value))
    return 0


def parse_args(argv):
    ap = argparse.ArgumentParser(prog="dvserver.py", description="Reference central server of the "
                                 "DIRoverizo installer.")
    ap.add_argument("--db", required=True, help="SQLite database file (created when missing)")
    ap.add_argument("--address", default="127.0.0.1", help="address to listen on (default 127.0.0.1)")
    ap.add_argument("--port", type=int, default=8080, help="port; 0 picks a free one (default 8080)")
    ap.add_argument("--package", help="service package (zip) sent by the component script")
    ap.add_argument("--installer", help="installer file handed out, stamped, by " + DOWNLOAD_PATH)
    ap.add_argument("--public-url", help="URL stamped into downloads (default http://ADDRESS:PORT/)")
    ap.add_argument("--log", help="also append the request log to this file")
    ap.add_argument("--max-body", type=int, default=DEFAULT_MAX_BODY,
                    help="largest request body accepted, in bytes (default 1 MiB)")
    ap.add_argument("--timeout", type=float, default=DEFAULT_TIMEOUT,
                    help="seconds a connection may stay silent (default 30)")
    sub = ap.add_subparsers(dest="command", metavar="COMMAND")

    au = sub.add_parser("add-user", help="create a user (and its owner); prints the ids")
    au.add_argument("--login", required=True)
    au.add_argument("--password", required=True)
    au.add_argument("--owner", type=int, help="existing owner id (default: a new owner)")
    au.add_argument("--owner-name", help="name of the new owner (default: the login)")
    au.add_argument("--mail")
    au.add_argument("--name", default="")
    au.add_argument("--surname", default="")
    au.add_argument("--company", default="")
    au.add_argument("--telephone", default="")
    au.add_argument("--country", type=int, default=0)
    au.add_argument("--code", help="CODE handed out with every login of this user")

    sh = sub.add_parser("show", help="print owners, users and computers")
    which = sh.add_mutually_exclusive_group()
    which.add_argument("--login", help="a user by login, with its owner and computers")
    which.add_argument("--user", type=int, help="a user by id, with its owner and computers")
    which.add_argument("--computer", type=int, help="one computer")
    which.add_argument("--owner", type=int, help="an owner with its users and computers")
    sh.add_argument("--json", action="store_true", help="print JSON instead of text")
    return ap.parse_args(argv)


def main(argv=None):
    args = parse_args(argv)
    try:
        if args.command == "add-user":
            return _add_user(args)
        if args.command == "show":
            return _show(args)
        return _serve(args)
    except (sqlite3.Error, OSError) as e:
        print("dvserver: %s: %s" % (args.db, e), file=sys.stderr)
        return 1


if __name__ == "__main__":
    sys.exit(main())
