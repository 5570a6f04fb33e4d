"""Connections of the reference server: the listening socket, the pool of
workers that serve its connections, and the deadline every request must
meet.

One thread accepts connections (listen backlog at least 128) and watches
them until their first bytes arrive; only then does it put a connection in
a bounded queue, from which a fixed number of worker threads take them. So
a connection that sends nothing never holds a worker. The accepting thread
never waits for a client:

* each connection gets its deadline when it is accepted: the TLS
  handshake, the request line, the headers and the body must all arrive
  before it (``DeadlineReader`` in the worker), however long it waited
  and however the client spreads its bytes; one still silent at its
  deadline gets 408 (over TLS it is just closed);
* a client address may hold at most ``per_address`` open connections
  (watched, queued, served or downloading); beyond that a connection gets
  503 at once (over TLS it is closed);
* at most ``queue_size`` silent connections are watched: a new one closes
  the oldest of them that has still sent nothing, preferring an address
  with several silent connections over one with a single one (among the
  oldest ``EVICT_LOOK``), so that a flood from many addresses pushes out
  its own connections before a lone client's;
* a connection with bytes that finds every worker busy and the queue full
  gets 503 at once.

The request itself is served by the handler class given to ``Server``
(dvserver.Handler), built as ``handler(connection, client_address, server,
deadline)``; it owns the connection until it returns, then the worker
closes it, unless the handler handed it to the server's ``Sender``
(``handed_off`` true), which closes it when the transfer ends.
"""

import collections
import io
import ipaddress
import itertools
import queue
import selectors
import socket
import socketserver
import ssl
import sys
import threading
import time

import transfers

DEFAULT_DEADLINE = 10.0     # seconds for the TLS handshake, the headers and the body
DEFAULT_WORKERS = 32
DEFAULT_QUEUE = 256
DEFAULT_BACKLOG = 128
DEFAULT_PER_ADDRESS = 64    # open connections of one client address
EVICT_LOOK = 32             # silent connections looked at for the one to close


class RequestDeadline(Exception):
    """The request did not arrive whole within the request deadline."""


class DeadlineReader(io.RawIOBase):
    """The reading side of a connection that gives up at a fixed moment:
    every read waits at most until ``deadline`` (time.monotonic), so a
    client trickling bytes cannot stretch a request beyond it."""

    def __init__(self, sock, deadline):
        super().__init__()
        self.sock = sock
        self.deadline = deadline

    def readable(self):
        return True

    def readinto(self, b):
        left = self.deadline - time.monotonic()
        if left <= 0:
            raise RequestDeadline()
        self.sock.settimeout(left)
        try:
            return self.sock.recv_into(b)
        except socket.timeout:
            raise RequestDeadline() from None


class SocketWriter(io.BufferedIOBase):
    """The writing side of a connection, unbuffered: each write is sent whole
    (with the socket's wait for the whole of it)."""

    def __init__(self, sock):
        super().__init__()
        self.sock = sock

    def writable(self):
        return True

    def write(self, b):
        self.sock.sendall(b)
        with memoryview(b) as view:
            return view.nbytes


def printable(text, limit=160):
    """A text fit for one log line: control characters escaped, cut short."""
    text = "".join(c if 0x20 <= ord(c) < 0x7F else "\\x%02x" % (ord(c) & 0xFF) for c in str(text))
    return text if len(text) <= limit else text[:limit - 3] + "..."


class Accepted:
    """One accepted connection: its socket, the client's address, when it
    was accepted and the deadline for its whole request."""

    __slots__ = ("sock", "client_address", "accepted", "deadline")

    def __init__(self, sock, client_address, accepted, deadline):
        self.sock = sock
        self.client_address = client_address
        self.accepted = accepted
        self.deadline = deadline


class Server(socketserver.TCPServer):
    """The listening socket, served by one accepting thread that watches
    silent connections and hands those with bytes to a fixed pool of
    workers through a bounded queue."""

    allow_reuse_address = True

    def __init__(self, address, cfg, handler, workers=DEFAULT_WORKERS, queue_size=DEFAULT_QUEUE,
                 backlog=DEFAULT_BACKLOG, per_address=DEFAULT_PER_ADDRESS, sender=None):
        """``cfg`` gives ``deadline`` (seconds), ``tls`` (an SSLContext or
        None) and ``log`` (with a ``line(text)`` method). ``sender`` (a
        transfers.Sender; None: one with its defaults) sends the files that
        handlers hand off."""
        self.cfg = cfg
        self.handler = handler
        self.sender = sender if sender is not None else transfers.Sender(cfg.log)
        self.queue_size = queue_size
        self.per_address = per_address
        self.request_queue_size = max(backlog, 128)
        if ":" in address[0]:
            self.address_family = socket.AF_INET6
        super().__init__(address, None)
        self.socket.setblocking(False)
        self.jobs = queue.Queue(maxsize=queue_size)
        self.open_lock = threading.Lock()
        self.open_count = {}          # client address -> open connections
        self.silent = collections.OrderedDict()   # fd -> Accepted, oldest first
        self.silent_count = {}                    # client address -> silent connections
        self.selector = selectors.DefaultSelector()
        self.selector.register(self.socket, selectors.EVENT_READ, None)
        self._stop = threading.Event()
        self._stopped = threading.Event()
        self._stopped.set()
        self.workers = [threading.Thread(target=self._work, name="worker-%d" % i, daemon=True)
                        for i in range(workers)]
        for t in self.workers:
            t.start()

    # --- the accepting thread ----------------------------------------------

    def serve_forever(self, poll_interval=0.5):
        self._stopped.clear()
        try:
            while not self._stop.is_set():
                wait = poll_interval
                if self.silent:
                    first = next(iter(self.silent.values()))
                    wait = max(0.0, min(wait, first.deadline - time.monotonic()))
                try:
                    for key, _ in self.selector.select(wait):
                        if key.data is None:
                            self._accept_some()
                        elif key.fd in self.silent:
                            self._to_worker(self._unwatch(key.fd))
                    self._expire(time.monotonic())
                except Exception as e:   # never let one connection stop the accepting
                    self.cfg.log.line("accepting thread: %r" % e)
                    time.sleep(0.01)
        finally:
            self._stopped.set()

    def shutdown(self):
        self._stop.set()
        self._stopped.wait()

    def _accept_some(self, most=256):
        for _ in range(most):
            try:
                sock, client_address = self.socket.accept()
            except (BlockingIOError, InterruptedError):
                return
            except OSError as e:    # out of file descriptors, or the like: try again later
                self.cfg.log.line("accepting a connection failed: %s" % printable(e, 100))
                return
            now = time.monotonic()
            conn = Accepted(sock, client_address, now, now + self.cfg.deadline)
            host = client_address[0]
            with self.open_lock:
                count = self.open_count.get(host, 0)
                if count < self.per_address:
                    self.open_count[host] = count + 1
                    count = None
            if count is not None:
                self._refuse(sock, client_address, 503,
                             "over %d open connections from this address" % self.per_address)
                continue
            sock.setblocking(False)
            if self._has_bytes(sock) is not False:
                self._to_worker(conn)     # its request is here already (or it is gone)
                continue
            if len(self.silent) >= self.queue_size:
                self._make_room(now)
            self.silent[sock.fileno()] = conn
            self.silent_count[host] = self.silent_count.get(host, 0) + 1
            self.selector.register(sock, selectors.EVENT_READ, conn)

    def _unwatch(self, fd):
        conn = self.silent.pop(fd)
        self.selector.unregister(conn.sock)
        host = conn.client_address[0]
        left = self.silent_count[host] - 1
        if left:
            self.silent_count[host] = left
        else:
            del self.silent_count[host]
        return conn

    @staticmethod
    def _has_bytes(sock):
        """Of a non-blocking socket: True when bytes have arrived, False when
        none have, None when the client has gone."""
        try:
            return True if sock.recv(1, socket.MSG_PEEK) else None
        except (BlockingIOError, InterruptedError):
            return False
        except OSError:
            return None

    def _make_room(self, now):
        """Close one silent connection: among the oldest EVICT_LOOK, the
        first of an address with several, else the oldest. Ones whose bytes
        have arrived meanwhile go to the workers instead (and make room)."""
        victim = None
        for fd, conn in list(itertools.islice(self.silent.items(), EVICT_LOOK)):
            sent = self._has_bytes(conn.sock)
            if sent:
                self._to_worker(self._unwatch(fd))
                return
            if sent is None or self.silent_count[conn.client_address[0]] > 1:
                victim = fd     # gone already, or one of several from its address
                break
            if victim is None:
                victim = fd
        oldest = self._unwatch(victim if victim is not None else next(iter(self.silent)))
        self.cfg.log.line("%s:%s - - - closed: silent for %.1fs while %d silent connections wait"
                          % (oldest.client_address[0], oldest.client_address[1],
                             now - oldest.accepted, self.queue_size))
        self.close_connection(oldest.sock, None, oldest.client_address)

    def _expire(self, now):
        """Silent connections at their deadline: 408 and closed."""
        while self.silent:
            fd, first = next(iter(self.silent.items()))
            if first.deadline > now:
                return
            self._unwatch(fd)
            if self.cfg.tls is not None:
                self.cfg.log.line("%s:%s - - - TLS handshake failed: not complete within %gs"
                                  % (first.client_address[0], first.client_address[1],
                                     self.cfg.deadline))
                self.close_connection(first.sock, None, first.client_address)
            else:
                self._refuse(first.sock, first.client_address, 408,
                             "request not complete within %gs" % self.cfg.deadline, counted=True)

    def _to_worker(self, conn):
        conn.sock.setblocking(True)
        try:
            self.jobs.put_nowait(conn)
        except queue.Full:
            self._refuse(conn.sock, conn.client_address, 503,
                         "every worker busy and the queue full", counted=True)

    REASONS = {408: "Request Timeout", 503: "Service Unavailable"}

    def _refuse(self, sock, client_address, status, why, counted=False):
        """A short answer, never waited for (none over TLS), logged, and the
        connection closed."""
        try:
            if self.cfg.tls is None:
                sock.setblocking(False)
                body = b"Request timeout\n" if status == 408 else b""
                sock.send(b"HTTP/1.0 %d %s\r\n%sContent-Length: %d\r\nConnection: close\r\n\r\n%s"
                          % (status, self.REASONS[status].encode(),
                             b"Retry-After: 1\r\n" if status == 503 else b"", len(body), body))
        except OSError:
            pass
        self.cfg.log.line("%s:%s - - %d %s" % (client_address[0], client_address[1], status, why))
        if counted:
            self.close_connection(sock, None, client_address)
        else:
            self.shutdown_request(sock)

    # --- workers -------------------------------------------------------------

    def _work(self):
        while True:
            job = self.jobs.get()
            if job is None:
                return
            request, client_address = job.sock, job.client_address
            conn = request
            handed_off = False
            try:
                if self.cfg.tls is not None:
                    conn = self._handshake(request, client_address, job.deadline)
                if conn is not None:
                    h = self.handler(conn, client_address, self, job.deadline)
                    handed_off = getattr(h, "handed_off", False)
            except Exception:
                self.handle_error(request, client_address)
            finally:
                if not handed_off:
                    self.close_connection(request, conn, client_address)

    def close_connection(self, request, conn, client_address):
        """Close a connection counted against its client's address and
        uncount it: ``request`` the plain socket (None when only its TLS
        side is left), ``conn`` its TLS side (or None, or ``request``).
        Uncounted first: the client may connect again as soon as it sees
        the end of this one."""
        host = client_address[0]
        with self.open_lock:
            left = self.open_count.get(host, 0) - 1
            if left > 0:
                self.open_count[host] = left
            else:
                self.open_count.pop(host, None)
        if conn is not None and conn is not request:
            self._close_tls(conn)
        if request is not None:
            self.shutdown_request(request)

    @staticmethod
    def _close_tls(conn):
        """Send TLS's close_notify, without waiting for the client's, and close."""
        try:
            conn.setblocking(False)
            conn.unwrap()
        except (OSError, ValueError):
            pass
        try:
            conn.close()
        except OSError:
            pass

    def _handshake(self, request, client_address, deadline):
        """The TLS side of a connection, its handshake done before the
        deadline; None (logged) when it fails."""
        try:
            conn = self.cfg.tls.wrap_socket(request, server_side=True,
                                            do_handshake_on_connect=False)
        except (OSError, ValueError) as e:
            self.cfg.log.line("%s:%s - - - TLS refused: %s" % (client_address[0], client_address[1],
                                                                printable(e, 100)))
            return None
        try:
            left = deadline - time.monotonic()
            if left <= 0:
                raise socket.timeout()
            conn.settimeout(left)
            conn.do_handshake()
            return conn
        except (OSError, ValueError) as e:
            why = ("not complete within %gs" % self.cfg.deadline if isinstance(e, socket.timeout)
                   else printable(getattr(e, "reason", None) or e, 100))
            self.cfg.log.line("%s:%s - - - TLS handshake failed: %s"
                              % (client_address[0], client_address[1], why))
            conn.close()
            return None

    def server_close(self):
        self.selector.close()
        super().server_close()
        for _ in self.workers:
            try:
                self.jobs.put_nowait(None)
            except queue.Full:
                break

    def handle_error(self, request, client_address):
        self.cfg.log.line("%s:%s connection error: %r" % (client_address[0], client_address[1],
                                                          sys.exc_info()[1]))


def is_loopback(address):
    """True when every address that ``address`` names is a loopback one."""
    try:
        return ipaddress.ip_address(address).is_loopback
    except ValueError:
        pass
    try:
        infos = socket.getaddrinfo(address, None)
    except OSError:
        return False
    return bool(infos) and all(ipaddress.ip_address(i[4][0].split("%")[0]).is_loopback
                               for i in infos)


def tls_context(cert, key):
    """A server context for TLS 1.2 or later with the given certificate
    chain and key files."""
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    ctx.minimum_version = ssl.TLSVersion.TLSv1_2
    ctx.load_cert_chain(cert, key)
    return ctx
