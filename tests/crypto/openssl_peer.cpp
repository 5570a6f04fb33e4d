/*
 * Implements the header's test helpers: hex conversion both ways, AES-CBC and DES-ECB encryption
 * and MD4, MD5 and SHA-256 digests through OpenSSL, the seed lookup and random bytes. Each cipher
 * and digest call first goes through LoadProviders, which loads the legacy and default providers
 * once per process and registers their unloading at exit. RunCipher and RunDigest fetch the
 * algorithm by name on each call and free it before returning. Any failed OpenSSL step gives an
 * empty result instead of an error. SeededRun chooses its seed first, so its trace and its
 * generator both use that value.
 */
#include "tests/crypto/openssl_peer.h"

#include <openssl/evp.h>
#include <openssl/provider.h>

#include <cctype>
#include <cstdlib>

namespace dvtest {

// Each byte becomes two digits, high nibble first: 0x3C gives "3C".
std::string Hex(const unsigned char* p, size_t n) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string s;
  s.reserve(2 * n);
  for (size_t i = 0; i < n; ++i) {
    s += kDigits[p[i] >> 4];
    s += kDigits[p[i] & 15];
  }
  return s;
}

std::string Hex(const Bytes& b) { return Hex(b.data(), b.size()); }

// Digits are paired in order, so "0a 1B" gives {0x0A, 0x1B}; a final odd digit is still pending
// when the loop ends and is dropped.
Bytes FromHex(const std::string& hex) {
  Bytes out;
  int nibble = -1;
  for (char ch : hex) {
    if (ch == ' ') continue;
    int v = std::isdigit(static_cast<unsigned char>(ch))
                ? ch - '0'
                : std::tolower(static_cast<unsigned char>(ch)) - 'a' + 10;
    if (nibble < 0) {
      nibble = v;
    } else {
      out.push_back(static_cast<unsigned char>(nibble * 16 + v));
      nibble = -1;
    }
  }
  return out;
}

Bytes FromText(const std::string& text) { return Bytes(text.begin(), text.end()); }

namespace {

OSSL_PROVIDER* gLegacy = nullptr;
OSSL_PROVIDER* gDefault = nullptr;

// Unloaded at exit so that the leak checker sees OpenSSL's state released.
void UnloadProviders() {
  if (gLegacy != nullptr) OSSL_PROVIDER_unload(gLegacy);
  if (gDefault != nullptr) OSSL_PROVIDER_unload(gDefault);
  gLegacy = gDefault = nullptr;
}

}  // namespace

bool LoadProviders() {
  // The function-local static runs the lambda only on the first call, and C++ makes that
  // initialisation thread-safe; later calls return the stored outcome without loading again or
  // registering the exit handler twice.
  static const bool loaded = [] {
    gLegacy = OSSL_PROVIDER_load(nullptr, "legacy");
    gDefault = OSSL_PROVIDER_load(nullptr, "default");
    std::atexit(UnloadProviders);
    return gLegacy != nullptr && gDefault != nullptr;
  }();
  return loaded;
}

namespace {

// Encrypts with a single Update and Final call into a buffer 32 bytes longer than the input, which
// leaves room for the padding block. Context and cipher are freed before ok is checked, so a
// failure leaks neither; the result is then cut to the n1 + n2 bytes actually written.
Bytes RunCipher(const char* name, const Bytes& key, const unsigned char* iv,
                const Bytes& in, bool pad) {
  LoadProviders();
  Bytes out(in.size() + 32);
  EVP_CIPHER* cipher = EVP_CIPHER_fetch(nullptr, name, nullptr);
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  int n1 = 0, n2 = 0;
  bool ok = cipher != nullptr && ctx != nullptr &&
            EVP_EncryptInit_ex(ctx, cipher, nullptr, key.data(), iv) == 1 &&
            EVP_CIPHER_CTX_set_padding(ctx, pad ? 1 : 0) == 1 &&
            EVP_EncryptUpdate(ctx, out.data(), &n1, in.data(),
                              static_cast<int>(in.size())) == 1 &&
            EVP_EncryptFinal_ex(ctx, out.data() + n1, &n2) == 1;
  EVP_CIPHER_CTX_free(ctx);
  EVP_CIPHER_free(cipher);
  if (!ok) return Bytes();
  out.resize(static_cast<size_t>(n1 + n2));
  return out;
}

Bytes RunDigest(const char* name, const Bytes& in) {
  LoadProviders();
  Bytes out(EVP_MAX_MD_SIZE);
  unsigned int n = 0;
  EVP_MD* md = EVP_MD_fetch(nullptr, name, nullptr);
  bool ok = md != nullptr && EVP_Digest(in.data(), in.size(), out.data(), &n, md, nullptr) == 1;
  EVP_MD_free(md);
  if (!ok) return Bytes();
  out.resize(n);
  return out;
}

}  // namespace

Bytes OpensslAesCbcEncrypt(const Bytes& key, const Bytes& iv, const Bytes& in) {
  // Any key size other than 16 or 24 selects AES-256.
  const char* name = key.size() == 16 ? "AES-128-CBC" : key.size() == 24 ? "AES-192-CBC" : "AES-256-CBC";
  return RunCipher(name, key, iv.data(), in, true);
}

Bytes OpensslDesEcb(const Bytes& key, const Bytes& block) {
  // ECB takes no IV, and with padding off one 8-byte block encrypts to exactly 8 bytes.
  return RunCipher("DES-ECB", key, nullptr, block, false);
}

Bytes OpensslMd4(const Bytes& in) { return RunDigest("MD4", in); }
Bytes OpensslMd5(const Bytes& in) { return RunDigest("MD5", in); }
Bytes OpensslSha256(const Bytes& in) { return RunDigest("SHA256", in); }

uint32_t TestSeed() {
  const char* env = std::getenv("DV_TEST_SEED");
  // Base 0 lets strtoul accept decimal, "0x" hex or leading-zero octal; an unset or empty variable
  // falls back to the fixed default.
  if (env != nullptr && *env != '\0') return static_cast<uint32_t>(std::strtoul(env, nullptr, 0));
  return 20240611u;
}

// Members are initialised in declaration order and seed is declared first, so the trace text and
// rng both see the seed just chosen.
SeededRun::SeededRun()
    : seed(TestSeed()),
      trace(__FILE__, __LINE__, "seed " + std::to_string(seed) + " (set DV_TEST_SEED to repeat)"),
      rng(seed) {}

// Each byte is the low 8 bits of one 32-bit generator output, so a given seed and length always
// give the same bytes.
Bytes RandomBytes(std::mt19937& rng, size_t n) {
  Bytes b(n);
  for (auto& x : b) x = static_cast<unsigned char>(rng() & 0xff);
  return b;
}

}  // namespace dvtest
