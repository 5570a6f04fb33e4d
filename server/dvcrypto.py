"""Field encryption, password digests and request checksums of the central server.

This is the server's own implementation of what the installer does to the
values it exchanges with the server scripts; it shares no code with the
installer's C++ cryptography.

Narrow texts are Python ``bytes``. The installer widens a narrow text to
16-bit units by sign-extending each byte (so bytes 128..255 become the units
0xFF80..0xFFFF) and sends the units low byte first; it narrows by keeping the
low byte of each unit.

* AES: AES-256-CBC with a zero initial value and PKCS#7 padding. The 32-byte
  key is the ASCII text of the lower-case MD5 hex digest of the key text's
  UTF-16LE bytes.
* Password digest: MD4 of the UTF-16LE password, cut into three 7-byte DES
  keys (the last one padded with zeros), each encrypting "KGS!@#$%"; the 24
  bytes as 48 upper-case hex digits.
* psum: sum of i * byte[i] over the concatenated plain values, modulo 256.

All functions are pure; errors are reported by returning None.
"""

import hashlib
import struct

from cryptography.hazmat.primitives import padding
from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes

try:  # newer releases keep DES among the "decrepit" algorithms
    from cryptography.hazmat.decrepit.ciphers.algorithms import TripleDES as _TripleDES
except ImportError:  # Debian 12's python3-cryptography
    _TripleDES = algorithms.TripleDES

# Key texts of the installer.
FIELD_KEY = "qorvantimel"        # every account request value and answer
DEFAULT_PWD = "plumvexorinated"  # package download and removal notice

LM_MAGIC = b"KGS!@#$%"


# --- wide and narrow texts ------------------------------------------------

def widen(narrow):
    """The installer's byte form of a narrow text widened to 16-bit units."""
    out = bytearray()
    for b in narrow:
        out.append(b)
        out.append(0xFF if b >= 0x80 else 0x00)
    return bytes(out)


def narrow(wide_bytes):
    """Low byte of each little-endian unit, up to the first zero unit.

    Returns None for an odd number of bytes (not a sequence of units)."""
    if len(wide_bytes) % 2:
        return None
    out = bytearray()
    for i in range(0, len(wide_bytes), 2):
        if wide_bytes[i] == 0 and wide_bytes[i + 1] == 0:
            break
        out.append(wide_bytes[i])
    return bytes(out)


# --- AES ------------------------------------------------------------------

def aes_key(key_text):
    """The 32-byte AES key of a key text (a Python str)."""
    return hashlib.md5(key_text.encode("utf-16-le")).hexdigest().encode("ascii")


def aes_encrypt(data, key_text):
    """AES-256-CBC, zero IV, PKCS#7: ciphertext bytes of ``data``."""
    padder = padding.PKCS7(128).padder()
    plain = padder.update(data) + padder.finalize()
    enc = Cipher(algorithms.AES(aes_key(key_text)), modes.CBC(bytes(16))).encryptor()
    return enc.update(plain) + enc.finalize()


def aes_decrypt(data, key_text):
    """Inverse of aes_encrypt; None when the length or the padding is wrong."""
    if not data or len(data) % 16:
        return None
    dec = Cipher(algorithms.AES(aes_key(key_text)), modes.CBC(bytes(16))).decryptor()
    plain = dec.update(data) + dec.finalize()
    unpadder = padding.PKCS7(128).unpadder()
    try:
        return unpadder.update(plain) + unpadder.finalize()
    except ValueError:
        return None


def hex_to_bytes(text):
    """Strict hex decoding (either case); None for odd length or a non-digit."""
    if isinstance(text, bytes):
        try:
            text = text.decode("ascii")
        except UnicodeDecodeError:
            return None
    if len(text) % 2:
        return None
    try:
        return bytes.fromhex(text) if all(c in "0123456789abcdefABCDEF" for c in text) else None
    except ValueError:
        return None


def encrypt_narrow_hex(narrow_text, key_text):
    """Upper-case hex of the AES encryption of a widened narrow text.

    This is what the installer sends for a value and what the server answers."""
    return aes_encrypt(widen(narrow_text), key_text).hex().upper()


def decrypt_hex_narrow(hex_text, key_text):
    """Inverse of encrypt_narrow_hex: the narrow text, or None when ``hex_text``
    is not hex, does not decrypt under the key or is not a sequence of units.
    The empty hex text is the empty value."""
    raw = hex_to_bytes(hex_text)
    if raw is None:
        return None
    if not raw:
        return b""
    plain = aes_decrypt(raw, key_text)
    if plain is None:
        return None
    return narrow(plain)


# --- digests --------------------------------------------------------------

def md4(data):
    """MD4 message digest (RFC 1320); hashlib may lack it."""
    try:
        return hashlib.new("md4", data).digest()
    except ValueError:
        pass

    def rotl(x, n):
        x &= 0xFFFFFFFF
        return ((x << n) | (x >> (32 - n))) & 0xFFFFFFFF

    msg = bytearray(data)
    bit_len = (8 * len(data)) & 0xFFFFFFFFFFFFFFFF
    msg.append(0x80)
    while len(msg) % 64 != 56:
        msg.append(0)
    msg += struct.pack("<Q", bit_len)

    a, b, c, d = 0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476
    for off in range(0, len(msg), 64):
        x = struct.unpack("<16I", bytes(msg[off:off + 64]))
        aa, bb, cc, dd = a, b, c, d

        def f(u, v, w):
            return (u & v) | (~u & w)

        def g(u, v, w):
            return (u & v) | (u & w) | (v & w)

        def h(u, v, w):
            return u ^ v ^ w

        for k in range(0, 16, 4):
            a = rotl(a + f(b, c, d) + x[k], 3)
            d = rotl(d + f(a, b, c) + x[k + 1], 7)
            c = rotl(c + f(d, a, b) + x[k + 2], 11)
            b = rotl(b + f(c, d, a) + x[k + 3], 19)
        for k in range(4):
            a = rotl(a + g(b, c, d) + x[k] + 0x5A827999, 3)
            d = rotl(d + g(a, b, c) + x[k + 4] + 0x5A827999, 5)
            c = rotl(c + g(d, a, b) + x[k + 8] + 0x5A827999, 9)
            b = rotl(b + g(c, d, a) + x[k + 12] + 0x5A827999, 13)
        for k in (0, 2, 1, 3):
            a = rotl(a + h(b, c, d) + x[k] + 0x6ED9EBA1, 3)
            d = rotl(d + h(a, b, c) + x[k + 8] + 0x6ED9EBA1, 9)
            c = rotl(c + h(d, a, b) + x[k + 4] + 0x6ED9EBA1, 11)
            b = rotl(b + h(c, d, a) + x[k + 12] + 0x6ED9EBA1, 15)
        a = (a + aa) & 0xFFFFFFFF
        b = (b + bb) & 0xFFFFFFFF
        c = (c + cc) & 0xFFFFFFFF
        d = (d + dd) & 0xFFFFFFFF
    return struct.pack("<4I", a, b, c, d)


def create_des_key(seven):
    """Spread 56 key bits (7 bytes) over 8 DES key bytes with odd parity."""
    s = seven
    raw = [s[0]]
    for k in range(1, 7):
        raw.append(((s[k - 1] << (8 - k)) | (s[k] >> k)) & 0xFF)
    raw.append((s[6] << 1) & 0xFF)
    out = bytearray()
    for v in raw:
        ones = bin(v >> 1).count("1")
        out.append((v & 0xFE) if ones % 2 else (v | 0x01))
    return bytes(out)


def des_encrypt_block(key8, block8):
    """Single DES of one 8-byte block (three equal keys make single DES)."""
    enc = Cipher(_TripleDES(key8 * 3), modes.ECB()).encryptor()
    return enc.update(block8) + enc.finalize()


def password_digest(password):
    """48 upper-case hex digits of the password digest of a narrow password
    (bytes), widened the way the installer widens it."""
    h = md4(widen(password))
    pieces = (h[0:7], h[7:14], h[14:16] + bytes(5))
    return b"".join(des_encrypt_block(create_des_key(p), LM_MAGIC) for p in pieces).hex().upper()


def md5_hex(data):
    return hashlib.md5(data).hexdigest()


# --- request checksum -----------------------------------------------------

def psum(data):
    """The request checksum of a narrow text: sum of i * byte[i] mod 256."""
    return sum(i * b for i, b in enumerate(data)) & 0xFF
