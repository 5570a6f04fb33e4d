// Field encryption: AES-256 in hex and the DES password digest.

#include "protocol/encrypt_data.h"

#include <climits>
#include <cstdlib>
#include <cstring>

#include "crypto/hex_digits.h"
#include "util/wide_text_builder.h"
#include "util/strings.h"

namespace {

using dvcrypto::HexCase;
using dvcrypto::PutHex;

// The published LM magic, encrypted under each third of the MD4 digest.
const unsigned char kMagic[8] = {'K', 'G', 'S', '!', '@', '#', '$', '%'};

// Byte form of units [first, first + count): two bytes each, low byte first.
void PutUnits(const char16_t* units, size_t count, unsigned char* out) {
  // Writing each byte by shift, not copying the char16_t, keeps the order low byte first on every
  // host; out must hold 2 * count bytes.
  for (size_t i = 0; i < count; ++i) {
    const unsigned v = units[i];
    out[2 * i] = static_cast<unsigned char>(v & 0xff);
    out[2 * i + 1] = static_cast<unsigned char>(v >> 8);
  }
}

// Overwrites a buffer that held a password or key material.
void Wipe(void* p, size_t n) {
  // Storing through a volatile pointer keeps the compiler from dropping the zeroing as dead stores
  // just before the buffer is freed or leaves scope.
  volatile unsigned char* v = static_cast<volatile unsigned char*>(p);
  while (n-- > 0) *v++ = 0;
}

// Feeds the byte form of `text` to a digest in 256-byte pieces: no
// allocation, no failure, whatever the length.
template <typename Context>
void DigestByteForm(const char16_t* text, Context* ctx,
                    void (*update)(Context*, const unsigned char*, unsigned int)) {
  unsigned char chunk[256];
  const size_t n = wcslen(text);
  // Each piece covers up to 128 units (256 bytes), so 300 units go in as 256, 256 and 88 bytes, in
  // order, and the digest equals one taken over the whole byte form.
  for (size_t i = 0; i < n; i += sizeof chunk / 2) {
    const size_t units = (n - i < sizeof chunk / 2) ? n - i : sizeof chunk / 2;
    PutUnits(text + i, units, chunk);
    update(ctx, chunk, static_cast<unsigned int>(2 * units));
  }
  // The last piece of text is still in chunk, so it is zeroed before returning.
  Wipe(chunk, sizeof chunk);
}

char16_t* NewEmptyWide() {
  char16_t* w = static_cast<char16_t*>(malloc(sizeof(char16_t)));
  if (w != nullptr) w[0] = 0;
  return w;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// One byte from two characters: the value of the leading hex digits.
unsigned char PairValue(char hi, char lo) {
  // An invalid first digit gives 0 without reading the second; a valid one followed by a non-digit
  // gives its own value: "Fx" is 15, "xF" is 0.
  const int h = HexValue(hi);
  if (h < 0) return 0;
  const int l = HexValue(lo);
  if (l < 0) return static_cast<unsigned char>(h);
  return static_cast<unsigned char>(h * 16 + l);
}

}  // namespace

EncryptData::EncryptData() : m_aes() {}

void EncryptData::CipherKeyText(const char16_t* key, char keyText[33]) {
  Md5Context ctx;
  Md5Init(&ctx);
  DigestByteForm(key, &ctx, &Md5Update);
  Md5Final(&ctx);
  // The 16 digest bytes become 32 lower-case hex characters, and those characters, not the digest
  // bytes, are handed to AES as the key.
  PutHex(ctx.digest, sizeof ctx.digest, HexCase::kLower, keyText);
  keyText[32] = '\0';
  Wipe(&ctx, sizeof ctx);
}

int EncryptData::CipherInPlace(bool encrypt, const char16_t* key, unsigned char* data,
                               size_t len) {
  char keyText[33];
  CipherKeyText(key, keyText);
  const char* in = reinterpret_cast<const char*>(data);
  char* out = reinterpret_cast<char*>(data);
  // When encrypting, the caller sizes data for the padded output; callers treat a result that is
  // not positive as no output.
  const unsigned int n = static_cast<unsigned int>(len);
  const int result = encrypt ? m_aes.EncryptAES256(keyText, in, n, out)
                             : m_aes.DecryptAES256(keyText, in, n, out);
  Wipe(keyText, sizeof keyText);
  return result;
}

int EncryptData::EncryptAES256HEX(const char16_t* text, const char16_t* key,
                                  char16_t** out) {
  if (out == nullptr || text == nullptr || key == nullptr) return 0;
  const size_t n = wcslen(text);
  if (n == 0) return 0;  // the cipher produces nothing for an empty text

  // Byte form and ciphertext share one buffer of 16 * (2n/16 + 1) bytes.
  if (n > static_cast<size_t>(INT_MAX - 32) / 4) {  // hex would not fit either
    *out = NewEmptyWide();
    return 0;
  }
  const size_t bytes = 2 * n;
  // Leaves room for padding of 1 to 16 bytes: 5 units (10 bytes) give 16, and 8 units (16 bytes)
  // give 32, a whole padding block.
  const size_t cipherBytes = 16 * (bytes / 16 + 1);
  unsigned char* work = static_cast<unsigned char*>(malloc(cipherBytes));
  if (work == nullptr) {
    *out = NewEmptyWide();
    return 0;
  }
  PutUnits(text, n, work);

  const int produced = CipherInPlace(true, key, work, bytes);

  char16_t* result = nullptr;
  if (produced > 0) {
    WideTextBuilder hex;
    char16_t chunk[128];
    bool ok = true;
    // Each pass turns 64 ciphertext bytes into the 128 units of chunk, so 100 bytes go as 64 and
    // 36 (128 and 72 digits); a failed Append stops the loop and leaves result null.
    for (int i = 0; i < produced && ok; i += 64) {
      const int count = (produced - i < 64) ? produced - i : 64;
      PutHex(work + i, static_cast<size_t>(count), HexCase::kUpper, chunk);
      ok = hex.Append(chunk, static_cast<uint32_t>(2 * count));
    }
    if (ok) result = hex.Detach();
  }
  // Wiped over its full size whether or not encryption succeeded.
  Wipe(work, cipherBytes);
  free(work);
  *out = (result != nullptr) ? result : NewEmptyWide();
  return 0;
}

int EncryptData::DecryptAES256HEX(const char16_t* hex, const char16_t* key,
                                  char16_t** out) {
  if (out == nullptr || hex == nullptr || key == nullptr) return 0;
  char* narrow = nullptr;
  xW2A(hex, &narrow);
  if (narrow == nullptr) return 0;
  const size_t chars = strlen(narrow);
  if (chars % 2 != 0) {
    xclrstr(&narrow);
    return 0;
  }

  const size_t count = chars / 2;
  // The count is capped at INT_MAX because CipherInPlace passes it on as unsigned int; a larger
  // count is handled like a failed allocation.
  unsigned char* bytes = (count <= static_cast<size_t>(INT_MAX))
                             ? static_cast<unsigned char*>(malloc(count))
                             : nullptr;
  if (bytes == nullptr) {
    xclrstr(&narrow);
    *out = NewEmptyWide();
    return 0;
  }
  for (size_t i = 0; i < count; ++i) bytes[i] = PairValue(narrow[2 * i], narrow[2 * i + 1]);
  xclrstr(&narrow);

  // Only m > 0 counts as plain bytes left after the padding; any other value yields the empty
  // text.
  const int m = CipherInPlace(false, key, bytes, count);

  char16_t* result = nullptr;
  if (m > 0) {
    // m bytes read as units, low byte first; an odd last byte is a unit of
    // its own (high byte zero); then the terminating zero unit.
    const size_t units = (static_cast<size_t>(m) + 1) / 2;
    result = static_cast<char16_t*>(malloc((units + 1) * sizeof(char16_t)));
    if (result != nullptr) {
      for (size_t i = 0; i < units; ++i) {
        const unsigned lo = bytes[2 * i];
        // With m = 5 there are 3 units, and the third is bytes[4] with a high byte of 0.
        const unsigned hi = (2 * i + 1 < static_cast<size_t>(m)) ? bytes[2 * i + 1] : 0;
        result[i] = static_cast<char16_t>(lo | (hi << 8));
      }
      result[units] = 0;
    }
  }
  Wipe(bytes, count);
  free(bytes);
  *out = (result != nullptr) ? result : NewEmptyWide();
  return 0;
}

void EncryptData::Md4ThreeDesDigest(const char16_t* text, char** out) {
  // *out must already point to the caller's buffer of at least 49 bytes.
  if (out == nullptr || *out == nullptr) return;
  char* digits = *out;
  if (text == nullptr) {
    digits[0] = '\0';
    return;
  }

  // h = MD4 of the byte form.
  Md4Context ctx;
  Md4Init(&ctx);
  DigestByteForm(text, &ctx, &Md4Update);
  // Zero-filled to 21 bytes so keys can be read at offsets 0, 7 and 14; the third key takes digest
  // bytes 14 and 15 and five zeros.
  unsigned char h[21] = {0};  // 16 digest bytes and five zero bytes
  Md4Final(h, &ctx);

  unsigned char response[24];
  // Each piece encrypts the same 8 bytes under its own key, and the three results fill response in
  // order: 24 bytes, 48 hex digits.
  for (int piece = 0; piece < 3; ++piece) {
    unsigned char desKey[8];
    CreateDesKey(h + 7 * piece, desKey);
    EncryptDES(desKey, kMagic, response + 8 * piece);
    Wipe(desKey, sizeof desKey);
  }
  PutHex(response, sizeof response, HexCase::kUpper, digits);
  digits[kDigestChars] = '\0';
  Wipe(h, sizeof h);
  Wipe(response, sizeof response);
}

void EncryptData::CreateDesKey(const unsigned char* in, unsigned char* out) {
  // Bits 7..1 of out[k] carry bits 7k..7k+6 of the 56 key bits packed in in[0..6], counted from
  // the top bit of in[0]; bit 0 is replaced by parity below.
  out[0] = in[0];
  for (int k = 1; k <= 6; ++k) {
    out[k] = static_cast<unsigned char>((in[k - 1] << (8 - k)) | (in[k] >> k));
  }
  out[7] = static_cast<unsigned char>(in[6] << 1);
  for (int i = 0; i < 8; ++i) {
    int ones = 0;
    for (int bit = 1; bit < 8; ++bit) ones += (out[i] >> bit) & 1;
    // Bit 0 makes the count of ones odd: 0x00 (no ones above bit 0) becomes 0x01, and 0x03 (one)
    // becomes 0x02.
    out[i] = static_cast<unsigned char>((ones % 2 != 0) ? (out[i] & 0xfe) : (out[i] | 0x01));
  }
}

std::string EncryptTextToHex(const char* plain, const char16_t* key) {
  char16_t* wide = nullptr;
  char16_t* hexW = nullptr;
  char* hex = nullptr;
  xA2W(plain, &wide);
  EncryptData crypt;
  if (wide) crypt.EncryptAES256HEX(wide, key, &hexW);
  xW2A(hexW, &hex);
  // When no hex text came, the result is the empty string; the three temporaries are released
  // either way.
  std::string out = hex ? hex : "";
  xclrstr(&hex);
  xclrstrW(&hexW);
  xclrstrW(&wide);
  return out;
}

bool DecryptHexToText(const char* hex, const char16_t* key, std::string* out) {
  if (out == nullptr) return false;
  char16_t* wide = nullptr;
  char16_t* plainW = nullptr;
  xA2W(hex, &wide);
  EncryptData crypt;
  if (wide) crypt.DecryptAES256HEX(wide, key, &plainW);
  xclrstrW(&wide);
  // A null plainW means no text came; an allocated empty text, from a ciphertext that did not
  // decrypt, still returns true.
  if (plainW == nullptr) return false;
  char* plain = nullptr;
  xW2A(plainW, &plain);
  xclrstrW(&plainW);
  out->assign(plain ? plain : "");
  xclrstr(&plain);
  return true;
}
