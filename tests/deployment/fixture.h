// Shared steps of the deployment tests: the installation record and shared
// state as the installation road sets them, the expected init script, the
// decryption of request values, and the stand-in service and its package.
#pragma once

#include <string>
#include <vector>

#include "tests/deployment/recording_server.h"
#include "tests/support/field_cipher.h"
#include "tests/support/files.h"

namespace deploytest {

// The init script byte for byte as the installer must write it (the file
// tests/installer/expected_init_script, which the end-to-end tests read
// too); empty when that file cannot be read.
std::string ExpectedScript();

// installInfo with the road's fixed fields, `folder` as the installation
// folder and the component script on `host`; InitVars and szNode/
// szCentralNode = host, accountOwnerId = "77", accountComputerId = computerId,
// computerPasswordDigest and accountSequence set.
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
