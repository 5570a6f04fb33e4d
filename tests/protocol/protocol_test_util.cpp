#include "protocol_test_util.h"

#include <cstdlib>
#include <cstring>

#include "installer/init_vars.h"
#include "installer/shared_state.h"
#include "util/strings.h"

std::vector<std::pair<std::string, std::string>> SplitForm(const std::string& body) {
  std::vector<std::pair<std::string, std::string>> out;
  std::size_t pos = 0;
  while (pos <= body.size()) {
    std::size_t amp = body.find('&', pos);
    if (amp == std::string::npos) amp = body.size();
    const std::string pair = body.substr(pos, amp - pos);
    const std::size_t eq = pair.find('=');
    out.emplace_back(pair.substr(0, eq), eq == std::string::npos ? "" : pair.substr(eq + 1));
    pos = amp + 1;
  }
  return out;
}

static void FreeTexts() {
  std::free(szNode);
  std::free(szCentralNode);
  std::free(szOwnerId);
  szNode = szCentralNode = szOwnerId = nullptr;
}

void ProtocolStateTest::SetUp() {
  FreeTexts();
  ResetSharedState();
  InitVars();
  std::strcpy(szPad, "0");
}

void ProtocolStateTest::TearDown() {
  FreeTexts();
  ResetSharedState();
}

void ProtocolStateTest::SetNodes(const std::string& node, const std::string& central,
                                 const std::string& owner) {
  FreeTexts();
  szNode = strdup(node.c_str());
  szCentralNode = strdup(central.c_str());
  szOwnerId = static_cast<char*>(std::calloc(kTextLarge, 1));
  xstrlcpy(szOwnerId, owner.c_str(), kTextLarge);
}
