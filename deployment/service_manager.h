// A service manager: what one init system does for the service, as one row
// of operations (detect, files, register, start, is-running, stop, remove),
// and the table of them in the order the detection asks them.
//
// Each init system lives in a file of its own that defines its row:
// service_manager_systemd.cpp (a unit, systemctl), service_manager_openrc.cpp
// (an openrc-run script, rc-service and rc-update) and
// service_manager_sysv.cpp (the SysV init script, through update-rc.d on the
// Debian family or chkconfig elsewhere: two rows, one per tool). The table
// (service_manager.cpp) lists the rows; adding an init system is one file
// with its row, one line in the table, and its InitSystem value
// (state/installation_record.h), which is how the installation record names it.
//
// Every operation takes the installation's layout (util/installation_layout.h)
// and reads every name and path from it. Whether the machine is of the
// Debian family is read once (ReadMachineFacts) and handed to the rows that
// need it. Programs run through deployment/run_command.h, each logged with
// its outcome. Runs on the thread that deploys or removes, as root.
#pragma once

#include <string>
#include <vector>

#include "state/installation_record.h"
#include "util/installation_layout.h"

// The SysV tool that registers an init script on this machine.
enum class SysvTool {
  kUpdateRcD,  // the Debian family ("/etc/debian_version" can be opened)
  kChkconfig,  // elsewhere
};

// What the detection and the removal read of the machine, once per run.
struct MachineFacts {
  SysvTool sysvTool = SysvTool::kChkconfig;
};

// Where the Debian family is recognised.
inline constexpr const char* kDebianVersionFile = "/etc/debian_version";
// Reads the facts above (kDebianVersionFile): the one place that asks.
MachineFacts ReadMachineFacts();
// kDebianVersionFile can be opened for reading (ReadMachineFacts says
// update-rc.d).
bool IsDebian();

// What a row's detection found.
enum class Detection {
  kAbsent,          // this init system is not in charge: ask the next row
  kInCharge,        // it is in charge and its tools are found
  kInChargeNoTool,  // it is in charge but a tool is missing (logged): the
                    // detection ends without an init system
};

struct ServiceManager {
  InitSystem system;
  // The tool a user knows it by, for lists of init systems ("systemd",
  // "OpenRC", "update-rc.d", "chkconfig").
  const char* shownName;
  // Its name in the install log ("systemd", "OpenRC", "SysV init
  // (update-rc.d)", "SysV init (chkconfig)"; InitSystemName).
  const char* logName;
  // Whether this init system is in charge of the machine (see Detection).
  Detection (*detect)(const MachineFacts& facts);
  // The file the registration writes and the init system reads (the unit or
  // the script).
  const char* (*registrationFile)(const InstallationLayout& layout);
  // The files of the registration that are on the machine now: the
  // registration file and the links the tools made for it, as absolute paths.
  std::vector<std::string> (*files)(const InstallationLayout& layout);
  // The folders the registration writes into, in the order it writes them
  // (those of the links only where they exist).
  std::vector<std::string> (*foldersWritten)(const InstallationLayout& layout);
  // Writes the registration file and registers it; false (logged) when the
  // file cannot be written whole or a command fails, and then nothing of it
  // stays.
  bool (*registerService)(const InstallationLayout& layout);
  // Asks the init system to start the registered service; false when the
  // request failed. Does not wait for it to run.
  bool (*start)(const InstallationLayout& layout);
  // Whether the init system says the service runs.
  bool (*isRunning)(const InstallationLayout& layout);
  // Stops the service through the init system, when its tool is found.
  void (*stop)(const InstallationLayout& layout);
  // When the registration file is there: stops the service, unregisters it
  // (when the tool is found) and removes its files. A SysV row acts only
  // when it is the machine's tool (facts), so the script goes once.
  void (*remove)(const InstallationLayout& layout, const MachineFacts& facts);
};

// The rows in the order the detection asks them: systemd, OpenRC, SysV
// through update-rc.d, SysV through chkconfig.
struct ServiceManagerTable {
  const ServiceManager* const* rows;
  std::size_t count;
  const ServiceManager* const* begin() const { return rows; }
  const ServiceManager* const* end() const { return rows + count; }
};
ServiceManagerTable ServiceManagers();

// The row of `system`; null for InitSystem::kNone.
const ServiceManager* ServiceManagerFor(InitSystem system);

// The name of `system` in the install log: its row's logName, "none" for
// InitSystem::kNone. A static text, never null.
const char* InitSystemName(InitSystem system);

// The record's layout (info.layout) with the record's installation folder,
// when it names one.
InstallationLayout RecordLayout(const InstallationRecord& info);

// Helpers the rows share.
// Runs a tool of an init system, its output kept out of the installer's
// own; true for exit status 0.
bool RunInitTool(const std::vector<std::string>& argv);
// Removes `path` (logged); true when it is gone or was not there.
bool RemoveRegistrationFile(const char* path);
// Whether something is at `path` (not following a last link).
bool PathPresent(const char* path);
// Whether `path` is a folder.
bool FolderPresent(const char* path);
