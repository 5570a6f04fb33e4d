// Test support: the field cipher from the test's side. The product encrypts
// request values and the server's answers as upper-case hex of AES under a
// key text; tests encrypt and decrypt with the same library to build answers
// and to read what a request carried. Needs dv_protocol (linked by
// dv_test_support).
#pragma once

#include <string>

namespace dvtest {

// Upper-case hex of the AES encryption of `plain` (widened byte by byte)
// under `key`, as the server writes its answers.
std::string EncryptForTest(const std::string& plain, const char16_t* key = u"qorvantimel");
// The narrow text that `hex` decrypts to under `key` (empty when it does not
// decrypt).
std::string DecryptForTest(const std::string& hex, const char16_t* key = u"qorvantimel");

}  // namespace dvtest
