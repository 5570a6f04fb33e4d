// Aes256: the AES block cipher (FIPS-197) with 128-, 192- and 256-bit
// keys, block by block or over whole buffers in CBC mode with PKCS #7 padding.
//
// Use: init() with a mode, a direction, the key and an optional initial value
// (null means sixteen zero bytes), then padEncrypt()/padDecrypt() on whole
// buffers, or encrypt()/decrypt() on single 16-byte blocks. The field
// encryption uses it as AES-256-CBC with a zero initial value through the
// EncryptAES256()/DecryptAES256() helpers.
//
// The object owns all of its state (fixed size, no allocation); the caller
// owns every buffer passed in. padEncrypt's output must hold
// 16 * (len / 16 + 1) bytes, padDecrypt's output len bytes. Input and output
// may be the same buffer. Every misuse is a negative result code, never a
// crash; a failed init() leaves the object not initialised.
//
// The rounds are table-driven (four 1 KiB lookup tables per direction), so
// their timing depends on the key and data through the cache: this is not a
// constant-time implementation. That is acceptable here, where the cipher
// protects request fields on a desktop installer and no attacker shares the
// machine's caches.
#pragma once

#include <cstdint>

class Aes256 {
 public:
  enum Mode : int32_t { ECB = 0, CBC = 1, CFB1 = 2 };
  enum Direction : int32_t { Encrypt = 0, Decrypt = 1 };
  enum KeyLength : int32_t { Key16Bytes = 0, Key24Bytes = 1, Key32Bytes = 2 };

  // Result codes. A positive result of the padded operations is the number
  // of output bytes.
  enum : int32_t {
    kSuccess = 0,                // init succeeded; padded operations: no input
    kUnsupportedMode = -1,
    kUnsupportedDirection = -2,
    kUnsupportedKeyLength = -3,
    kBadKey = -4,                // no key given
    kNotInitialized = -5,        // also padEncrypt on a decrypting cipher
    kBadDirection = -6,          // padDecrypt on an encrypting cipher
    kCorruptedData = -7,         // length not a multiple of 16, bad padding,
                                 // or a length whose output does not fit an int
  };

  enum : int32_t { kBlockSize = 16, kMaxRounds = 14 };

  Aes256();

  // Sets the cipher up; see the result codes. `iv` may be null (zero IV).
  int init(Mode mode, Direction dir, const unsigned char* key, KeyLength len,
           const unsigned char* iv);

  // init(CBC, Encrypt|Decrypt, key, 32 bytes, null) then padEncrypt /
  // padDecrypt. `key` is 32 bytes.
  int EncryptAES256(const char* key, const char* in, unsigned int len, char* out);
  int DecryptAES256(const char* key, const char* in, unsigned int len, char* out);

  // Padded CBC over a whole buffer. The object's initial value is left as
  // it is, so each call starts the chain afresh.
  int padEncrypt(const unsigned char* in, int len, unsigned char* out);
  int padDecrypt(const unsigned char* in, int len, unsigned char* out);

  // One 16-byte block with the current round keys (in and out may alias).
  void encrypt(const unsigned char* in, unsigned char* out) const;
  void decrypt(const unsigned char* in, unsigned char* out) const;

  // Key expansion of the key words (rounds - 6 of them, 4 bytes each) into
  // the round keys; keyEncToDec converts them for the decrypting rounds.
  void keySched(const unsigned char key[][4]);
  void keyEncToDec();

 private:
  enum : int32_t { kReady = 0, kNotReady = 1 };

  int32_t m_state;
  Mode m_mode;
  Direction m_direction;
  unsigned char m_initVector[kBlockSize];
  int32_t m_rounds;
  // Round keys, one 32-bit word per column, the column's bytes little-endian.
  uint32_t m_roundKeys[kMaxRounds + 1][4];
};
