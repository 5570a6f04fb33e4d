// Throughput of this project's AES-256-CBC encryption and MD5 against
// OpenSSL's, on 16 KiB buffers, in the same run.
//
// OpenSSL picks its code paths from the processor's capability bits when the
// library loads, before main, so the program runs in three stages, each
// re-executing itself with a narrower OPENSSL_ia32cap:
//   1. all capabilities: OpenSSL AES with the AES instructions (for reference);
//   2. AES-NI masked: OpenSSL's vector-permutation AES (SSSE3);
//   3. AES-NI and SSSE3 masked: OpenSSL's table-driven AES, which is the peer
//      of ours; all comparisons are made here.
// The figure of stage 1 shows that stage 3 really left the AES
// instructions (it must be far slower). Stage 3 also times OpenSSL's
// low-level AES_cbc_encrypt, which on x86-64 is always its table-driven
// assembly whatever the capability bits: the EVP figure of stage 3 should
// match it, while stage 2 shows the vector-permutation path for reference.
//
// Usage: crypto_bench [seconds per measurement, default 0.25]

// AES_cbc_encrypt is deprecated in favour of EVP, but it is the direct way
// to reach the table-driven code.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/aes.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "crypto/aes256.h"
#include "crypto/md5.h"

namespace {

constexpr size_t kBufferBytes = 16 * 1024;
constexpr int kRounds = 7;  // best of, interleaving the two sides

// Capability masks: bit 57 is AES-NI, bit 41 SSSE3 (the vector-permutation
// AES needs it), both in the processor-feature word of OPENSSL_ia32cap.
const char kMaskAesNi[] = "~0x200000000000000";
const char kMaskAesNiAndSsse3[] = "~0x200020000000000";

double Seconds() {
  using Clock = std::chrono::steady_clock;
  return std::chrono::duration<double>(Clock::now().time_since_epoch()).count();
}

// Runs fn repeatedly for about `budget` seconds; returns MiB/s.
template <typename Fn>
double Throughput(Fn fn, double budget) {
  fn();  // warm caches and tables
  long iterations = 0;
  const double start = Seconds();
  double now = start;
  do {
    for (int i = 0; i < 16; ++i) fn();
    iterations += 16;
    now = Seconds();
  } while (now - start < budget);
  return static_cast<double>(iterations) * kBufferBytes / (now - start) / (1024.0 * 1024.0);
}

struct OpensslAes {
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  std::vector<unsigned char> out = std::vector<unsigned char>(kBufferBytes + 32);
  unsigned char iv[16] = {0};

  explicit OpensslAes(const unsigned char* key) {
    EVP_EncryptInit_ex(ctx, EVP_aes_256_cbc(), nullptr, key, iv);
  }
  ~OpensslAes() { EVP_CIPHER_CTX_free(ctx); }
  int Run(const unsigned char* in) {
    int n1 = 0, n2 = 0;
    EVP_EncryptInit_ex(ctx, nullptr, nullptr, nullptr, iv);  // restart the chain
    EVP_EncryptUpdate(ctx, out.data(), &n1, in, static_cast<int>(kBufferBytes));
    EVP_EncryptFinal_ex(ctx, out.data() + n1, &n2);
    return n1 + n2;
  }
};

double MeasureOpensslAes(const unsigned char* key, const unsigned char* in, double budget) {
  OpensslAes aes(key);
  double best = 0;
  for (int r = 0; r < 3; ++r) best = std::max(best, Throughput([&] { aes.Run(in); }, budget));
  return best;
}

[[noreturn]] void NextStage(char** argv, const char* stage, const char* mask,
                            const char* figureName, double figure) {
  char value[64];
  std::snprintf(value, sizeof value, "%.3f", figure);
  setenv(figureName, value, 1);
  setenv("DV_BENCH_STAGE", stage, 1);
  setenv("OPENSSL_ia32cap", mask, 1);
  execv("/proc/self/exe", argv);
  std::perror("crypto_bench: re-executing itself");
  std::exit(2);
}

double EnvFigure(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::atof(v) : 0.0;
}

}  // namespace

int main(int argc, char** argv) {
  const double budget = (argc > 1) ? std::atof(argv[1]) : 0.25;
  std::vector<unsigned char> input(kBufferBytes);
  unsigned seed = 12345;
  for (auto& b : input) b = static_cast<unsigned char>((seed = seed * 1103515245u + 12345u) >> 16);
  unsigned char key[32];
  for (int i = 0; i < 32; ++i) key[i] = static_cast<unsigned char>(i * 37 + 11);

  const char* stageEnv = std::getenv("DV_BENCH_STAGE");
  const std::string stage = stageEnv ? stageEnv : "";
  if (stage.empty()) {
    NextStage(argv, "vpaes", kMaskAesNi, "DV_BENCH_AESNI",
              MeasureOpensslAes(key, input.data(), budget));
  }
  if (stage == "vpaes") {
    NextStage(argv, "table", kMaskAesNiAndSsse3, "DV_BENCH_VPAES",
              MeasureOpensslAes(key, input.data(), budget));
  }

  // Stage 3: both sides table-driven.
  Aes256 ours;
  ours.init(Aes256::CBC, Aes256::Encrypt, key, Aes256::Key32Bytes, nullptr);
  std::vector<unsigned char> ourOut(kBufferBytes + 16);
  OpensslAes peer(key);
  const int peerLen = peer.Run(input.data());
  const int ourLen = ours.padEncrypt(input.data(), static_cast<int>(kBufferBytes), ourOut.data());
  if (ourLen != peerLen || std::memcmp(ourOut.data(), peer.out.data(), ourOut.size()) != 0) {
    std::fprintf(stderr, "crypto_bench: AES outputs differ\n");
    return 1;
  }

  EVP_MD_CTX* mdctx = EVP_MD_CTX_new();
  const EVP_MD* md5 = EVP_md5();
  unsigned char ourDigest[16], peerDigest[EVP_MAX_MD_SIZE];
  unsigned int peerDigestLen = 0;
  auto peerMd5 = [&] {
    EVP_DigestInit_ex(mdctx, md5, nullptr);
    EVP_DigestUpdate(mdctx, input.data(), kBufferBytes);
    EVP_DigestFinal_ex(mdctx, peerDigest, &peerDigestLen);
  };
  auto ourMd5 = [&] { DigestMD5(input.data(), kBufferBytes, ourDigest); };
  peerMd5();
  ourMd5();
  if (peerDigestLen != 16 || std::memcmp(ourDigest, peerDigest, 16) != 0) {
    std::fprintf(stderr, "crypto_bench: MD5 outputs differ\n");
    return 1;
  }

  // The low-level table-driven routine on the same buffer (no padding block:
  // 1024 blocks against our 1025, so it is favoured by 0.1%).
  AES_KEY lowKey;
  AES_set_encrypt_key(key, 256, &lowKey);
  std::vector<unsigned char> lowOut(kBufferBytes);
  auto lowLevel = [&] {
    unsigned char iv[16] = {0};
    AES_cbc_encrypt(input.data(), lowOut.data(), kBufferBytes, &lowKey, iv, AES_ENCRYPT);
  };
  lowLevel();
  if (std::memcmp(lowOut.data(), ourOut.data(), kBufferBytes) != 0) {
    std::fprintf(stderr, "crypto_bench: AES_cbc_encrypt output differs\n");
    return 1;
  }

  double ourAes = 0, peerAes = 0, lowAes = 0, ourMd = 0, peerMd = 0;
  for (int r = 0; r < kRounds; ++r) {
    ourAes = std::max(ourAes, Throughput([&] {
      ours.padEncrypt(input.data(), static_cast<int>(kBufferBytes), ourOut.data());
    }, budget));
    peerAes = std::max(peerAes, Throughput([&] { peer.Run(input.data()); }, budget));
    lowAes = std::max(lowAes, Throughput(lowLevel, budget));
    ourMd = std::max(ourMd, Throughput(ourMd5, budget));
    peerMd = std::max(peerMd, Throughput(peerMd5, budget));
  }
  EVP_MD_CTX_free(mdctx);

  const double aesNi = EnvFigure("DV_BENCH_AESNI");
  const double vpaes = EnvFigure("DV_BENCH_VPAES");
  const bool softwarePath = peerAes < 0.5 * aesNi;
  std::printf("OpenSSL AES-256-CBC (MiB/s): all capabilities (AES-NI) %.1f; AES-NI masked "
              "(vector-permutation) %.1f; AES-NI and SSSE3 masked %.1f "
              "(OPENSSL_ia32cap=%s); AES_cbc_encrypt table-driven %.1f\n",
              aesNi, vpaes, peerAes, kMaskAesNiAndSsse3, lowAes);
  std::printf("AES instructions %s\n", softwarePath ? "off in the compared run (far slower than with them)"
                                                    : "NOT off: masking had no effect");
  std::printf("%-32s %12s %13s %7s\n", "16 KiB buffers", "ours MiB/s", "OpenSSL MiB/s", "ratio");
  std::printf("%-32s %12.1f %13.1f %7.2f\n", "AES-256-CBC encrypt (EVP)", ourAes, peerAes,
              ourAes / peerAes);
  std::printf("%-32s %12.1f %13.1f %7.2f\n", "AES-256-CBC (AES_cbc_encrypt)", ourAes, lowAes,
              ourAes / lowAes);
  std::printf("%-32s %12.1f %13.1f %7.2f\n", "MD5", ourMd, peerMd, ourMd / peerMd);
  const bool met = ourAes >= 0.8 * peerAes && ourMd >= 0.8 * peerMd;
  std::printf("target (ratio >= 0.80 for both): %s\n", met ? "met" : "NOT met");
  return softwarePath ? 0 : 3;
}
