"""Files sent to clients without holding a worker: one sender thread
writes every file answer (the service package, the stamped installer) with
non-blocking writes, as fast as each client takes it.

A worker writes the answer's status line and headers, then hands the
connection and the file's pieces (an iterator of bytes) to ``Sender.submit``
and returns; from then on the Sender owns the connection and the file and
calls the transfer's ``close`` when it ends. Every transfer must keep a
minimum rate: at least ``min_rate`` bytes per second over each window of
``rate_window`` seconds; and the whole transfer must end within ``limit``
seconds. A transfer below the rate or over the limit is cut (the
connection closed) and logged. At most ``most`` transfers run at once; a
worker asks ``room()`` before it writes any header.

The sender thread is the only one that touches a handed-off connection.
"""

import selectors
import socket
import ssl
import threading
import time

DEFAULT_MIN_RATE = 4096        # bytes per second
DEFAULT_RATE_WINDOW = 30.0     # seconds over which the rate is measured
DEFAULT_LIMIT = 1800.0         # seconds for a whole transfer
DEFAULT_TRANSFERS = 512        # transfers at once
PIECE = 1 << 16                # what one transfer holds in memory
PIECES_PER_TURN = 4            # pieces one transfer may send before the others' turn


class Transfer:
    """One file answer in progress. ``pieces`` gives the body's bytes (the
    headers are out already), ``total`` its length; ``close()`` closes the
    connection (and the file); ``label`` names it in the log."""

    def __init__(self, conn, pieces, total, close, label):
        self.conn = conn
        self.pieces = pieces
        self.total = total
        self.close = close
        self.label = label
        self.buf = None
        self.sent = 0
        self.started = 0.0
        self.window_start = 0.0
        self.window_sent = 0
        self.events = selectors.EVENT_WRITE


class Sender:
    def __init__(self, log, min_rate=DEFAULT_MIN_RATE, rate_window=DEFAULT_RATE_WINDOW,
                 limit=DEFAULT_LIMIT, most=DEFAULT_TRANSFERS, clock=time.monotonic):
        self.log = log
        self.min_rate = min_rate
        self.rate_window = rate_window
        self.limit = limit
        self.most = most
        self.clock = clock
        self.lock = threading.Lock()
        self.incoming = []
        self.count = 0                      # submitted and not ended
        self.selector = selectors.DefaultSelector()
        self.wake_r, self.wake_w = socket.socketpair()
        self.wake_r.setblocking(False)
        self.wake_w.setblocking(False)
        self.selector.register(self.wake_r, selectors.EVENT_READ, None)
        self.thread = threading.Thread(target=self._run, name="sender", daemon=True)
        self.thread.start()

    def room(self):
        with self.lock:
            return self.count < self.most

    def submit(self, transfer):
        """Take over ``transfer``; False (nothing taken) when ``most`` run."""
        with self.lock:
            if self.count >= self.most:
                return False
            self.count += 1
            self.incoming.append(transfer)
        try:
            self.wake_w.send(b"x")
        except OSError:      # the wake-up pipe is full: the thread wakes anyway
            pass
        return True

    # --- the sender thread -------------------------------------------------

    def _run(self):
        active = set()
        next_check = self.clock() + 0.25
        while True:
            timeout = max(0.0, next_check - self.clock())
            for key, _ in self.selector.select(timeout):
                if key.data is None:
                    try:
                        while self.wake_r.recv(4096):
                            pass
                    except OSError:
                        pass
                    continue
                self._push(key.data, active)
            with self.lock:
                new, self.incoming = self.incoming, []
            now = self.clock()
            for t in new:
                t.started = t.window_start = now
                active.add(t)
                try:
                    t.conn.setblocking(False)
                    self.selector.register(t.conn, t.events, t)
                except (OSError, ValueError) as e:
                    self._end(t, active, "connection lost (%s)" % e)
                    continue
                self._push(t, active)
            if now >= next_check:
                next_check = now + 0.25
                for t in list(active):
                    self._check(t, now, active)

    def _push(self, t, active):
        for _ in range(PIECES_PER_TURN):
            if not t.buf:
                try:
                    piece = next(t.pieces, None)
                except Exception as e:          # the file went away or changed
                    self._end(t, active, "cut short: %s" % e)
                    return
                if piece is None:
                    self._end(t, active, None)
                    return
                t.buf = memoryview(piece)
            try:
                n = t.conn.send(t.buf)
            except (BlockingIOError, ssl.SSLWantWriteError):
                self._want(t, selectors.EVENT_WRITE)
                return
            except ssl.SSLWantReadError:
                self._want(t, selectors.EVENT_READ)
                return
            except (OSError, ValueError) as e:
                self._end(t, active, "connection lost (%s)" % (getattr(e, "strerror", None) or e))
                return
            t.sent += n
            t.buf = t.buf[n:]
        self._want(t, selectors.EVENT_WRITE)

    def _want(self, t, events):
        if t.events != events:
            t.events = events
            self.selector.modify(t.conn, events, t)

    def _check(self, t, now, active):
        if now - t.started > self.limit:
            self._end(t, active, "over the limit of %gs for a whole transfer" % self.limit)
        elif now - t.window_start >= self.rate_window:
            if t.sent - t.window_sent < self.min_rate * (now - t.window_start):
                self._end(t, active, "below %d bytes/s over %gs" % (self.min_rate,
                                                                    now - t.window_start))
            else:
                t.window_start, t.window_sent = now, t.sent

    def _end(self, t, active, why):
        active.discard(t)
        try:
            self.selector.unregister(t.conn)
        except (KeyError, ValueError, OSError):
            pass
        if why is not None:
            self.log.line("%s transfer cut after %d of %d bytes in %.1fs: %s"
                          % (t.label, t.sent, t.total, self.clock() - t.started, why))
        try:
            t.close()
        except Exception as e:
            self.log.line("%s closing failed: %r" % (t.label, e))
        with self.lock:
            self.count -= 1
