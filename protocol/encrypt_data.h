// EncryptData: the field encryption between the installer and the central
// server, built on the ciphers and digests of crypto/.
//
// - EncryptAES256HEX: a wide text and a key text become the upper-case hex
//   of the AES-256-CBC ciphertext of the text's bytes (zero initial value,
//   PKCS #7 padding). The cipher key is the 32 lower-case hex digits of the
//   MD5 of the key text's bytes, used byte for byte.
// - DecryptAES256HEX: the inverse, applied to every server answer.
// - Md4ThreeDesDigest: the 48-digit password digest: MD4 of the password's
//   bytes, split into three 7-byte DES keys that each encrypt "KGS!@#$%"
//   (three single-DES runs, not the chained cipher called triple DES).
// The bytes of a wide text are its 16-bit units, low byte first, without
// the terminating zero, on every host.
//
// Ownership: the AES operations store a newly malloc'ed wide text in *out
// without releasing what it held (pass a pointer initialised to null and
// release the result with xclrstrW). Md4ThreeDesDigest writes into the
// caller's buffer *out, which holds at least 49 bytes. Null arguments are
// refused without touching *out (Md4ThreeDesDigest with a null text writes
// the empty text).
//
// Each call sets up the cipher it needs afresh, so nothing carries over
// between calls. One object is used by one thread at a time.
#pragma once

#include <string>

#include "crypto/aes256.h"
#include "crypto/des.h"
#include "crypto/md4.h"
#include "crypto/md5.h"

class EncryptData : private DesCipher {
 public:
  enum : int { kDigestChars = 48 };  // the digest's digits (and a zero)

  EncryptData();

  // Always returns 0. An empty text stores nothing; an allocation failure
  // stores an allocated empty text.
  int EncryptAES256HEX(const char16_t* text, const char16_t* key, char16_t** out);
  // Always returns 0. *out is left untouched for a hex text that is null,
  // empty or of odd length; it receives the allocated empty text when the
  // ciphertext does not decrypt (length not a multiple of 32 digits, bad
  // padding, wrong key). Each pair of characters is one byte: the value of
  // its leading hex digits (either case), 0 when it starts with none.
  int DecryptAES256HEX(const char16_t* hex, const char16_t* key, char16_t** out);
  // Writes the password digest of `text` into the buffer *out (>= 49 bytes).
  void Md4ThreeDesDigest(const char16_t* text, char** out);
  // Spreads 7 key bytes over 8 DES key bytes, each with odd parity.
  static void CreateDesKey(const unsigned char* in, unsigned char* out);

 private:
  // The AES key for a key text: MD5 hex digits, 32 bytes and a zero.
  static void CipherKeyText(const char16_t* key, char keyText[33]);
  // Runs the padded AES-256-CBC helper (encrypting or decrypting) over the
  // len bytes at data in place, under the key text of `key`; its result.
  int CipherInPlace(bool encrypt, const char16_t* key, unsigned char* data, size_t len);

  Aes256 m_aes;
};

// A narrow text widened as xA2W widens it, encrypted with EncryptAES256HEX
// under `key`, and narrowed again: the upper-case hex that the server reads
// for a request value. Empty for an empty or null text or a null key.
std::string EncryptTextToHex(const char* plain, const char16_t* key);
// The inverse: `hex` widened as xA2W widens it, decrypted with
// DecryptAES256HEX under `key`, and narrowed as xW2A narrows it into *out.
// False, *out untouched, when that gives no text: hex null, empty or of odd
// length, key or out null. True otherwise; the empty text when the
// ciphertext does not decrypt.
bool DecryptHexToText(const char* hex, const char16_t* key, std::string* out);
