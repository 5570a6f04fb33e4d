#include "tests/support/field_cipher.h"

#include "protocol/encrypt_data.h"
#include "util/strings.h"

namespace dvtest {

std::string EncryptForTest(const std::string& plain, const char16_t* key) {
  char16_t* wide = nullptr;
  char16_t* hexW = nullptr;
  char* hex = nullptr;
  xA2W(plain.c_str(), &wide);
  EncryptData crypt;
  crypt.EncryptAES256HEX(wide, key, &hexW);
  xW2A(hexW, &hex);
  std::string out = hex ? hex : "";
  xclrstr(&hex);
  xclrstrW(&hexW);
  xclrstrW(&wide);
  return out;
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
