// CSha256: the SHA-256 message digest (FIPS 180-4), computed incrementally.
//
// The state has a fixed size and lives wherever the caller puts it (the
// package download keeps one beside its read block): Update takes the bytes
// as they arrive, in pieces of any size, and Final writes the 32-byte digest.
// No allocation, no failure cases. After Final the object must be Reset
// before it digests again. A null input pointer is allowed only with
// length 0. Digest() hashes a whole buffer at once.
//
// On x86 processors with the SHA instructions (SHA-NI) the blocks go
// through them, otherwise through the portable code; both give the same
// digest.
#pragma once

#include <cstddef>
#include <cstdint>

enum : unsigned { kSha256Size = 32 };

class CSha256 {
 public:
  CSha256() { Reset(); }
  void Reset();
  void Update(const unsigned char* data, size_t len);
  void Final(unsigned char out[kSha256Size]);

  static void Digest(const unsigned char* data, size_t len, unsigned char out[kSha256Size]);

  // Whether the SHA instructions are used (false where the processor lacks
  // them, or after UsePortableOnly(true)).
  static bool UsesProcessorInstructions();
  // For tests and measurements: true keeps every digest, from then on, on
  // the portable code.
  static void UsePortableOnly(bool portable);

 private:
  void Blocks(const unsigned char* data, size_t count);

  uint32_t m_state[8];
  uint64_t m_bytes;  // bytes taken so far
  unsigned char m_pending[64];
  unsigned m_pendingLength;
};

// Reads exactly 64 hex digits (either case) into 32 bytes; false for any
// other text (shorter, longer, or a character that is not a hex digit).
bool ParseSha256Hex(const char* text, unsigned char out[kSha256Size]);
// Writes the 64 lower-case hex digits and a terminating zero (65 bytes).
void FormatSha256Hex(const unsigned char digest[kSha256Size], char out[2 * kSha256Size + 1]);
