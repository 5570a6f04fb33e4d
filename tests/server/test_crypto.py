"""The server's field encryption, password digest and checksum, pinned to
vectors computed once with the openssl command-line tool (AES-256-CBC,
DES-ECB, MD4), independently of this code."""

import unittest

from serverhelp import dvcrypto

FIELD, DEFAULT = dvcrypto.FIELD_KEY, dvcrypto.DEFAULT_PWD


class AesHex(unittest.TestCase):
    VECTORS = [
        (DEFAULT, b"PLUGIN", "80AD71D67C0BF7FBF4EAC4CECA1D6F67"),
        (FIELD, b"demo", "5A0165AD2ED8B37747B5F4696D59EEA7"),
        (FIELD, b"#USRID=42\r\n", "31D91540A940AACCE804605D66E44478A098D4166C92E2DF8E4B8D21281B586E"),
        (DEFAULT, b"c=1&k=7", "C3C186D9080074E6721EA3E1599736BD"),
        # a byte over 127 is widened by sign extension: 0xE4 -> unit 0xFFE4
        (FIELD, b"P\xe4", "0BD47803CEB34BB6A6913A658A0DE967"),
    ]

    def test_encrypts_to_known_vectors(self):
        for key, plain, want in self.VECTORS:
            with self.subTest(plain=plain):
                self.assertEqual(dvcrypto.encrypt_narrow_hex(plain, key), want)

    def test_decrypts_known_vectors_in_either_case(self):
        for key, plain, hex_text in self.VECTORS:
            with self.subTest(plain=plain):
                self.assertEqual(dvcrypto.decrypt_hex_narrow(hex_text, key), plain)
                self.assertEqual(dvcrypto.decrypt_hex_narrow(hex_text.lower(), key), plain)

    def test_key_is_ascii_md5_hex_of_utf16_key_text(self):
        self.assertEqual(dvcrypto.aes_key(FIELD), b"32b663a7ed0a40d4dd839b329459fdeb")
        self.assertEqual(dvcrypto.aes_key(DEFAULT), b"178e8d8842ef8b479d4c1c5e5e1b71bf")

    def test_hex_length_follows_widened_length(self):
        for units, digits in ((1, 32), (7, 32), (8, 64), (16, 96), (300, 1216)):
            with self.subTest(units=units):
                self.assertEqual(len(dvcrypto.encrypt_narrow_hex(b"a" * units, FIELD)), digits)

    def test_undecryptable_texts_give_none(self):
        good = dvcrypto.encrypt_narrow_hex(b"secret value", FIELD)
        cases = {
            "odd length": good[:-1],
            "not hex": "ZZ" + good[2:],
            "15 bytes": good[:30],
            "other key": dvcrypto.encrypt_narrow_hex(b"secret value", DEFAULT),
            "spoilt last block": good[:-2] + ("00" if good[-2:] != "00" else "11"),
            "sign in hex": "+1" + good[2:],
            "odd plaintext length": dvcrypto.aes_encrypt(b"abc", FIELD).hex(),
        }
        for name, text in cases.items():
            with self.subTest(name):
                self.assertIsNone(dvcrypto.decrypt_hex_narrow(text, FIELD))

    def test_empty_hex_is_the_empty_value(self):
        self.assertEqual(dvcrypto.decrypt_hex_narrow("", FIELD), b"")

    def test_narrowing_stops_at_a_zero_unit(self):
        self.assertEqual(dvcrypto.narrow(b"a\x00b\x00\x00\x00c\x00"), b"ab")
        self.assertEqual(dvcrypto.widen(b"a\x80\xff"), b"a\x00\x80\xff\xff\xff")


class PasswordDigest(unittest.TestCase):
    def test_md4_matches_rfc1320(self):
        for text, want in ((b"", "31d6cfe0d16ae931b73c59d7e0c089c0"),
                           (b"a", "bde52cb31de33e46245e05fbdbd6fb24"),
                           (b"abc", "a448017aaf21d8525fc10ae87aa6729d"),
                           (b"message digest", "d9130a8164549fe818874806e1c7014b"),
                           (b"1234567890" * 8, "e33b4ddc9c38f2199c3e7b164fcc0536")):
            with self.subTest(text=text):
                self.assertEqual(dvcrypto.md4(text).hex(), want)

    def test_des_of_lm_magic_under_zero_key(self):
        key = dvcrypto.create_des_key(bytes(7))
        self.assertEqual(dvcrypto.des_encrypt_block(key, b"KGS!@#$%").hex().upper(), "AAD3B435B51404EE")

    def test_create_des_key_spreads_bits_with_odd_parity(self):
        self.assertEqual(dvcrypto.create_des_key(bytes(7)), b"\x01" * 8)
        self.assertEqual(dvcrypto.create_des_key(b"\xff" * 7), b"\xfe" * 8)
        # one bit set in the first byte lands in the top of the first key byte
        self.assertEqual(dvcrypto.create_des_key(b"\x80" + bytes(6)).hex(), "8001010101010101")

    def test_digest_matches_known_vectors(self):
        for password, want in ((b"", "3C3A308F6764F97156159AAD32BA47DD7BC297E71E0C6F24"),
                               (b"demo123", "82C2D723D7D58470FE2D6EE739F2CFD06AF192BC5EA10490"),
                               (b"P\xe4ss", "898CFCEE292E0FE6C334EE17C2101CFE64A07E7F4FE8D5B3")):
            with self.subTest(password=password):
                self.assertEqual(dvcrypto.password_digest(password), want)


class Psum(unittest.TestCase):
    def test_weighted_byte_sum_modulo_256(self):
        for text, want in ((b"abc", 40), (b"", 0), (b"x", 0), (b"\x00\xff", 255),
                           (b"\x00\xff\xff", (255 + 510) % 256)):
            with self.subTest(text=text):
                self.assertEqual(dvcrypto.psum(text), want)


if __name__ == "__main__":
    unittest.main()
