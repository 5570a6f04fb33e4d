/*
 * Builds the values the deployment tests share. PrepareRecord resets and refills the global
 * record, server and account, and points the record at the global server, so a test calls it
 * before handing testRecord on. ServePackage answers download requests with the built package, and
 * RunLevelLinks lists the KVOScript links found in the /etc rc folders.
 */
#include "tests/deployment/fixture.h"

#include <cstdlib>
#include <cstring>

#include "state/installation_record.h"
#include "state/params.h"
#include "tests/deployment/sandbox.h"
#include "util/strings.h"

namespace deploytest {

std::string ExpectedScript() { return dvtest::FileText(DV_EXPECTED_INIT_SCRIPT); }

InstallationRecord testRecord;
StampedServer testServer;
RegisteredAccount testAccount;

void PrepareRecord(const std::string& folder, const std::string& host,
                   const std::string& computerId) {
  // These strings are static, so the pointers taken from them below outlive this call; the next
  // call overwrites them.
  static std::string sFolder, sUrl;
  sFolder = folder;
  sUrl = "http://" + host + "/main/components/linux/default.asp";
  testServer = StampedServer();  // requests go to the test's server over http
  testServer.hasAddress = true;
  testServer.nodeHost = testServer.centralNodeHost = host;
  // Node and central targets are both parsed from the bare host root.
  ParseRequestUrl(("http://" + std::string(host) + "/").c_str(), &testServer.targets.node);
  testServer.targets.central = testServer.targets.node;
  testServer.ownerId = "77";
  testRecord.Clear();
  testRecord.SetServiceNames(sFolder.c_str());
  testRecord.componentCode = "44047";
  testRecord.componentUrl = sUrl.c_str();
  testRecord.bundleId = "com.kvo.connect.service";
  testRecord.server = &testServer;
  testAccount = RegisteredAccount();
  testAccount.ownerId = "77";
  testAccount.computerId = computerId;
  testAccount.computerPasswordDigest = "0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF";
  testAccount.sequence = 1234;
}

std::string ServiceProgram() { return DV_SERVICE_PROGRAM; }
std::string ServicePackage() { return DV_SERVICE_PACKAGE; }

HttpAnswer ServePackage(const std::string& target) {
  std::string package;
  // rfind with position 0 matches only when the target starts with the download path.
  if (target.rfind("/main/components/linux/default.asp?", 0) != 0 ||
      !ReadFile(ServicePackage(), &package))
    return {404, "Not found\n"};
  return {200, package};
}

std::vector<std::string> RunLevelLinks() {
  std::vector<std::string> out;
  for (const char* rc : {"rc0.d", "rc1.d", "rc2.d", "rc3.d", "rc4.d", "rc5.d", "rc6.d", "rcS.d"}) {
    for (const std::string& name : ListFolder(std::string("/etc/") + rc)) {
      // substr(3) drops the three-character prefix, so "S20KVOScript" matches.
      if (name.size() > 3 && name.substr(3) == "KVOScript") out.push_back(std::string(rc) + "/" + name);
    }
  }
  return out;
}

}  // namespace deploytest
