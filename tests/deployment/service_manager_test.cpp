// The table of service managers (deployment/service_manager.h): its rows in
// the detection's order, each row's files and folders, the texts each init
// system reads as they are written, and the one answer to whether an
// installation is present. The machine's files are the sandbox's.
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "deployment/init_system.h"
#include "deployment/service_manager.h"
#include "deployment/service_manager_sysv.h"
#include "settings/settings_file.h"
#include "state/installation_record.h"
#include "tests/deployment/fixture.h"
#include "tests/deployment/sandbox.h"

using namespace deploytest;

namespace {

const char kExpectedUnit[] =
    "[Unit]\n"
    "Description=DIRoverizo remote-access service\n"
    "Wants=network-online.target\n"
    "After=network-online.target\n"
    "\n"
    "[Service]\n"
    "Type=exec\n"
    "ExecStart=/root/KVO/ZEZiduzude\n"
    "WorkingDirectory=/root/KVO\n"
    "Restart=on-failure\n"
    "RestartSec=5\n"
    "ExecStartPost=/bin/sh -c 'echo $MAINPID > /var/run/ZEZiduzude.pid'\n"
    "ExecStopPost=/bin/rm -f /var/run/ZEZiduzude.pid\n"
    "\n"
    "[Install]\n"
    "WantedBy=multi-user.target\n";

const char kExpectedOpenRcScript[] =
    "#!/sbin/openrc-run\n"
    "# DIRoverizo remote-access service, written by diroverizo-setup.\n"
    "\n"
    "description=\"DIRoverizo remote-access service\"\n"
    "command=\"/root/KVO/ZEZiduzude\"\n"
    "command_background=\"yes\"\n"
    "pidfile=\"/var/run/ZEZiduzude.pid\"\n"
    "directory=\"/root/KVO\"\n"
    "\n"
    "depend() {\n"
    "\tuse net\n"
    "\tafter net networking firewall\n"
    "}\n";

// The rows as the detection asks them, with their names and the file each
// registers.
const struct {
  InitSystem system;
  const char* shownName;
  const char* logName;
  const char* registrationFile;
} kExpectedRows[] = {
    {InitSystem::kSystemd, "systemd", "systemd", "/etc/systemd/system/diroverizo.service"},
    {InitSystem::kOpenRc, "OpenRC", "OpenRC", "/etc/init.d/diroverizo"},
    {InitSystem::kUpdateRcD, "update-rc.d", "SysV init (update-rc.d)", "/etc/init.d/KVOScript"},
    {InitSystem::kChkconfig, "chkconfig", "SysV init (chkconfig)", "/etc/init.d/KVOScript"},
};

}  // namespace

// The texts the init systems read, byte for byte; the SysV script is
// compared with tests/deployment/expected_init_script.
TEST(ServiceManagerTexts, AreWrittenByteForByte) {
  EXPECT_EQ(std::string(kExpectedUnit), kSystemdUnitText);
  EXPECT_EQ(std::string(kExpectedOpenRcScript), kOpenRcScriptText);
  EXPECT_EQ(ExpectedScript(), kServiceScriptText);
}

// One row per init system, in the detection's order, each found by its
// value, and none for kNone.
TEST(ServiceManagerTable, ListsEachInitSystemOnceInTheDetectionOrder) {
  const ServiceManagerTable table = ServiceManagers();
  ASSERT_EQ(sizeof kExpectedRows / sizeof kExpectedRows[0], table.count);
  for (std::size_t i = 0; i < table.count; ++i) {
    const auto& expected = kExpectedRows[i];
    SCOPED_TRACE(expected.shownName);
    const ServiceManager* row = table.rows[i];
    ASSERT_NE(nullptr, row);
    EXPECT_EQ(expected.system, row->system);
    EXPECT_STREQ(expected.shownName, row->shownName);
    EXPECT_STREQ(expected.logName, InitSystemName(expected.system));
    EXPECT_EQ(row, ServiceManagerFor(expected.system));
    EXPECT_STREQ(expected.registrationFile, row->registrationFile(kStandardLayout));
    for (auto operation : {row->detect == nullptr, row->files == nullptr,
                           row->foldersWritten == nullptr, row->registerService == nullptr,
                           row->start == nullptr, row->isRunning == nullptr,
                           row->stop == nullptr, row->remove == nullptr})
      EXPECT_FALSE(operation) << "an operation is missing";
  }
  EXPECT_EQ(nullptr, ServiceManagerFor(InitSystem::kNone));
  EXPECT_STREQ("none", InitSystemName(InitSystem::kNone));
}

// Each row's registration file, once there, is listed by its files, found
// as a registration and as an installation, and taken away by the removal
// with the machine's tools missing; the SysV rows also list and remove the
// run-level links.
TEST(ServiceManagerTable, EachRowsFilesAreFoundAndRemoved) {
  DV_IN_DEPLOY_SANDBOX(false);
  ASSERT_EQ(0, mkdir("/root/KVO", 0755));  // for the install log
  for (const auto& expected : kExpectedRows) {
    SCOPED_TRACE(expected.shownName);
    const ServiceManager* row = ServiceManagerFor(expected.system);
    ASSERT_NE(nullptr, row);
    EXPECT_TRUE(row->files(kStandardLayout).empty());
    EXPECT_FALSE(InstallationPresent());
    ASSERT_TRUE(WriteFile(expected.registrationFile, "#!/bin/sh\nexit 0\n", 0755));
    const bool sysv = std::string(expected.registrationFile) == kFixedScriptPath;
    if (sysv) {
      ASSERT_EQ(0, symlink("../init.d/KVOScript", "/etc/rc2.d/S01KVOScript"));
    }

    std::vector<std::string> files = {expected.registrationFile};
    if (sysv) files.push_back("/etc/rc2.d/S01KVOScript");
    EXPECT_EQ(files, row->files(kStandardLayout));
    EXPECT_TRUE(AnyServiceRegistration());
    EXPECT_TRUE(InstallationPresent());
    EXPECT_TRUE(ExistPreviousVersion());

    EXPECT_TRUE(RemoveServiceRegistrations());
    EXPECT_TRUE(row->files(kStandardLayout).empty());
    EXPECT_FALSE(InstallationPresent());
  }
}

// The program alone is an installation; a settings file alone is not (the
// next installation writes it anew).
TEST(InstallationPresent, FindsTheProgramAloneButNotALoneSettingsFile) {
  DV_IN_DEPLOY_SANDBOX(false);
  ASSERT_EQ(0, mkdir("/root/KVO", 0755));
  EXPECT_FALSE(InstallationPresent());
  const struct {
    const char* path;
    bool installation;
  } cases[] = {{kStandardLayout.programPath, true}, {kStandardLayout.settingsPath, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    ASSERT_TRUE(WriteFile(c.path, "x"));
    EXPECT_EQ(c.installation, InstallationPresent());
    EXPECT_EQ(c.installation, ExistPreviousVersion());
    ASSERT_EQ(0, unlink(c.path));
    EXPECT_FALSE(InstallationPresent());
  }
}

// The folders each registration writes: the unit's or the script's folder,
// then those of the links where they exist (the sandbox has every
// /etc/rc?.d; /etc/runlevels/default is the machine's).
TEST(ServiceManagerTable, NamesTheFoldersEachRegistrationWrites) {
  DV_IN_DEPLOY_SANDBOX(false);
  std::vector<std::string> sysv = {"/etc/init.d"};
  for (const char* level : {"0", "1", "2", "3", "4", "5", "6", "S"})
    sysv.push_back(std::string("/etc/rc") + level + ".d");
  std::vector<std::string> openRc = {"/etc/init.d"};
  struct stat st;
  if (stat("/etc/runlevels/default", &st) == 0 && S_ISDIR(st.st_mode))
    openRc.push_back("/etc/runlevels/default");
  const struct {
    InitSystem system;
    std::vector<std::string> folders;
  } cases[] = {
      {InitSystem::kSystemd, {"/etc/systemd/system"}},
      {InitSystem::kOpenRc, openRc},
      {InitSystem::kUpdateRcD, sysv},
      {InitSystem::kChkconfig, sysv},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(InitSystemName(c.system));
    EXPECT_EQ(c.folders, ServiceManagerFor(c.system)->foldersWritten(kStandardLayout));
  }
}

// The record's installation folder and script names reach the rows.
TEST(RecordLayout, TakesTheRecordsFolderAndScript) {
  InstallationRecord record;
  const InstallationLayout cleared = RecordLayout(record);
  EXPECT_STREQ(kStandardLayout.installationFolder, cleared.installationFolder);
  EXPECT_STREQ(kStandardLayout.sysvScriptPath, cleared.sysvScriptPath);
  record.SetServiceNames("/tmp/elsewhere");
  const InstallationLayout layout = RecordLayout(record);
  EXPECT_STREQ("/tmp/elsewhere", layout.installationFolder);
  EXPECT_STREQ("KVOScript", layout.sysvScriptName);
  EXPECT_STREQ("/etc/init.d/KVOScript", layout.sysvScriptPath);
  EXPECT_STREQ("ZEZiduzude", record.serviceName);
}
