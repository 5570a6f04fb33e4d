"""Connections of the reference server: the listening socket, the pool of
workers that serve its connections, and the deadline every request must
meet.

One thread accepts connections (listen backlog at least 128) and puts them
in a bounded queue; a fixed number of worker threads take them from it.
When the queue is full, the accepting thread answers 503 at once (over TLS
it just closes) and never waits for that client. A worker gives each
connection one deadline: the TLS handshake, the request line, the headers
and the body must all arrive before it (``DeadlineReader``), however the
client spreads its bytes. The request itself is served by the handler
class given to ``Server`` (dvserver.Handler), built as
``handler(connection, client_address, server, deadline)``; it owns the
connection until it returns, the worker then closes it.
"""

import io
import ipaddress
import queue
import socket
import socketserver
import ssl
import sys
import threading
import time

DEFAULT_DEADLINE = 10.0     # seconds for the TLS handshake, the headers and the body
DEFAULT_WORKERS = 32
DEFAULT_QUEUE = 256
DEFAULT_BACKLOG = 128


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


class Server(socketserver.TCPServer):
    """The listening socket, served by one accepting thread that hands
    connections to a fixed pool of workers through a bounded queue."""

    allow_reuse_address = True

    def __init__(self, address, cfg, handler, workers=DEFAULT_WORKERS, queue_size=DEFAULT_QUEUE,
                 backlog=DEFAULT_BACKLOG):
        """``cfg`` gives ``deadline`` (seconds), ``tls`` (an SSLContext or
        None) and ``log`` (with a ``line(text)`` method)."""
        self.cfg = cfg
        self.handler = handler
        self.request_queue_size = max(backlog, 128)
        if ":" in address[0]:
            self.address_family = socket.AF_INET6
        super().__init__(address, None)
        self.jobs = queue.Queue(maxsize=queue_size)
        self.workers = [threading.Thread(target=self._work, name="worker-%d" % i, daemon=True)
                        for i in range(workers)]
        for t in self.workers:
            t.start()

    def process_request(self, request, client_address):
        try:
            self.jobs.put_nowait((request, client_address))
        except queue.Full:
            self._busy(request, client_address)

    def _busy(self, request, client_address):
        """Every worker busy and the queue full: a short 503, never waited for."""
        try:
            if self.cfg.tls is None:
                request.setblocking(False)
                request.send(b"HTTP/1.0 503 Service Unavailable\r\nRetry-After: 1\r\n"
                             b"Content-Length: 0\r\nConnection: close\r\n\r\n")
        except OSError:
            pass
        self.cfg.log.line("%s:%s - - 503 every worker busy and the queue full"
                          % client_address[:2])
        self.shutdown_request(request)

    def _work(self):
        while True:
            job = self.jobs.get()
            if job is None:
                return
            request, client_address = job
            conn = request
            try:
                deadline = time.monotonic() + self.cfg.deadline
                if self.cfg.tls is not None:
                    conn = self._handshake(request, client_address, deadline)
                if conn is not None:
                    self.handler(conn, client_address, self, deadline)
            except Exception:
                self.handle_error(request, client_address)
            finally:
                if conn is not None and conn is not request:
                    self._close_tls(conn)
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
