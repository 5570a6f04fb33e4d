#!/usr/bin/python3
"""Stamping of the installer file: server address and owner of a download.

The installer carries a 4096-byte parameter block in its initialised data.
As built, bytes 0..1223 hold the filler "QWERTYUIOPASDFGHJKLZ" repeated
(ending in "QWER"), bytes 1224..4095 are zero, and the parameter text
"url(<default URL>)own()" is written over the filler at offsets 0 and 40.
The installer reads the block as one zero-terminated text.

Stamping writes "url(<URL>)own(<owner>)" at offset 0, followed by
"sha256(<64 lower-case hex digits>)" when the SHA-256 of the service
package that the server serves is given, then a zero byte,
and lays the built background again behind that zero byte: the filler up to
byte 1223 and zeros from 1224 on (where the text does not already cover
them). A stamped block is therefore fully determined by its text, and the
same rule that finds a built block finds a stamped one:

  a block starts at an occurrence of "url(" such that its first zero byte
  lies inside the 4096 bytes, everything before that zero byte is printable
  ASCII, and everything after it is exactly the built background (filler
  bytes below offset 1224, zero bytes from 1224 on).

The built block satisfies the rule (its text runs over the whole filler,
both parameter copies included, up to the zero at 1224); the second copy at
offset 40 does not, because zeros follow it where the rule wants filler.
A file with no such block, or with more than one, is refused.

The server stamps its downloads piece by piece (``locate`` once, then
``stamped_pieces``), so no whole copy of the installer is held in memory.

Usage as a tool:
  stamp.py INPUT [OUTPUT] --url URL [--owner ID] [--package ZIP | --sha256 HEX]
                                                   stamp (OUTPUT defaults to INPUT)
  stamp.py INPUT --show                            print the block's text
Exit status 0 on success, 1 when the file or the text is refused, 2 on
wrong usage.
"""

import argparse
import hashlib
import io
import os
import re
import sys
import tempfile

BLOCK_SIZE = 4096
FILLER = b"QWERTYUIOPASDFGHJKLZ"
FILLER_END = 1224          # bytes 0..1223 hold the filler as built
ANCHOR = b"url("


class StampError(Exception):
    """A file or a text that cannot be stamped; the message says why."""


def _background(start):
    """The built background of the block from offset ``start`` to its end."""
    out = bytearray()
    for off in range(start, BLOCK_SIZE):
        out.append(FILLER[off % len(FILLER)] if off < FILLER_END else 0)
    return bytes(out)


def _is_block(data, pos):
    if pos + BLOCK_SIZE > len(data):
        return False
    block = data[pos:pos + BLOCK_SIZE]
    end = block.find(b"\0")
    if end < 0:
        return False
    if any(b < 0x20 or b > 0x7E for b in block[:end]):
        return False
    return block[end + 1:] == _background(end + 1)


def find_blocks_in(f, chunk=1 << 20):
    """Offsets of every parameter block in the open binary file ``f``, read
    from its current position in pieces of ``chunk`` bytes (plus one block
    carried over), so the memory used does not depend on the file's size."""
    found = []
    base = 0          # file offset of buf[0]
    buf = b""
    while True:
        more = f.read(chunk)
        buf += more
        # Anchors starting before ``limit`` have their whole block in buf (or
        # the file ends); later ones are checked with the next piece.
        limit = len(buf) if not more else max(0, len(buf) - BLOCK_SIZE + 1)
        pos = buf.find(ANCHOR, 0, limit + len(ANCHOR) - 1)
        while pos >= 0:
            if _is_block(buf, pos):
                found.append(base + pos)
            pos = buf.find(ANCHOR, pos + 1, limit + len(ANCHOR) - 1)
        if not more:
            return found
        base += limit
        buf = buf[limit:]


def find_blocks(data):
    """Offsets of every parameter block in ``data``."""
    return find_blocks_in(io.BytesIO(data))


def _one_block(found):
    if not found:
        raise StampError("no parameter block found (is this the installer file?)")
    if len(found) > 1:
        raise StampError("%d parameter blocks found at offsets %s; refusing to guess"
                         % (len(found), ", ".join(str(p) for p in found)))
    return found[0]


def find_block(data):
    """Offset of the one parameter block; StampError for none or several."""
    return _one_block(find_blocks(data))


def locate(f):
    """Offset of the one parameter block in the open binary file ``f``
    (read from its start); StampError for none or several."""
    f.seek(0)
    return _one_block(find_blocks_in(f))


def block_text(data):
    """The zero-terminated text of the one block, as bytes."""
    pos = find_block(data)
    block = data[pos:pos + BLOCK_SIZE]
    return block[:block.find(b"\0")]


def param_text(url, owner, sha256=None):
    """The parameter text for ``url``, ``owner`` and, when not None, the
    package digest ``sha256``; StampError when a value would not read back
    as written."""
    for label, value in (("URL", url), ("owner", owner)):
        if not isinstance(value, str):
            raise StampError("the %s must be text" % label)
        bad = [c for c in value if not (0x20 < ord(c) < 0x7F)]
        if bad:
            raise StampError("the %s may hold only printable ASCII characters without spaces"
                             " (found %r)" % (label, bad[0]))
        if ")" in value:
            raise StampError("the %s must not contain ')', which would end its value early" % label)
        if ANCHOR.decode() in value.lower():
            raise StampError("the %s must not contain 'url(', which would make the block "
                             "ambiguous" % label)
    if not url:
        raise StampError("the URL must not be empty")
    if sha256 is not None and not re.fullmatch(r"[0-9a-f]{64}", sha256):
        raise StampError("the package digest must be 64 lower-case hex digits")
    text = ("url(%s)own(%s)" % (url, owner)).encode("ascii")
    if sha256 is not None:
        text += ("sha256(%s)" % sha256).encode("ascii")
    if len(text) + 1 > BLOCK_SIZE:
        raise StampError("the parameter text has %d characters; at most %d fit in the "
                         "%d-byte block with its terminating zero"
                         % (len(text), BLOCK_SIZE - 1, BLOCK_SIZE))
    return text


def stamped_block(text):
    """The whole 4096-byte block that carries the parameter text ``text``."""
    return text + b"\0" + _background(len(text) + 1)


def stamp_bytes(data, url, owner="", sha256=None):
    """A copy of the installer bytes ``data`` stamped with ``url``, ``owner``
    and the package digest ``sha256`` (None: no digest entry)."""
    block = stamped_block(param_text(url, owner, sha256))
    pos = find_block(data)
    out = bytearray(data)
    out[pos:pos + BLOCK_SIZE] = block
    return bytes(out)


def stamped_pieces(f, pos, block, chunk=1 << 18):
    """The open binary file ``f`` from its start, in pieces of at most
    ``chunk`` bytes, with the block at ``pos`` (found by ``locate``)
    replaced by ``block``. StampError, raised when the piece at the block
    is due, when the file no longer holds a block there (it changed
    meanwhile)."""
    f.seek(0)

    def copy(count):
        while count is None or count > 0:
            piece = f.read(chunk if count is None else min(chunk, count))
            if not piece:
                return count
            yield piece
            if count is not None:
                count -= len(piece)
        return count

    if (yield from copy(pos)):
        raise StampError("the file became shorter while it was read")
    if not _is_block(f.read(BLOCK_SIZE), 0):
        raise StampError("the file changed while it was read")
    yield block
    yield from copy(None)


def write_stamped(f, pos, block, write, chunk=1 << 18):
    """Pass ``stamped_pieces`` to ``write``. StampError when the file no
    longer holds a block at ``pos``; the bytes before it have been written
    by then. Returns the number of bytes written."""
    total = 0
    for piece in stamped_pieces(f, pos, block, chunk):
        write(piece)
        total += len(piece)
    return total


def file_sha256(path, chunk=1 << 18):
    """The SHA-256 of a file as 64 lower-case hex digits."""
    h = hashlib.sha256()
    with open(path, "rb") as f:
        for piece in iter(lambda: f.read(chunk), b""):
            h.update(piece)
    return h.hexdigest()


def stamp_file(src, dst, url, owner="", sha256=None):
    """Stamp the file ``src`` into ``dst`` (which may be ``src``). The output
    is written to a temporary file beside it and renamed over ``dst``, so a
    failure never leaves a half-written installer; the mode of ``src`` is kept."""
    with open(src, "rb") as f:
        data = f.read()
    stamped = stamp_bytes(data, url, owner, sha256)
    mode = os.stat(src).st_mode & 0o7777
    folder = os.path.dirname(os.path.abspath(dst))
    fd, tmp = tempfile.mkstemp(prefix=".stamp-", dir=folder)
    try:
        with os.fdopen(fd, "wb") as f:
            f.write(stamped)
        os.chmod(tmp, mode)
        os.replace(tmp, dst)
    except BaseException:
        try:
            os.unlink(tmp)
        except OSError:
            pass
        raise


def main(argv=None):
    ap = argparse.ArgumentParser(description="Write the server URL and owner into an installer file.")
    ap.add_argument("input", help="installer file to read")
    ap.add_argument("output", nargs="?", help="file to write (default: INPUT, in place)")
    ap.add_argument("--url", help="server URL, e.g. http://127.0.0.1:8080/")
    ap.add_argument("--owner", default="", help="owner identifier (default: empty, read as 0)")
    digest = ap.add_mutually_exclusive_group()
    digest.add_argument("--package", help="service package whose SHA-256 the installer checks")
    digest.add_argument("--sha256", help="that SHA-256 given as 64 lower-case hex digits")
    ap.add_argument("--show", action="store_true", help="print the block's current text and exit")
    args = ap.parse_args(argv)
    try:
        if args.show:
            with open(args.input, "rb") as f:
                data = f.read()
            print(block_text(data).decode("ascii"))
            return 0
        if args.url is None:
            ap.error("--url is required unless --show is given")
        sha256 = file_sha256(args.package) if args.package else args.sha256
        stamp_file(args.input, args.output or args.input, args.url, args.owner, sha256)
    except StampError as e:
        print("stamp: %s: %s" % (args.input, e), file=sys.stderr)
        return 1
    except OSError as e:
        print("stamp: %s" % e, file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
