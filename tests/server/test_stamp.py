"""The stamping routine and its command-line tool, on fixture files that
carry the built parameter block among random bytes."""

import hashlib
import io
import os
import re
import subprocess
import sys
import tempfile
import unittest

from serverhelp import STAMP, built_block, installer_fixture
import stamp

BLOCK = 4096


def params(block):
    """What the installer reads: the zero-terminated text and its url/own values."""
    text = block[:block.index(b"\0")].decode("ascii")
    url = re.search(r"(?:^|[^A-Za-z0-9])url\(([^)]*)\)", text, re.I)
    own = re.search(r"(?:^|[^A-Za-z0-9])own\(([^)]*)\)", text, re.I)
    return text, url and url.group(1), own and own.group(1)


class FindBlock(unittest.TestCase):
    def test_built_block_found_once_at_its_offset(self):
        for seed, before in ((1, 3001), (2, 0), (3, 17)):
            data, offsets = installer_fixture(seed=seed, before=before)
            with self.subTest(before=before):
                self.assertEqual(stamp.find_blocks(data), offsets)

    def test_block_at_the_very_end_of_the_file(self):
        data = os.urandom(100) + built_block()
        self.assertEqual(stamp.find_block(data), 100)

    def test_built_text_shows_filler_between_copies(self):
        data, (off,) = installer_fixture()
        block = data[off:off + BLOCK]
        self.assertEqual(block[37:40], b"KLZ")
        self.assertEqual(block[77:80], b"KLZ")
        text, url, own = params(block)
        self.assertEqual(len(text), 1224)
        self.assertEqual((url, own), ("https://diroverizo.example/", ""))

    def test_refuses_files_without_exactly_one_block(self):
        data, _ = installer_fixture()
        two, _ = installer_fixture(blocks=2)
        cut = data[:3001 + BLOCK - 1]          # the block runs past the end of the file
        spoilt = bytearray(data)
        spoilt[3001 + 2000] = 0x41             # a stray byte in the zero tail
        cases = {"random bytes": os.urandom(9000), "two blocks": two, "cut short": cut,
                 "stray byte in tail": bytes(spoilt), "empty": b""}
        for name, blob in cases.items():
            with self.subTest(name):
                with self.assertRaises(stamp.StampError) as ctx:
                    stamp.find_block(blob)
                self.assertIn("parameter block", str(ctx.exception))


class StampBytes(unittest.TestCase):
    def setUp(self):
        self.data, (self.off,) = installer_fixture(seed=7)

    def check_stamped(self, out, url, owner):
        self.assertEqual(len(out), len(self.data))
        self.assertEqual(out[:self.off], self.data[:self.off], "bytes before the block changed")
        self.assertEqual(out[self.off + BLOCK:], self.data[self.off + BLOCK:],
                         "bytes after the block changed")
        block = out[self.off:self.off + BLOCK]
        text, got_url, got_own = params(block)
        self.assertEqual(text, "url(%s)own(%s)" % (url, owner))
        self.assertEqual((got_url, got_own), (url, owner))
        self.assertEqual(stamp.find_blocks(out), [self.off])

    def test_fresh_stamp_writes_text_and_terminator(self):
        out = stamp.stamp_bytes(self.data, "http://127.0.0.1:8080/", "42")
        self.check_stamped(out, "http://127.0.0.1:8080/", "42")
        block = out[self.off:self.off + BLOCK]
        n = len("url(http://127.0.0.1:8080/)own(42)")
        self.assertEqual(block[n], 0)
        self.assertEqual(block[1224:], bytes(BLOCK - 1224))

    def test_restamp_leaves_no_trace_of_the_previous_stamp(self):
        long_url = "http://" + "a" * 2500 + ".example/"
        first = stamp.stamp_bytes(self.data, long_url, "123456")
        again = stamp.stamp_bytes(first, "http://h/", "7")
        self.check_stamped(again, "http://h/", "7")
        self.assertEqual(again, stamp.stamp_bytes(self.data, "http://h/", "7"),
                         "restamping differs from stamping the fresh file")

    def test_text_must_stay_terminated_inside_the_block(self):
        base = len("url()own(9)")
        fits = "x" * (BLOCK - 1 - base)               # 4095 characters: zero at byte 4095
        out = stamp.stamp_bytes(self.data, fits, "9")
        self.check_stamped(out, fits, "9")
        self.assertEqual(out[self.off + BLOCK - 1], 0)
        self.assertEqual(stamp.stamp_bytes(out, "http://short/", ""), stamp.stamp_bytes(
            self.data, "http://short/", ""))
        with self.assertRaises(stamp.StampError) as ctx:
            stamp.stamp_bytes(self.data, fits + "x", "9")
        self.assertIn("4095", str(ctx.exception))

    def test_refuses_values_that_would_not_read_back(self):
        for url, owner in (("http://a)b/", "1"), ("http://a/", "1)"), ("http://a b/", "1"),
                           ("http://a/\n", "1"), ("", "1"), ("http://a/url(x/", "1"),
                           ("http://\u00e9/", "1")):
            with self.subTest(url=url, owner=owner):
                with self.assertRaises(stamp.StampError):
                    stamp.stamp_bytes(self.data, url, owner)

    def test_empty_owner_reads_as_own_brackets(self):
        out = stamp.stamp_bytes(self.data, "http://h/", "")
        self.assertTrue(out[self.off:].startswith(b"url(http://h/)own()\0"))


class Streamed(unittest.TestCase):
    """The piecewise finder and writer the server uses agree with the
    whole-file routines, wherever the pieces cut the file."""

    def test_finder_sees_blocks_across_piece_boundaries(self):
        for blocks in (1, 2):
            data, offsets = installer_fixture(seed=5, before=5000, after=4500, blocks=blocks)
            for chunk in (1, 7, BLOCK - 1, BLOCK, BLOCK + 1, 5000, 1 << 20):
                with self.subTest(blocks=blocks, chunk=chunk):
                    self.assertEqual(stamp.find_blocks_in(io.BytesIO(data), chunk), offsets)

    def test_writer_gives_the_same_bytes_as_stamp_bytes(self):
        data, (off,) = installer_fixture(seed=6, before=70000, after=90001)
        digest = "ab" * 32
        want = stamp.stamp_bytes(data, "https://h.example/", "77", digest)
        block = stamp.stamped_block(stamp.param_text("https://h.example/", "77", digest))
        for chunk in (1000, BLOCK, 1 << 18):
            with self.subTest(chunk=chunk):
                f = io.BytesIO(data)
                self.assertEqual(stamp.locate(f), off)
                pieces = []
                n = stamp.write_stamped(f, off, block, pieces.append, chunk)
                self.assertEqual(b"".join(pieces), want)
                self.assertEqual(n, len(data))
                self.assertLessEqual(max(len(p) for p in pieces), max(chunk, BLOCK))

    def test_writer_refuses_a_file_changed_after_it_was_located(self):
        data, (off,) = installer_fixture(seed=7)
        block = stamp.stamped_block(stamp.param_text("http://h/", ""))
        changed = data[:off + 2000] + b"!" + data[off + 2001:]  # the zeros of the block
        with self.assertRaises(stamp.StampError):
            stamp.write_stamped(io.BytesIO(changed), off, block, lambda piece: None)


class DigestEntry(unittest.TestCase):
    def setUp(self):
        self.data, (self.off,) = installer_fixture(seed=8)

    def test_digest_follows_url_and_owner(self):
        digest = hashlib.sha256(b"package").hexdigest()
        out = stamp.stamp_bytes(self.data, "http://h/", "5", digest)
        self.assertEqual(stamp.block_text(out), b"url(http://h/)own(5)sha256(" + digest.encode() + b")")
        self.assertEqual(stamp.find_blocks(out), [self.off])

    def test_refuses_digests_that_are_not_64_lower_case_hex(self):
        for digest in ("", "ab" * 31, "AB" * 32, "ab" * 32 + "0", "g" * 64, "ab" * 31 + ")x"):
            with self.subTest(digest=digest):
                with self.assertRaises(stamp.StampError):
                    stamp.stamp_bytes(self.data, "http://h/", "5", digest)


class StampTool(unittest.TestCase):
    def setUp(self):
        self._tmp = tempfile.TemporaryDirectory()
        self.src = os.path.join(self._tmp.name, "setup")
        self.data, (self.off,) = installer_fixture(seed=11)
        with open(self.src, "wb") as f:
            f.write(self.data)
        os.chmod(self.src, 0o755)

    def tearDown(self):
        self._tmp.cleanup()

    def run_tool(self, *args):
        return subprocess.run([sys.executable, STAMP] + list(args), capture_output=True, text=True,
                              timeout=60)

    def test_stamps_into_output_and_shows_text(self):
        dst = os.path.join(self._tmp.name, "out")
        p = self.run_tool(self.src, dst, "--url", "http://10.0.0.5:81/", "--owner", "3")
        self.assertEqual(p.returncode, 0, p.stderr)
        with open(self.src, "rb") as f:
            self.assertEqual(f.read(), self.data, "input changed")
        p = self.run_tool(dst, "--show")
        self.assertEqual(p.stdout, "url(http://10.0.0.5:81/)own(3)\n")

    def test_restamps_in_place_keeping_the_mode(self):
        for url in ("http://first.example/", "http://second.example:8000/"):
            p = self.run_tool(self.src, "--url", url, "--owner", "5")
            self.assertEqual(p.returncode, 0, p.stderr)
        self.assertEqual(os.stat(self.src).st_mode & 0o777, 0o755)
        self.assertEqual(self.run_tool(self.src, "--show").stdout,
                         "url(http://second.example:8000/)own(5)\n")
        self.assertEqual(sorted(os.listdir(self._tmp.name)), ["setup"], "temporary file left behind")

    def test_refusals_exit_1_with_message_and_write_nothing(self):
        dst = os.path.join(self._tmp.name, "out")
        junk = os.path.join(self._tmp.name, "junk")
        with open(junk, "wb") as f:
            f.write(os.urandom(5000))
        cases = {
            "too long": ([self.src, dst, "--url", "http://" + "a" * 4090 + "/"], "at most 4095"),
            "no block": ([junk, dst, "--url", "http://a/"], "no parameter block"),
            "missing file": ([os.path.join(self._tmp.name, "nope"), dst, "--url", "http://a/"],
                             "No such file"),
        }
        for name, (args, message) in cases.items():
            with self.subTest(name):
                p = self.run_tool(*args)
                self.assertEqual(p.returncode, 1)
                self.assertIn(message, p.stderr)
                self.assertFalse(os.path.exists(dst))

    def test_package_digest_is_stamped(self):
        pkg = os.path.join(self._tmp.name, "ZEZiduzude.zip")
        with open(pkg, "wb") as f:
            f.write(b"PK\x03\x04 not much of a zip")
        with open(pkg, "rb") as f:
            digest = hashlib.sha256(f.read()).hexdigest()
        for extra in (["--package", pkg], ["--sha256", digest]):
            with self.subTest(extra[0]):
                p = self.run_tool(self.src, "--url", "http://h/", "--owner", "9", *extra)
                self.assertEqual(p.returncode, 0, p.stderr)
                self.assertEqual(self.run_tool(self.src, "--show").stdout,
                                 "url(http://h/)own(9)sha256(%s)\n" % digest)

    def test_url_is_required(self):
        self.assertEqual(self.run_tool(self.src).returncode, 2)


if __name__ == "__main__":
    unittest.main()
