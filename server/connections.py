"""Connections of the reference server: the listening socket, the pool of
workers that serve its connections, and the deadline every request must
meet.

One thread accepts connections (listen backlog at least 128) and reads
each request itself, without blocking (over TLS after making the
handshake, also without blocking): the request line, the headers and the
body the handler will read (``handler.body_length``), up to the limits.
Only a complete request goes to a bounded queue, from which a fixed number
of worker threads take them, with the bytes read so far. So a client that
sends its handshake or its request slowly, or part of it and then
nothing, never holds a worker. The accepting thread never waits for a
client:

* each connection gets its deadline when it is accepted: the TLS
  handshake, the request line, the headers and the body must all arrive
  before it (in the accepting thread, or ``DeadlineReader`` in the
  worker), however long it waited and however the client spreads its
  bytes; one still silent at its deadline gets 408 (over TLS one whose
  handshake is not done is just closed), one with part of its request
  (over TLS: any after its handshake) goes to a worker, whose handler
  answers 408 at once;
* a client address may hold at most ``per_address`` open connections
  (waiting, queued, served or downloading); beyond that a connection gets
  503 at once (over TLS it is closed);
* at most ``queue_size`` silent connections and ``incomplete``
  connections with part of their request wait: a new one closes the
  oldest of its kind, preferring an address with several such connections
  over one with a single one (among the oldest ``EVICT_LOOK``), so that a
  flood from many addresses pushes out its own connections before a lone
  client's;
* the bytes held for unfinished requests are bounded (``FRONT_BYTES``):
  beyond it, and for a header larger than ``HEADER_BYTES``, a connection
  goes to a worker with what it sent so far, and the worker reads the rest
  within the deadline (a client must send that much to get there);
* a complete request that finds every worker busy and the queue full gets
  503 at once.

The request itself is served by the handler class given to ``Server``
(dvserver.Handler), built as ``handler(connection, client_address, server,
deadline, received)`` (``received``: the bytes of the request read
already); it owns the connection until it returns, then the worker closes
it, unless the handler handed it to the server's ``Sender``
(``handed_off`` true), which closes it when the transfer ends.
"""

import collections
import heapq
import http.client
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
DEFAULT_INCOMPLETE = 1024   # connections with part of their request, kept at once
EVICT_LOOK = 32             # waiting connections looked at for the one to close
HEADER_BYTES = 128 << 10    # request line and headers read before a worker takes over
FRONT_BYTES = 64 << 20      # bytes of unfinished requests held at once, all clients together
RECEIVE_PIECE = 65536
MAX_LINE = 65536            # as http.server: a longer line is refused at once
MAX_HEADERS = 100           # as http.server: more header lines are refused at once


class RequestDeadline(Exception):
    """The request did not arrive whole within the request deadline."""


class DeadlineReader(io.RawIOBase):
    """The reading side of a connection that gives up at a fixed moment:
    first the bytes ``received`` already, then from the socket, every read
    waiting at most until ``deadline`` (time.monotonic), so a client
    trickling bytes cannot stretch a request beyond it."""

    def __init__(self, sock, deadline, received=b""):
        super().__init__()
        self.sock = sock
        self.deadline = deadline
        self.received = memoryview(received)

    def readable(self):
        return True

    def readinto(self, b):
        if self.received:
            n = min(len(b), len(self.received))
            b[:n] = self.received[:n]
            self.received = self.received[n:]
            return n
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
    was accepted, the deadline for its whole request, and what the
    accepting thread has read of the request: the bytes, where the line
    being read starts, the header lines seen, and (once the headers are
    complete) the length of the whole request."""

    __slots__ = ("sock", "fd", "tls", "handshaken", "failed", "client_address", "accepted",
                 "deadline", "received", "line_start", "lines", "need", "where")

    def __init__(self, sock, client_address, accepted, deadline):
        self.sock = sock
        self.fd = sock.fileno()
        self.tls = None         # its TLS side, once the accepting thread has begun the handshake
        self.handshaken = False
        self.failed = None      # why its TLS handshake failed
        self.client_address = client_address
        self.accepted = accepted
        self.deadline = deadline
        self.received = bytearray()
        self.line_start = 0
        self.lines = 0
        self.need = None
        self.where = None       # the Waiting it is in, if any


class Waiting:
    """Connections waiting for their requests, oldest first, at most
    ``most``, with a count per client address; ``what`` names them in the
    log."""

    def __init__(self, most, what):
        self.most = most
        self.what = what
        self.conns = collections.OrderedDict()    # Accepted -> None
        self.per_host = {}

    def __len__(self):
        return len(self.conns)

    def add(self, conn):
        self.conns[conn] = None
        host = conn.client_address[0]
        self.per_host[host] = self.per_host.get(host, 0) + 1
        conn.where = self

    def remove(self, conn):
        del self.conns[conn]
        host = conn.client_address[0]
        left = self.per_host[host] - 1
        if left:
            self.per_host[host] = left
        else:
            del self.per_host[host]
        conn.where = None

    def oldest(self, n):
        return list(itertools.islice(self.conns, n))


class Server(socketserver.TCPServer):
    """The listening socket, served by one accepting thread that reads
    each request and hands the complete ones to a fixed pool of workers
    through a bounded queue."""

    allow_reuse_address = True

    def __init__(self, address, cfg, handler, workers=DEFAULT_WORKERS, queue_size=DEFAULT_QUEUE,
                 backlog=DEFAULT_BACKLOG, per_address=DEFAULT_PER_ADDRESS, sender=None,
                 incomplete=DEFAULT_INCOMPLETE):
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
        self.silent = Waiting(queue_size, "silent")
        self.incomplete = Waiting(incomplete, "incomplete")
        self.deadlines = []     # heap of (deadline, sequence, Accepted) of the waiting ones
        self.sequence = itertools.count()
        self.front_bytes = 0                        # bytes held for unfinished requests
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
                if self.deadlines:
                    wait = max(0.0, min(wait, self.deadlines[0][0] - time.monotonic()))
                try:
                    for key, _ in self.selector.select(wait):
                        conn = key.data
                        if conn is None:
                            self._accept_some()
                        elif conn.where is not None:
                            self._received_more(conn)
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
                self._refuse(conn, 503, "over %d open connections from this address"
                             % self.per_address)
                continue
            sock.setblocking(False)
            if self._receive(conn):
                self._to_worker(conn)     # its request is here already (or it is gone)
                continue
            self._wait_in(self.incomplete if conn.received else self.silent, conn, now)
            self.selector.register(conn.fd, selectors.EVENT_READ, conn)
            heapq.heappush(self.deadlines, (conn.deadline, next(self.sequence), conn))

    def _wait_in(self, waiting, conn, now):
        if len(waiting) >= waiting.most:
            self._make_room(waiting, now)
        waiting.add(conn)

    def _received_more(self, conn):
        """Bytes (or the end) have come on a waiting connection."""
        if self._receive(conn):
            self._to_worker(self._unwatch(conn))
        elif conn.where is self.silent and conn.received:
            self.silent.remove(conn)
            self._wait_in(self.incomplete, conn, time.monotonic())

    def _unwatch(self, conn):
        conn.where.remove(conn)
        self.selector.unregister(conn.fd)
        return conn

    def _receive(self, conn):
        """Read what has arrived of ``conn``'s request (a non-blocking
        socket; over TLS the handshake first). True when a worker is to
        take it now: its request is complete, the client has gone, its
        handshake failed (``failed``), or it is to be read on by a worker
        (beyond the accepting thread's limits); False while the request is
        incomplete."""
        if self.front_bytes >= FRONT_BYTES:
            return True
        searched = len(conn.received)
        while True:
            try:
                data = self._read(conn)
            except (BlockingIOError, InterruptedError, ssl.SSLWantReadError):
                break
            except ssl.SSLWantWriteError:
                return True     # the client does not take the handshake: a worker waits for it
            except (OSError, ValueError) as e:
                if conn.tls is not None and not conn.handshaken:
                    conn.failed = printable(getattr(e, "reason", None) or e, 100)
                return True
            if not data:
                return True
            conn.received += data
            self.front_bytes += len(data)
            if conn.tls is None or not conn.tls.pending():
                break
        return len(conn.received) > searched and self._complete(conn, searched)

    def _read(self, conn):
        """One non-blocking read of the request's bytes; over TLS, the
        handshake's steps first."""
        if self.cfg.tls is None:
            return conn.sock.recv(RECEIVE_PIECE)
        if conn.tls is None:
            conn.tls = self.cfg.tls.wrap_socket(conn.sock, server_side=True,
                                                do_handshake_on_connect=False)
        if not conn.handshaken:
            conn.tls.do_handshake()
            conn.handshaken = True
        return conn.tls.recv(RECEIVE_PIECE)

    def _complete(self, conn, searched):
        """Whether the bytes of ``conn`` (of which the first ``searched``
        were looked at before) hold the whole request as the handler will
        read it, or enough for the handler to answer without reading more."""
        data = conn.received
        while conn.need is None:
            end = data.find(b"\n", max(conn.line_start, searched))
            if end < 0:
                return (len(data) - conn.line_start > MAX_LINE
                        or len(data) > HEADER_BYTES)
            line, conn.line_start = data[conn.line_start:end + 1], end + 1
            if len(line) > MAX_LINE + 1:
                return True
            conn.lines += 1
            if conn.lines == 1:
                words = line.split()
                if len(words) != 3 or not words[2].startswith(b"HTTP/"):
                    return True     # no headers follow: the handler answers it as it is
            elif line in (b"\r\n", b"\n"):
                conn.need = conn.line_start + self._body_length(bytes(data[:conn.line_start]))
            elif conn.lines > MAX_HEADERS + 1:
                return True
        return len(data) >= conn.need

    def _body_length(self, head):
        """The body bytes the handler will read after the request line and
        headers ``head`` (0 without a handler rule, or when it reads none)."""
        rule = getattr(self.handler, "body_length", None)
        if rule is None:
            return 0
        first, _, rest = head.partition(b"\n")
        command, target = first.decode("iso-8859-1").split()[:2]
        try:
            return rule(self.cfg, command, target, http.client.parse_headers(io.BytesIO(rest)))
        except Exception:   # the handler meets the same fault and answers it
            return 0

    def _make_room(self, waiting, now):
        """Close one connection of ``waiting``: among its oldest EVICT_LOOK,
        the first of an address with several, else the oldest. One whose
        request has come whole meanwhile goes to the workers instead, and a
        silent one whose first bytes have come moves to the incomplete
        ones; either makes room."""
        victim = oldest = None
        for conn in waiting.oldest(EVICT_LOOK):
            if self._receive(conn):
                self._to_worker(self._unwatch(conn))
                return
            if waiting is self.silent and conn.received:
                self.silent.remove(conn)
                self._wait_in(self.incomplete, conn, now)
                return
            if waiting.per_host[conn.client_address[0]] > 1:
                victim = conn     # one of several from its address
                break
            if oldest is None:
                oldest = conn
        victim = self._unwatch(victim or oldest)
        self._forget(victim)
        victim.received = bytearray()
        self.cfg.log.line("%s:%s - - - closed: %s for %.1fs while %d %s connections wait"
                          % (victim.client_address[0], victim.client_address[1], waiting.what,
                             now - victim.accepted, waiting.most, waiting.what))
        self._close_held(victim)

    def _forget(self, conn):
        """The bytes read for ``conn`` leave the accepting thread's count."""
        self.front_bytes -= len(conn.received)

    def _expire(self, now):
        """Waiting connections at their deadline: a silent one gets 408 and
        is closed (over TLS one whose handshake is not done is closed), one
        with part of its request, or over TLS after its handshake, goes to
        a worker, whose handler answers 408 as to a request that did not
        arrive in time."""
        while self.deadlines and self.deadlines[0][0] <= now:
            first = heapq.heappop(self.deadlines)[2]
            if first.where is None:
                continue        # gone to a worker or closed before
            self._unwatch(first)
            if self._receive(first) or first.received or first.handshaken:
                self._to_worker(first)
            elif self.cfg.tls is not None:
                self.cfg.log.line("%s:%s - - - TLS handshake failed: not complete within %gs"
                                  % (first.client_address[0], first.client_address[1],
                                     self.cfg.deadline))
                self._close_held(first)
            else:
                self._refuse(first, 408, "request not complete within %gs" % self.cfg.deadline,
                             counted=True)

    def _to_worker(self, conn):
        self._forget(conn)
        if conn.failed is not None:
            self.cfg.log.line("%s:%s - - - TLS handshake failed: %s"
                              % (conn.client_address[0], conn.client_address[1], conn.failed))
            self._close_held(conn)
            return
        (conn.tls or conn.sock).setblocking(True)
        try:
            self.jobs.put_nowait(conn)
        except queue.Full:
            conn.received = bytearray()
            self._refuse(conn, 503, "every worker busy and the queue full", counted=True)

    def _close_held(self, conn):
        """Close a connection the accepting thread holds (counted), over TLS
        by its TLS side once it has one."""
        self.close_connection(None if conn.tls else conn.sock, conn.tls, conn.client_address)

    REASONS = {408: "Request Timeout", 503: "Service Unavailable"}

    def _refuse(self, conn, status, why, counted=False):
        """A short answer, never waited for (none over TLS), logged, and the
        connection closed."""
        sock, client_address = conn.sock, conn.client_address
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
            self._close_held(conn)
        else:
            self.shutdown_request(sock)

    # --- workers -------------------------------------------------------------

    def _work(self):
        while True:
            job = self.jobs.get()
            if job is None:
                return
            request, client_address = job.sock, job.client_address
            received, job.received = bytes(job.received), None   # the deadlines heap keeps the job
            conn = request
            handed_off = False
            try:
                if job.handshaken:
                    conn = job.tls
                elif self.cfg.tls is not None:
                    conn = self._handshake(request, client_address, job.deadline, job.tls)
                if conn is not None:
                    h = self.handler(conn, client_address, self, job.deadline, received)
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

    def _handshake(self, request, client_address, deadline, conn=None):
        """The TLS side of a connection (``conn`` when the accepting thread
        has begun it), its handshake done before the deadline; None
        (logged) when it fails."""
        try:
            if conn is None:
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
