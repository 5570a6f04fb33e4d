#include "tests/support/field_cipher.h"

#include "protocol/encrypt_data.h"
#include "util/strings.h"

namespace dvtest {

std::string EncryptForTest(const std::string& plain, const char16_t* key) {
  return EncryptTextToHex(plain.c_str(), key);
}

std::string DecryptForTest(const std::string& hex, const char16_t* key) {
  char16_t* wide = nullptr;
  char16_t* plainW = nullptr;
  char* plain = nullptr;
  xA2W(hex.c_str(), &wide);
  EncryptData crypt;
  if (wide) crypt.DecryptAES256HEX(wide, key, &plainW);
  xW2A(plainW, &plain);
  std::string out = plain ? plain : "";
  xclrstr(&plain);
  xclrstrW(&plainW);
  xclrstrW(&wide);
  return out;
}

}  // namespace dvtest
