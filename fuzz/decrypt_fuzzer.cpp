// Fuzz harness: EncryptData::DecryptAES256HEX on arbitrary hex texts and
// keys, and the encrypt-then-decrypt round trip on arbitrary wide texts.
//
// Input: a flags byte (bit 0: the text is given as 16-bit units, two bytes
// each, low byte first; otherwise every byte is widened as xA2W does), a key
// length byte (0..32 units, two bytes each), the key, then the text.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "protocol/encrypt_data.h"
#include "util/strings.h"

static void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "decrypt_fuzzer: %s\n", what);
    std::abort();
  }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput in(data, size);
  const uint8_t flags = in.Byte();
  const size_t keyUnits = in.Byte() % 33;
  std::vector<char16_t> key = FuzzUnits(in.Bytes(2 * keyUnits), true);
  std::vector<char16_t> text = FuzzUnits(in.Rest(), (flags & 1) != 0);

  EncryptData crypt;
  const size_t textLen = wcslen(text.data());

  // Decryption of the text taken as hex.
  char16_t* plain = nullptr;
  Check(crypt.DecryptAES256HEX(text.data(), key.data(), &plain) == 0, "DecryptAES256HEX result");
  char* narrow = nullptr;
  xW2A(text.data(), &narrow);
  const size_t hexChars = narrow ? std::strlen(narrow) : 0;
  xclrstr(&narrow);
  if (hexChars == 0 || hexChars % 2 != 0)
    Check(plain == nullptr, "output for an empty or odd hex text");
  else
    Check(plain != nullptr, "no output for an even hex text");
  // The plaintext is at most half the ciphertext bytes, i.e. a quarter of
  // the hex digits, in units: half of that.
  if (plain) Check(wcslen(plain) <= hexChars / 4, "plaintext longer than the ciphertext allows");
  xclrstrW(&plain);

  // Round trip: whatever the server encrypts, the installer reads back.
  if (textLen > 0) {
    char16_t* hex = nullptr;
    crypt.EncryptAES256HEX(text.data(), key.data(), &hex);
    Check(hex != nullptr, "no ciphertext");
    const size_t hexLen = wcslen(hex);
    Check(hexLen == 32 * ((2 * textLen) / 16 + 1), "ciphertext length");
    for (size_t i = 0; i < hexLen; ++i)
      Check((hex[i] >= '0' && hex[i] <= '9') || (hex[i] >= 'A' && hex[i] <= 'F'),
            "ciphertext is not upper-case hex");
    crypt.DecryptAES256HEX(hex, key.data(), &plain);
    Check(plain != nullptr && wcslen(plain) == textLen &&
              std::memcmp(plain, text.data(), textLen * sizeof(char16_t)) == 0,
          "round trip changed the text");
    xclrstrW(&plain);
    // Lower-case digits decrypt alike.
    for (size_t i = 0; i < hexLen; ++i)
      if (hex[i] >= 'A' && hex[i] <= 'F') hex[i] = static_cast<char16_t>(hex[i] - 'A' + 'a');
    crypt.DecryptAES256HEX(hex, key.data(), &plain);
    Check(plain != nullptr && wcslen(plain) == textLen &&
              std::memcmp(plain, text.data(), textLen * sizeof(char16_t)) == 0,
          "lower-case ciphertext decrypts differently");
    xclrstrW(&plain);
    xclrstrW(&hex);
  }
  return 0;
}
