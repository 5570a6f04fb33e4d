/*
 * Puts the shared globals back to their start-up values: ports, country, language, the
 * authentication flag, and the key and default password copied through CopyWide.
 */
#include "installer/init_vars.h"

#include <cstring>

#include "installer/shared_state.h"

static void CopyWide(char16_t* dst, const char16_t* src, unsigned units) {
  unsigned i = 0;
  for (; i + 1 < units && src[i]; ++i) dst[i] = src[i];
  dst[i] = 0;
}

void InitVars() {
  iPortNode = 80;
  iPortCentralNode = 80;
  uiCodeCountry = 0;
  CopyWide(ENCRYPT_KEY, kEncryptKeyW, kWideKey);
  std::memset(szLang, 0, sizeof szLang);
  std::memcpy(szLang, "EN", 3);
  CopyWide(DEFAULTPWD, kDefaultPwdW, kWideKey);
  bExtendedAuth = false;
}
