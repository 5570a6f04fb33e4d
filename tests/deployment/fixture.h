// Shared steps of the deployment tests: the installation record, server and
// account values as the installation road makes them, the expected init script, the
// decryption of request values, and the stand-in service and its package.
#pragma once

#include <string>
#include <vector>

#include "state/installation_record.h"
#include "state/params.h"
#include "state/registered_account.h"
#include "tests/deployment/recording_server.h"
#include "tests/support/field_cipher.h"
#include "tests/support/files.h"

namespace deploytest {

// The init script byte for byte as the installer must write it (the file
// tests/installer/expected_init_script, which the end-to-end tests read
// too); empty when that file cannot be read.
std::string ExpectedScript();

// The installation record, the stamped server and the registered account
// that the deployment tests work on: what the road's prepared installation
// and its registration hand the deployment, built here by the tests.
extern InstallationRecord testRecord;
extern StampedServer testServer;
extern RegisteredAccount testAccount;

// testRecord with the road's fixed fields, `folder` as the installation
// folder and the component script on `host`, pointing at testServer;
// testServer's node and central node = host (over http), its owner "77";
// testAccount's owner "77", computer id = computerId, its password digest
// and sequence number set.
void PrepareRecord(const std::string& folder, const std::string& host,
                   const std::string& computerId = "4711");

// The plain text of an upper-case hex value encrypted under `key` (narrow).
using dvtest::DecryptForTest;

// The stand-in service program and its zip package as built.
std::string ServiceProgram();
std::string ServicePackage();
// An HttpServer handler that answers a service download
// ("/main/components/linux/default.asp?...") with the package, anything
// else with 404.
HttpAnswer ServePackage(const std::string& target);

// The run-level links that name KVOScript, as "rc2.d/S20KVOScript".
std::vector<std::string> RunLevelLinks();

// Changes the working folder for the lifetime of the object.
using dvtest::InFolder;

}  // namespace deploytest
