// DesCipher: single DES (FIPS 46-3) on one 8-byte block.
//
// deskey() turns an 8-byte key into the cooked key schedule held by the
// object (32 words, two per round, in the order the rounds use them; edf 0
// encrypts, 1 decrypts); des() then runs one block. EncryptDES() does both.
// The low bit of every key byte is its parity bit and is ignored. The object
// owns only the schedule (fixed size, no allocation); the caller owns the
// 8-byte buffers, which may alias. There are no failure cases.
//
// The rounds are table-driven (the eight S-boxes merged with the P
// permutation into 64-entry tables), so their timing depends on the key and
// data through the cache: this is not a constant-time implementation, which
// is acceptable for the password digest it serves here.
#pragma once

#include <cstdint>

class DesCipher {
 public:
  enum : short { kEncrypt = 0, kDecrypt = 1 };

  DesCipher();

  // Single DES encryption of the 8-byte block `in` under the 8-byte `key`.
  void EncryptDES(const unsigned char* key, const unsigned char* in, unsigned char* out);

  // Builds the key schedule from an 8-byte key; edf kEncrypt or kDecrypt.
  void deskey(const unsigned char* key, short edf);
  // One 8-byte block with the current schedule.
  void des(const unsigned char* in, unsigned char* out) const;

  // 8 bytes to two words and back, most significant byte first.
  static void scrunch(const unsigned char* in, uint32_t* out);
  static void unscrun(const uint32_t* in, unsigned char* out);
  // Initial permutation, 16 rounds with the 32 cooked key words, final
  // permutation, in place on the two block words.
  static void desfunc(uint32_t* block, const uint32_t* keys);

  // cookey regroups the 32 raw round-key words (each round key as two
  // 24-bit halves) so that their 6-bit groups line up with the merged
  // tables, then stores them with usekey.
  void cookey(const uint32_t* raw);
  void usekey(const uint32_t* cooked);

 protected:
  uint32_t m_keySchedule[32];
};
