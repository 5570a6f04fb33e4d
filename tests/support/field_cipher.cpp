/*
 * Thin wrappers that pass std::string text to the protocol library's hex cipher calls and return
 * the result as a string.
 */
#include "tests/support/field_cipher.h"

#include "protocol/encrypt_data.h"

namespace dvtest {

std::string EncryptForTest(const std::string& plain, const char16_t* key) {
  return EncryptTextToHex(plain.c_str(), key);
}

std::string DecryptForTest(const std::string& hex, const char16_t* key) {
  std::string out;
  DecryptHexToText(hex.c_str(), key, &out);
  return out;
}

}  // namespace dvtest
