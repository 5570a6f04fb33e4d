// Fuzz harness: the parameter block reader (GetParam, ParseNode, ReadStampedServer)
// on arbitrary blocks of up to 4096 bytes, zero-terminated as in the program
// file. Besides the sanitizers, it checks what the reader promises: values
// are non-empty pieces of the block, hosts are never longer than their URL,
// and ReadStampedServer gives a usable value.
#include <strings.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz/fuzz_support.h"
#include "state/params.h"
#include "state/account_texts.h"

static void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "params_fuzzer: %s\n", what);
    std::abort();
  }
}

static void LookUp(const char* text, const char* name, char open, char close) {
  char* value = static_cast<char*>(std::malloc(4));  // released by GetParam
  Check(value != nullptr, "out of memory");
  std::memcpy(value, "old", 4);
  bool found = GetParam(text, name, &value, open, close);
  if (!*text || !*name) {
    Check(!found, "found a value in an empty text or for an empty name");
    std::free(value);
    return;
  }
  if (found) {
    Check(value && value[0] != '\0', "a found value is empty");
    Check(std::strstr(text, value) != nullptr, "a found value is not part of the block");
    // (The close character is looked for in the lower-cased text.)
    if (close != '\0' && !(close >= 'A' && close <= 'Z'))
      Check(std::strchr(value, close) == nullptr, "a value runs past its close character");
  } else {
    Check(value == nullptr, "a failed lookup left a value behind");
  }

  // The host part of whatever was found, in its own buffer and in place.
  if (found) {
    const size_t len = std::strlen(value);
    char* host = static_cast<char*>(std::malloc(len + 1));
    Check(host != nullptr, "out of memory");
    int32_t port = 0;
    bool https = false;
    ParseNode(value, host, &port, &https);
    Check(https == (strncasecmp(value, "https://", 8) == 0), "ParseNode misreads the scheme");
    Check(port == (https ? 443 : 80), "ParseNode port is not that of the scheme");
    Check(std::strlen(host) <= len, "host longer than its URL");
    ParseNode(value, value, &port);
    Check(std::strcmp(host, value) == 0, "ParseNode in place differs from ParseNode into a copy");
    std::free(host);
  }
  std::free(value);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static char block[kParamBlockSize];
  const size_t n = size < kParamBlockSize - 1 ? size : kParamBlockSize - 1;
  std::memset(block, 0, sizeof block);
  std::memcpy(block, data, n);

  LookUp(block, "url", '(', ')');
  LookUp(block, "own", '(', ')');
  // A name and delimiters taken from the input itself.
  if (n >= 3) {
    const size_t nameLen = 1 + data[0] % 8;
    std::string name(block + 3, strnlen(block + 3, nameLen));
    LookUp(block, name.c_str(), static_cast<char>(data[1]), static_cast<char>(data[2]));
  }

  const StampedServer server = ReadStampedServer(block);
  const bool found = server.hasAddress;
  Check(!server.ownerId.empty(), "no owner text after ReadStampedServer");
  Check(server.ownerId.size() < kTextLarge, "owner text longer than the settings file holds");
  if (found) {
    Check(!server.nodeHost.empty() && !server.centralNodeHost.empty(),
          "found a server without a host");
    const RequestTarget& node = server.targets.node;
    Check(node.Valid() && server.nodePort == node.port &&
              server.centralNodePort == server.nodePort &&
              server.targets.central.https == node.https && node.hostText == server.nodeHost,
          "ports or scheme differ from where the requests go");
    Check(server.nodeHost == server.centralNodeHost, "node and central node differ");
  } else {
    Check(server.nodeHost.empty() && server.centralNodeHost.empty() &&
              !server.targets.node.Valid(),
          "hosts left behind without a server address");
  }
  // A second read gives the same value.
  const StampedServer again = ReadStampedServer(block);
  Check(again.hasAddress == found && again.nodeHost == server.nodeHost &&
            again.ownerId == server.ownerId,
        "ReadStampedServer is not repeatable");
  return 0;
}
