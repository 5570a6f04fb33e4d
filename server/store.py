"""SQLite storage of the central server: owners, users and computers.

Tables (see docs/SERVER.md):
  owners(id, name, created)
  users(id, owner_id, login, pwd_digest, name, surname, mail, country_code,
        lang, company, telephone, pad, node, code, created)
  computers(id, user_id, owner_id, name, seq, mac, os_code, crc, pwd_digest,
            lang, pad, node, registered, removed)

Every change runs in one transaction (BEGIN IMMEDIATE ... COMMIT, ROLLBACK on
any error), so a failure never leaves half a record behind. Logins and mail
addresses are unique without regard to ASCII case; the database enforces
that, so two concurrent requests for the same login cannot both succeed.

Identifiers of owners, users and computers are random numbers from 1 to
2**63 - 1 (``new_id``), so that knowing one tells nothing about another.
The database file and its WAL and shared-memory files are mode 0600; a
missing folder for them is created mode 0700.

A Store opens a new connection per operation and may be shared by threads.
Texts are Python str; narrow request values are turned into str by
``text_of`` (UTF-8 when valid, else Latin-1, so every byte string maps to
one text).
"""

import os
import random
import secrets
import sqlite3
import time

ID_MAX = 2**63 - 1
BUSY_SECONDS = 15        # how long a change waits for another writer

SCHEMA = """
CREATE TABLE IF NOT EXISTS owners (
  id       INTEGER PRIMARY KEY AUTOINCREMENT,
  name     TEXT NOT NULL,
  created  TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS users (
  id           INTEGER PRIMARY KEY AUTOINCREMENT,
  owner_id     INTEGER NOT NULL REFERENCES owners(id),
  login        TEXT NOT NULL UNIQUE COLLATE NOCASE,
  pwd_digest   TEXT NOT NULL,
  name         TEXT NOT NULL DEFAULT '',
  surname      TEXT NOT NULL DEFAULT '',
  mail         TEXT UNIQUE COLLATE NOCASE,
  country_code INTEGER NOT NULL DEFAULT 0,
  lang         TEXT NOT NULL DEFAULT '',
  company      TEXT NOT NULL DEFAULT '',
  telephone    TEXT NOT NULL DEFAULT '',
  pad          TEXT NOT NULL DEFAULT '',
  node         TEXT NOT NULL DEFAULT '',
  code         TEXT,
  created      TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS computers (
  id          INTEGER PRIMARY KEY AUTOINCREMENT,
  user_id     INTEGER NOT NULL REFERENCES users(id),
  owner_id    INTEGER NOT NULL REFERENCES owners(id),
  name        TEXT NOT NULL,
  seq         INTEGER NOT NULL,
  mac         TEXT NOT NULL DEFAULT '',
  os_code     INTEGER NOT NULL DEFAULT 0,
  crc         INTEGER,
  pwd_digest  TEXT,
  lang        TEXT NOT NULL DEFAULT '',
  pad         TEXT NOT NULL DEFAULT '',
  node        TEXT NOT NULL DEFAULT '',
  registered  TEXT NOT NULL,
  removed     TEXT
);
"""


class Conflict(Exception):
    """A unique login or mail address is already taken; ``field`` says which."""

    def __init__(self, field):
        super().__init__(field)
        self.field = field


def text_of(raw):
    """A request's narrow bytes as text: UTF-8 when valid, else Latin-1."""
    try:
        return raw.decode("utf-8")
    except UnicodeDecodeError:
        return raw.decode("latin-1")


def now():
    return time.strftime("%Y-%m-%d %H:%M:%S", time.gmtime())


def new_id(conn, table):
    """A random identifier from 1 to ID_MAX that ``table`` does not use yet."""
    while True:
        candidate = secrets.randbelow(ID_MAX) + 1
        if conn.execute("SELECT 1 FROM %s WHERE id=?" % table, (candidate,)).fetchone() is None:
            return candidate


def private_file(path):
    """Create the database file (and its folder) readable by the owner only;
    an existing database and its WAL files are made so as well. SQLite gives
    the WAL and shared-memory files the database file's mode."""
    folder = os.path.dirname(os.path.abspath(path))
    if not os.path.isdir(folder):
        os.makedirs(folder, mode=0o700, exist_ok=True)
        os.chmod(folder, 0o700)
    fd = os.open(path, os.O_RDWR | os.O_CREAT, 0o600)
    try:
        os.fchmod(fd, 0o600)
    finally:
        os.close(fd)
    for extra in (path + "-wal", path + "-shm", path + "-journal"):
        try:
            os.chmod(extra, 0o600)
        except FileNotFoundError:
            pass


class Store:
    def __init__(self, path):
        self.path = path
        private_file(path)
        with self._connect() as conn:
            conn.execute("PRAGMA journal_mode=WAL")
            conn.executescript(SCHEMA)

    def _connect(self, timeout=BUSY_SECONDS):
        conn = sqlite3.connect(self.path, timeout=timeout, isolation_level=None)
        conn.row_factory = sqlite3.Row
        conn.execute("PRAGMA foreign_keys=ON")
        return _Closing(conn)

    def _write(self, work):
        """Run ``work(conn)`` inside one write transaction and return its result.
        While another writer holds the database, try again after a few random
        milliseconds (for BUSY_SECONDS at most): SQLite's own busy wait backs
        off to 100 ms steps, which lets some writers wait for seconds."""
        with self._connect(timeout=0) as conn:
            give_up = time.monotonic() + BUSY_SECONDS
            while True:
                try:
                    conn.execute("BEGIN IMMEDIATE")
                    break
                except sqlite3.OperationalError as e:
                    if "locked" not in str(e) or time.monotonic() > give_up:
                        raise
                    time.sleep(0.001 + random.random() * 0.004)
            try:
                result = work(conn)
            except BaseException:
                conn.execute("ROLLBACK")
                raise
            conn.execute("COMMIT")
            return result

    def _read(self, sql, args=()):
        with self._connect() as conn:
            return [dict(r) for r in conn.execute(sql, args).fetchall()]

    # --- owners and users -------------------------------------------------

    def owner(self, owner_id):
        rows = self._read("SELECT * FROM owners WHERE id=?", (owner_id,))
        return rows[0] if rows else None

    def user_by_login(self, login):
        rows = self._read("SELECT * FROM users WHERE login=?", (login,))
        return rows[0] if rows else None

    def user(self, user_id):
        rows = self._read("SELECT * FROM users WHERE id=?", (user_id,))
        return rows[0] if rows else None

    def mail_taken(self, mail):
        return bool(self._read("SELECT 1 FROM users WHERE mail=?", (mail,)))

    def add_user(self, login, pwd_digest, owner_id=None, owner_name=None, **fields):
        """Create a user, and a new owner for it unless ``owner_id`` names an
        existing one. Returns (user id, owner id); Conflict on a taken login
        or mail; LookupError when ``owner_id`` names no owner and
        ``owner_name`` is None (no new owner wanted)."""
        allowed = ("name", "surname", "mail", "country_code", "lang", "company",
                   "telephone", "pad", "node", "code")
        extra = {k: v for k, v in fields.items() if k in allowed and v is not None}
        if extra.get("mail") == "":
            del extra["mail"]  # no address: NULL, which the unique index allows many times

        def work(conn):
            oid = owner_id
            if oid is not None and conn.execute("SELECT 1 FROM owners WHERE id=?", (oid,)).fetchone() is None:
                if owner_name is None:
                    raise LookupError("no owner %s" % oid)
                oid = None
            if oid is None:
                oid = new_id(conn, "owners")
                conn.execute("INSERT INTO owners(id, name, created) VALUES(?, ?, ?)",
                             (oid, owner_name or login, now()))
            uid = new_id(conn, "users")
            cols = ["id", "owner_id", "login", "pwd_digest", "created"] + list(extra)
            vals = [uid, oid, login, pwd_digest, now()] + list(extra.values())
            try:
                conn.execute("INSERT INTO users(%s) VALUES(%s)" % (
                    ", ".join(cols), ", ".join("?" * len(cols))), vals)
            except sqlite3.IntegrityError as e:
                msg = str(e)
                raise Conflict("mail" if "users.mail" in msg else "login") from None
            return uid, oid

        return self._write(work)

    # --- computers --------------------------------------------------------

    def register_computer(self, user_id, name, seq, mac, os_code, crc, pwd_digest,
                          lang="", pad="", node=""):
        """Register a computer of a user and return its id. A computer of the
        same user with the same (non-empty) MAC address that is not removed is
        updated in place and keeps its id, so running the installer again does
        not leave a stale twin behind; such an update replaces a stored
        password digest only by another one (``pwd_digest`` None keeps it),
        never clears it. A computer with another MAC address is never
        touched. LookupError for an unknown user."""

        def work(conn):
            row = conn.execute("SELECT owner_id FROM users WHERE id=?", (user_id,)).fetchone()
            if row is None:
                raise LookupError("no user %s" % user_id)
            owner_id = row["owner_id"]
            old = None
            if mac:
                old = conn.execute(
                    "SELECT id FROM computers WHERE user_id=? AND mac=? AND removed IS NULL "
                    "ORDER BY registered DESC, id DESC LIMIT 1", (user_id, mac)).fetchone()
            values = (name, seq, mac, os_code, crc, pwd_digest, lang, pad, node, now())
            if old is not None:
                conn.execute(
                    "UPDATE computers SET name=?, seq=?, mac=?, os_code=?, crc=?, "
                    "pwd_digest=COALESCE(?, pwd_digest), "
                    "lang=?, pad=?, node=?, registered=? WHERE id=?", values + (old["id"],))
                return old["id"]
            cid = new_id(conn, "computers")
            conn.execute(
                "INSERT INTO computers(name, seq, mac, os_code, crc, pwd_digest, lang, pad, node, "
                "registered, user_id, owner_id, id) VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?)",
                values + (user_id, owner_id, cid))
            return cid

        return self._write(work)

    def computer(self, computer_id):
        rows = self._read("SELECT * FROM computers WHERE id=?", (computer_id,))
        return rows[0] if rows else None

    def computers_of(self, user_id):
        return self._read("SELECT * FROM computers WHERE user_id=? ORDER BY id", (user_id,))

    def remove_computer(self, computer_id):
        """Mark a computer removed. Returns "removed", "already" (it was,
        the first time is kept) or None for an unknown computer."""

        def work(conn):
            row = conn.execute("SELECT removed FROM computers WHERE id=?", (computer_id,)).fetchone()
            if row is None:
                return None
            if row["removed"] is not None:
                return "already"
            conn.execute("UPDATE computers SET removed=? WHERE id=?", (now(), computer_id))
            return "removed"

        return self._write(work)

    # --- listings ---------------------------------------------------------

    def all_rows(self, table):
        assert table in ("owners", "users", "computers")
        return self._read("SELECT * FROM %s ORDER BY id" % table)


class _Closing:
    """Context manager that closes a connection (sqlite3's own only commits)."""

    def __init__(self, conn):
        self.conn = conn

    def __enter__(self):
        return self.conn

    def __exit__(self, *exc):
        self.conn.close()
        return False
