// Sha256: the SHA-256 message digest (FIPS 180-4), computed incrementally.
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
// digest. Which code an object uses is its own choice (Sha256Code, given
// when it is made): tests and measurements ask for the portable code without
// changing what any other object does.
#pragma once

#include <cstddef>
#include <cstdint>

enum : unsigned { kSha256Size = 32 };

// The code that digests the blocks.
enum class Sha256Code {
  kFastest,   // the SHA instructions where the processor has them, else portable
  kPortable,  // always the portable code
};

class Sha256 {
 public:
  explicit Sha256(Sha256Code code = Sha256Code::kFastest);
  void Reset();
  void Update(const unsigned char* data, size_t len);
  void Final(unsigned char out[kSha256Size]);

  static void Digest(const unsigned char* data, size_t len, unsigned char out[kSha256Size],
                     Sha256Code code = Sha256Code::kFastest);

  // Whether this object digests with the SHA instructions (false where the
  // processor lacks them, or with Sha256Code::kPortable).
  bool UsesProcessorInstructions() const;
  // Whether objects made with Sha256Code::kFastest use them.
  static bool ProcessorInstructionsAvailable();

 private:
  using BlocksFunction = void (*)(uint32_t*, const unsigned char*, size_t);
  void Blocks(const unsigned char* data, size_t count);

  BlocksFunction m_blocks;  // chosen once, by the constructor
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
