#!/usr/bin/python3
"""Reference central server of the DIRoverizo installer.

Serves, over HTTP/1.0 (one answer per connection, then close), or over TLS
with --tls-cert and --tls-key:
  POST /main/interfaces/login.asp, CheckMail.asp, alta.asp, machine.asp
       the account scripts (scripts.py)
  GET  /main/components/linux/default.asp?mod=service&ac=44047&type=..&check=..&host=..
       the service package (the zip named by --package)
  GET  /main/execute.asp?<hex>
       the removal notice: marks the computer removed
  GET  /download/setup[?own=<owner id>]
       the installer (--installer) stamped with this server's URL, the owner
       and the package's SHA-256

Connections are accepted by one thread, which reads each request whole
(over TLS after the handshake, which it makes too) and then hands it to a
fixed pool of workers through a bounded queue (full queue: 503); one
client address holds at most --per-address connections.
From the accept on, the TLS handshake, the request line, the headers and
the body must all arrive within the request deadline (--request-deadline);
a client over it gets 408 and is dropped. Files are sent by one sender
thread (transfers.py), not by the workers, with a minimum rate and a limit
for the whole transfer.

Commands (see docs/SERVER.md):
  dvserver.py --db PATH [--address A] [--port P] [--package ZIP] [--installer FILE] ...
  dvserver.py --db PATH add-user --login L [--password-file FILE] [--owner ID] ...
        (the password from FILE, or from standard input)
  dvserver.py --db PATH show [--login L | --user ID | --computer ID | --owner ID] [--json]

One log line per request: time, client, method, path, status, outcome.
"""

import argparse
import io
import json
import os
import re
import resource
import signal
import socket
import sqlite3
import ssl
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler
from urllib.parse import parse_qsl, urlsplit

import dvcrypto
import scripts
from connections import (DEFAULT_BACKLOG, DEFAULT_DEADLINE, DEFAULT_INCOMPLETE,
                         DEFAULT_PER_ADDRESS, DEFAULT_QUEUE,
                         DEFAULT_WORKERS, DeadlineReader, RequestDeadline, Server, SocketWriter,
                         is_loopback, printable, tls_context)
import guards
import stamp
import transfers
from store import ID_MAX, Conflict, Store

ACCOUNT_PATHS = {
    "/main/interfaces/login.asp": "login",
    "/main/interfaces/CheckMail.asp": "CheckMail",
    "/main/interfaces/alta.asp": "alta",
    "/main/interfaces/machine.asp": "machine",
}
PACKAGE_PATH = "/main/components/linux/default.asp"
REMOVAL_PATH = "/main/execute.asp"
DOWNLOAD_PATH = "/download/setup"

MSG_TOO_SLOW = "The request did not arrive in time. Please try again."
MSG_BAD_NOTICE = "The removal notice could not be read."
MSG_UNKNOWN_COMPUTER = "The computer is unknown to the server."

COMPONENT_CODE = "44047"
PACKAGE_TYPE = b"PLUGIN"

DEFAULT_MAX_BODY = 1 << 20
DEFAULT_TIMEOUT = 30.0
LINGER_SECONDS = 2.0
LINGER_BYTES = 16 << 20
ID_TEXT = r"[0-9]{1,19}"    # identifiers: 1 .. 2**63-1 as decimal text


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
                 max_body=DEFAULT_MAX_BODY, timeout=DEFAULT_TIMEOUT, log=None,
                 deadline=DEFAULT_DEADLINE, grants=None, tls=None, throttle=None):
        self.store = store
        self.package = package
        self.installer = installer
        self.public_url = public_url
        self.max_body = max_body
        self.timeout = timeout
        self.deadline = deadline
        self.grants = grants if grants is not None else guards.Grants()
        self.throttle = throttle if throttle is not None else guards.LoginThrottle()
        self.tls = tls            # an ssl.SSLContext, or None for plain HTTP
        self.log = log or RequestLog()
        self._digest = (None, None)
        self._digest_lock = threading.Lock()

    def package_sha256(self):
        """SHA-256 of the package file as served now (None without a
        readable package); computed again only when the file changes."""
        if not self.package:
            return None
        try:
            st = os.stat(self.package)
        except OSError:
            return None
        key = (st.st_size, st.st_mtime_ns, st.st_ino)
        with self._digest_lock:
            if self._digest[0] == key:
                return self._digest[1]
        try:
            digest = stamp.file_sha256(self.package)
            st = os.stat(self.package)
        except OSError:
            return None
        if (st.st_size, st.st_mtime_ns, st.st_ino) == key:  # not changed while read
            with self._digest_lock:
                self._digest = (key, digest)
        return digest


def split_target(target):
    """Path and query of a request target, absolute ("http://host/p?q") or not."""
    if re.match(r"^[A-Za-z][A-Za-z0-9+.-]*://", target):
        parts = urlsplit(target)
        return parts.path or "/", parts.query
    path, _, query = target.partition("?")
    return path, query


def content_length(headers, max_body):
    """The body length that ``headers`` announce: (length, None), or (0,
    (status, why)) when the body is refused unread."""
    length = headers.get("Content-Length")
    if length is None:
        return 0, (411, "length required")
    if not re.fullmatch(r"\s*[0-9]{1,19}\s*", length):
        return 0, (400, "bad Content-Length")
    if int(length) > max_body:
        return 0, (413, "body of %s bytes over the limit of %d" % (length.strip(), max_body))
    return int(length), None


class Handler(BaseHTTPRequestHandler):
    """One connection: read one request within the deadline, answer, close.
    Built by a worker with the moment the request must be complete by."""

    protocol_version = "HTTP/1.0"
    default_request_version = "HTTP/1.0"  # error answers to garbage carry a status line too
    server_version = "DIRoverizoCentral/1.0"

    def __init__(self, request, client_address, server, deadline, received=b""):
        self.deadline = deadline
        self.received = received
        super().__init__(request, client_address, server)

    @staticmethod
    def body_length(cfg, command, target, headers):
        """The body bytes a request with this method, target and headers
        will have read (0 when none): the server reads them before a
        worker takes the request."""
        if command != "POST" or split_target(target)[0] not in ACCOUNT_PATHS:
            return 0
        length, refused = content_length(headers, cfg.max_body)
        return 0 if refused else length

    def version_string(self):
        return self.server_version

    def setup(self):
        self.cfg = self.server.cfg
        self.handed_off = False    # True once the sender owns the connection
        self._outcome = None
        self._linger = False
        self.request_version = self.default_request_version
        self.command = None
        self.connection = self.request
        self.rfile = io.BufferedReader(DeadlineReader(self.connection, self.deadline,
                                                      self.received), 65536)
        self.wfile = SocketWriter(self.connection)

    def handle_one_request(self):
        try:
            super().handle_one_request()
        except RequestDeadline:
            self._too_slow()

    def _too_slow(self):
        """408 to a client whose request did not arrive within the deadline."""
        self.close_connection = True
        try:
            self.connection.settimeout(min(self.cfg.timeout, 2.0))
            script = ACCOUNT_PATHS.get(split_target(self.path)[0]) if getattr(
                self, "path", None) else None
            body = (scripts.encrypt_answer([("MSG", MSG_TOO_SLOW)]) if script
                    else "Request timeout\n")
            self.respond(408, body, outcome="request not complete within %gs" % self.cfg.deadline)
        except OSError:
            self._outcome = "request not complete within %gs; the answer could not be sent" % (
                self.cfg.deadline)
            self.log_request(408)

    # --- logging: exactly one line per request -----------------------------

    def log_request(self, code="-", size="-"):
        path = getattr(self, "path", None)
        if path is None:
            shown = printable(getattr(self, "raw_requestline", b"")[:80].decode("latin-1").strip())
        else:
            shown = printable(split_target(path)[0])
        self.cfg.log.line("%s:%s %s %s %s %s" % (
            self.client_address[0], self.client_address[1], printable(self.command or "-", 16),
            shown or "-", code if isinstance(code, int) else getattr(code, "value", code),
            printable(self._outcome or "-", 300)))

    def log_error(self, fmt, *args):
        self._outcome = fmt % args

    def log_message(self, fmt, *args):
        pass

    # --- answers -----------------------------------------------------------

    def _start_answer(self, status, ctype, length, outcome, headers):
        self._outcome = outcome
        self.close_connection = True
        # Writing gets its own wait: --timeout for each piece the client takes.
        self.connection.settimeout(self.cfg.timeout)
        self.send_response(status)
        self.send_header("Content-Type", ctype)
        self.send_header("Content-Length", str(length))
        self.send_header("Connection", "close")
        for name, value in headers:
            self.send_header(name, value)
        self.end_headers()

    def respond(self, status, body, ctype="text/plain; charset=utf-8", outcome=None, headers=()):
        if isinstance(body, str):
            body = body.encode("utf-8")
        self._start_answer(status, ctype, len(body), outcome, headers)
        if self.command != "HEAD":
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
        except (OSError, ValueError):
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
        except RequestDeadline:
            self._too_slow()
        except (ConnectionError, socket.timeout, ssl.SSLError) as e:
            self.close_connection = True
            self._outcome = "connection lost%s" % (
                "" if self._outcome is None else " after: " + self._outcome)
            if isinstance(e, ssl.SSLError):
                self._outcome += " (%s)" % printable(e.reason or e, 60)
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
        n, refuse = content_length(self.headers, self.cfg.max_body)
        if refuse:
            self._linger = refuse[0] == 413
            self.respond(refuse[0], scripts.encrypt_answer([("MSG", "The request was refused (%s)."
                                                                      % refuse[1])]),
                         outcome="MSG: " + refuse[1])
            return None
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
        ctx = scripts.Context(self.cfg.store, self.client_address[0], self.cfg.grants,
                              self.cfg.throttle)
        status, answer, outcome = scripts.handle_account(ctx, script, query, body)
        self.respond(status, answer, outcome=outcome)

    def _send_file(self, f, ctype, outcome, headers, pos=None, block=None):
        """Answer 200 with the open file ``f``, which this takes over: the
        headers now, the body by the server's sender, in pieces (with
        ``pos`` the parameter block there replaced by ``block`` on the way).
        Every sender slot taken: 503, and ``f`` is closed."""
        sender = self.server.sender
        if not sender.room():
            f.close()
            self.respond(503, "Busy, please try again\n", outcome="every transfer slot taken",
                         headers=[("Retry-After", "5")])
            return
        size = os.fstat(f.fileno()).st_size
        try:
            self._start_answer(200, ctype, size, outcome, headers)
        except BaseException:
            f.close()
            raise
        if pos is None:
            f.seek(0)
            pieces = iter(lambda: f.read(transfers.PIECE), b"")
        else:
            pieces = stamp.stamped_pieces(f, pos, block, transfers.PIECE)
        conn, addr, server = self.connection, self.client_address, self.server
        tls = isinstance(conn, ssl.SSLSocket)

        def close():
            try:
                server.close_connection(None if tls else conn, conn if tls else None, addr)
            finally:
                f.close()

        label = "%s:%s %s %s" % (addr[0], addr[1], self.command,
                                 printable(split_target(self.path)[0]))
        if sender.submit(transfers.Transfer(conn, pieces, size, close, label)):
            self.handed_off = True
        else:   # the slots filled up meanwhile: the headers are out, cut it short
            self.close_connection = True
            f.close()
            self.cfg.log.line("%s transfer cut after 0 of %d bytes: every transfer slot taken"
                              % (label, size))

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
            f = open(self.cfg.package, "rb")
            size = os.fstat(f.fileno()).st_size
        except OSError as e:
            self.respond(500, "Package not available\n", outcome="%s package unreadable: %s"
                         % (tag, e.strerror))
            return
        self._send_file(f, "application/zip", "%s package sent, %d bytes" % (tag, size),
                        [("Content-Disposition", 'attachment; filename="ZEZiduzude.zip"')])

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
        if fields.get("c") != "1" or not re.fullmatch(ID_TEXT, key) or int(key) > ID_MAX:
            self.respond(400, scripts.encrypt_answer([("MSG", MSG_BAD_NOTICE)]),
                         outcome="MSG: unreadable removal notice")
            return
        result = self.cfg.store.remove_computer(int(key))
        if result is None:
            self.respond(404, scripts.encrypt_answer([("MSG", MSG_UNKNOWN_COMPUTER)]),
                         outcome="MSG: unknown computer %s" % key)
        elif result == "already":
            self.respond(200, "OK\n", outcome="computer %s was already removed" % key)
        else:
            self.respond(200, "OK\n", outcome="computer %s removed" % key)

    def _server_url(self):
        """The URL stamped into downloads: --public-url, else the listening
        (loopback) address. The request's Host header is never used."""
        if self.cfg.public_url:
            return self.cfg.public_url
        host, port = self.server.server_address[:2]
        if ":" in host:
            host = "[%s]" % host
        return "%s://%s:%d/" % ("https" if self.cfg.tls else "http", host, port)

    def _download(self, query):
        q = dict(parse_qsl(query, keep_blank_values=True))
        own = q.get("own", "")
        if own and (not re.fullmatch(ID_TEXT, own) or int(own) > ID_MAX):
            self.respond(400, "The owner must be a number\n", outcome="bad owner %s" % printable(own, 40))
            return
        if own and own != "0" and self.cfg.store.owner(int(own)) is None:
            self.respond(404, "Unknown owner\n", outcome="unknown owner %s" % own)
            return
        if not self.cfg.installer:
            self.respond(404, "No installer configured\n", outcome="no installer configured")
            return
        url = self._server_url()
        digest = self.cfg.package_sha256()
        try:
            f = open(self.cfg.installer, "rb")
        except OSError as e:
            self.respond(500, "Installer not available\n", outcome="installer unreadable: %s" % e.strerror)
            return
        try:
            block = stamp.stamped_block(stamp.param_text(url, own, digest))
            pos = stamp.locate(f)
        except OSError as e:
            f.close()
            self.respond(500, "Installer not available\n",
                         outcome="installer unreadable: %s" % e.strerror)
            return
        except stamp.StampError as e:
            f.close()
            self.respond(500, "Installer cannot be stamped\n", outcome="stamp refused: %s" % e)
            return
        name = os.path.basename(self.cfg.installer)
        self._send_file(f, "application/octet-stream",
                        "installer sent for owner %s, url %s, package sha256 %s"
                        % (own or "-", printable(url), digest or "-"),
                        [("Content-Disposition", 'attachment; filename="%s"' % name),
                         ("Cache-Control", "no-store")],
                        pos=pos, block=block)


# --- command line -----------------------------------------------------------

def _serve(args):
    if args.installer and not args.public_url and not is_loopback(args.address):
        print("dvserver: listening on %s, off loopback, the stamped download needs --public-url "
              "(the URL that customers' installers will use); the request's Host header is "
              "never used" % args.address, file=sys.stderr)
        return 2
    if bool(args.tls_cert) != bool(args.tls_key):
        print("dvserver: --tls-cert and --tls-key go together", file=sys.stderr)
        return 2
    tls = None
    if args.tls_cert:
        try:
            tls = tls_context(args.tls_cert, args.tls_key)
        except (OSError, ssl.SSLError) as e:
            print("dvserver: cannot use the certificate %s with the key %s: %s"
                  % (args.tls_cert, args.tls_key, e), file=sys.stderr)
            return 2
    log = RequestLog(args.log)
    throttle = guards.LoginThrottle(args.login_failures, args.address_failures, args.lock_cap,
                                    args.account_ceiling)
    cfg = Config(Store(args.db), package=args.package, installer=args.installer,
                 public_url=args.public_url, max_body=args.max_body, timeout=args.timeout, log=log,
                 deadline=args.request_deadline, grants=guards.Grants(args.auth_window), tls=tls,
                 throttle=throttle)
    if args.package and not os.path.isfile(args.package):
        log.line("warning: package %s does not exist (yet)" % args.package)
    files = raise_file_limit(log)
    sender = transfers.Sender(log, min_rate=args.min_rate, rate_window=args.rate_window,
                              limit=args.transfer_limit, most=args.transfers)
    server = Server((args.address, args.port), cfg, Handler, workers=args.workers,
                    queue_size=args.queue, backlog=args.backlog, per_address=args.per_address,
                    sender=sender, incomplete=args.incomplete)
    host, port = server.server_address[:2]
    print("listening on %s:%d" % (host, port), flush=True)
    log.line("serving %s %s:%d, database %s, package %s, installer %s, %d workers, queue %d, "
             "%d incomplete requests, %d connections per address, request deadline %gs, "
             "credential window %gs, transfers at least %d bytes/s over %gs and at most %gs, "
             "%d open files" % (
                 "https" if tls else "http", host, port, args.db, args.package or "-",
                 args.installer or "-", args.workers, args.queue, args.incomplete,
                 args.per_address, args.request_deadline, args.auth_window, args.min_rate,
                 args.rate_window, args.transfer_limit, files))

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


def raise_file_limit(log):
    """Raise the soft limit of open files to the hard one (silent
    connections each hold one); returns the limit in force."""
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    if hard != resource.RLIM_INFINITY and soft < hard:
        try:
            resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
            soft = hard
        except (ValueError, OSError) as e:
            log.line("warning: the open-file limit stays %d: %s" % (soft, e))
    return soft


def read_password(source):
    """The password from the file ``source`` ("-" or None: standard input):
    its first line without the line end. None when it cannot be read."""
    try:
        if source in (None, "-"):
            line = sys.stdin.readline()
        else:
            with open(source, encoding="utf-8") as f:
                line = f.readline()
    except (OSError, UnicodeDecodeError):
        return None
    return line.rstrip("\r\n")


def _add_user(args):
    if args.password is not None:
        print("add-user: --password is refused (the process list would show it); give the "
              "password on standard input or with --password-file FILE", file=sys.stderr)
        return 2
    password = read_password(args.password_file)
    if not password:
        print("add-user: no password read from %s" % (
            "standard input" if args.password_file in (None, "-") else args.password_file),
            file=sys.stderr)
        return 1
    if not args.login.strip() or len(args.login) > scripts.LOGIN_MAX:
        print("add-user: the login must have 1 to %d characters" % scripts.LOGIN_MAX, file=sys.stderr)
        return 1
    if args.mail and not scripts.valid_mail(args.mail):
        print("add-user: %r is not a valid e-mail address" % args.mail, file=sys.stderr)
        return 1
    store = Store(args.db)
    try:
        uid, oid = store.add_user(
            args.login, dvcrypto.password_digest(password.encode("utf-8")),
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
    ap.add_argument("--public-url", help="URL stamped into downloads (default http(s)://ADDRESS:PORT/;"
                    " required with --installer when ADDRESS is not a loopback address)")
    ap.add_argument("--log", help="also append the request log to this file")
    ap.add_argument("--max-body", type=int, default=DEFAULT_MAX_BODY,
                    help="largest request body accepted, in bytes (default 1 MiB)")
    ap.add_argument("--timeout", type=float, default=DEFAULT_TIMEOUT,
                    help="seconds the client may take for each write of a short answer or of "
                    "a file's headers (default 30)")
    ap.add_argument("--request-deadline", type=float, default=DEFAULT_DEADLINE,
                    help="seconds for the TLS handshake, the headers and the body together "
                    "(default %g)" % DEFAULT_DEADLINE)
    ap.add_argument("--workers", type=int, default=DEFAULT_WORKERS,
                    help="connections served at once (default %d)" % DEFAULT_WORKERS)
    ap.add_argument("--queue", type=int, default=DEFAULT_QUEUE,
                    help="connections waiting for a worker before 503, and silent connections "
                    "kept before the oldest is closed (default %d)" % DEFAULT_QUEUE)
    ap.add_argument("--incomplete", type=int, default=DEFAULT_INCOMPLETE,
                    help="connections that sent part of their request, kept while the rest "
                    "comes; beyond it the oldest is closed (default %d)" % DEFAULT_INCOMPLETE)
    ap.add_argument("--per-address", type=int, default=DEFAULT_PER_ADDRESS,
                    help="open connections of one client address; more get 503 (default %d)"
                    % DEFAULT_PER_ADDRESS)
    ap.add_argument("--min-rate", type=int, default=transfers.DEFAULT_MIN_RATE,
                    help="bytes per second a file transfer must keep (default %d)"
                    % transfers.DEFAULT_MIN_RATE)
    ap.add_argument("--rate-window", type=float, default=transfers.DEFAULT_RATE_WINDOW,
                    help="seconds over which --min-rate is measured (default %g)"
                    % transfers.DEFAULT_RATE_WINDOW)
    ap.add_argument("--transfer-limit", type=float, default=transfers.DEFAULT_LIMIT,
                    help="seconds for a whole file transfer (default %g)" % transfers.DEFAULT_LIMIT)
    ap.add_argument("--transfers", type=int, default=transfers.DEFAULT_TRANSFERS,
                    help="file transfers at once; more get 503 (default %d)"
                    % transfers.DEFAULT_TRANSFERS)
    ap.add_argument("--login-failures", type=int, default=guards.DEFAULT_ACCOUNT_FAILURES,
                    help="failed logins of one account from one address before it is locked "
                    "for that address (default %d)" % guards.DEFAULT_ACCOUNT_FAILURES)
    ap.add_argument("--address-failures", type=int, default=guards.DEFAULT_ADDRESS_FAILURES,
                    help="failed logins from one address before it is locked (default %d)"
                    % guards.DEFAULT_ADDRESS_FAILURES)
    ap.add_argument("--account-ceiling", type=int, default=guards.DEFAULT_ACCOUNT_CEILING,
                    help="failed logins of one account per %gs from all addresses beyond which "
                    "the addresses that failed on it are refused for it (default %d)"
                    % (guards.ACCOUNT_WINDOW, guards.DEFAULT_ACCOUNT_CEILING))
    ap.add_argument("--lock-cap", type=float, default=guards.DEFAULT_LOCK_CAP,
                    help="longest lock after failed logins, seconds (default %g)"
                    % guards.DEFAULT_LOCK_CAP)
    ap.add_argument("--backlog", type=int, default=DEFAULT_BACKLOG,
                    help="listen backlog, at least 128 (default %d)" % DEFAULT_BACKLOG)
    ap.add_argument("--auth-window", type=float, default=guards.DEFAULT_WINDOW,
                    help="seconds after a login or a new account during which machine.asp is "
                    "accepted for that user from the same address, once per login (default %d)"
                    % guards.DEFAULT_WINDOW)
    ap.add_argument("--tls-cert", help="certificate chain (PEM): speak TLS instead of plain HTTP")
    ap.add_argument("--tls-key", help="private key (PEM) of --tls-cert")
    sub = ap.add_subparsers(dest="command", metavar="COMMAND")

    au = sub.add_parser("add-user", help="create a user (and its owner); prints the ids")
    au.add_argument("--login", required=True)
    au.add_argument("--password-file", help="file whose first line is the password; - or "
                    "absent: standard input")
    au.add_argument("--password", help=argparse.SUPPRESS)  # refused: see _add_user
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
    if args.command is None:
        for name in ("workers", "queue", "per_address", "transfers", "account_ceiling",
                     "incomplete"):
            if getattr(args, name) < 1:
                print("dvserver: --%s must be at least 1" % name.replace("_", "-"), file=sys.stderr)
                return 2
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
