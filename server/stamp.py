#!/usr/bin/python3
"""Stamping of the installer file: server address and owner of a download.

The installer carries a 4096-byte parameter block in its initialised data.
As built, bytes 0..1223 hold the filler "QWERTYUIOPASDFGHJKLZ" repeated
(ending in "QWER"), bytes 1224..4095 are zero, and the parameter text
"url(<default URL>)own()" is written over the filler at offsets 0 and 40.
The installer reads the block as one zero-terminated text.

Stamping writes "url(<URL>)own(<owner>)" at offset 0, a zero byte after it,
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

Usage as a tool:
  stamp.py INPUT [OUTPUT] --url URL [--owner ID]   stamp (OUTPUT defaults to INPUT)
  stamp.py INPUT --show                            print the block's text
Exit status 0 on success, 1 when the file or the text is refused, 2 on
wrong usage.
"""

import argparse
import os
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


def find_blocks(data):
    """Offsets of every parameter block in ``data``."""
    found = []
    pos = data.find(ANCHOR)
    while pos >= 0:
        if _is_block(data, pos):
            found.append(pos)
        pos = data.find(ANCHOR, pos + 1)
    return found


def find_block(data):
    """Offset of the one parameter block; StampError for none or several."""
    found = find_blocks(data)
    if not found:
        raise StampError("no parameter block found (is this the installer file?)")
    if len(found) > 1:
        raise StampError("%d parameter blocks found at offsets %s; refusing to guess"
                         % (len(found), ", ".join(str(p) for p in found)))
    return found[0]


def block_text(data):
    """The zero-terminated text of the one block, as bytes."""
    pos = find_block(data)
    block = data[pos:pos + BLOCK_SIZE]
    return block[:block.find(b"\0")]


def param_text(url, owner):
    """The parameter text for ``url`` and ``owner``; StampError when a value
    would not read back as written."""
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
    text = ("url(%s)own(%s)" % (url, owner)).encode("ascii")
    if len(text) + 1 > BLOCK_SIZE:
        raise StampError("the parameter text has %d characters; at most %d fit in the "
                         "%d-byte block with its terminating zero"
                         % (len(text), BLOCK_SIZE - 1, BLOCK_SIZE))
    return text


def stamp_bytes(data, url, owner=""):
    """A copy of the installer bytes ``data`` stamped with ``url`` and ``owner``."""
    text = param_text(url, owner)
    pos = find_block(data)
    block = text + b"\0" + _background(len(text) + 1)
    out = bytearray(data)
    out[pos:pos + BLOCK_SIZE] = block
    return bytes(out)


def stamp_file(src, dst, url, owner=""):
    """Stamp the file ``src`` into ``dst`` (which may be ``src``). The output
    is written to a temporary file beside it and renamed over ``dst``, so a
    failure never leaves a half-written installer; the mode of ``src`` is kept."""
    with open(src, "rb") as f:
        data = f.read()
    stamped = stamp_bytes(data, url, owner)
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
        stamp_file(args.input, args.output or args.input, args.url, args.owner)
    except StampError as e:
        print("stamp: %s: %s" % (args.input, e), file=sys.stderr)
        return 1
    except OSError as e:
        print("stamp: %s" % e, file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
