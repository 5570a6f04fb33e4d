// Test support: OpenSSL's libcrypto as an independent peer for the
// cryptography tests, hex helpers for tables and failure messages, and a
// reproducible random source (SeededRun names its seed in every failure).
//
// OpenSSL 3 keeps MD4 and single DES in its "legacy" provider; LoadProviders()
// loads it (and "default") once per process and reports whether it worked.
// All functions return their result by value; nothing is shared.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace dvtest {

using Bytes = std::vector<unsigned char>;

// Upper-case hex of the bytes ("%02X" each).
std::string Hex(const Bytes& b);
std::string Hex(const unsigned char* p, size_t n);
// Bytes from hex digits (either case; spaces ignored).
Bytes FromHex(const std::string& hex);
Bytes FromText(const std::string& text);

bool LoadProviders();

// AES-CBC with PKCS #7 padding; key 16, 24 or 32 bytes, iv 16 bytes.
Bytes OpensslAesCbcEncrypt(const Bytes& key, const Bytes& iv, const Bytes& in);
// Single DES, one 8-byte block (ECB, no padding).
Bytes OpensslDesEcb(const Bytes& key, const Bytes& block);
Bytes OpensslMd4(const Bytes& in);
Bytes OpensslMd5(const Bytes& in);
Bytes OpensslSha256(const Bytes& in);

// Seed for randomized tests: DV_TEST_SEED from the environment when set,
// otherwise a fixed default, so that every run is reproducible.
uint32_t TestSeed();

Bytes RandomBytes(std::mt19937& rng, size_t n);

// A random source seeded with TestSeed(); while it lives, every failure
// message carries "seed N (set DV_TEST_SEED to repeat)".
struct SeededRun {
  SeededRun();
  const uint32_t seed;
  ::testing::ScopedTrace trace;
  std::mt19937 rng;
};

}  // namespace dvtest
