// The installation record: what the deployment steps and the removal need
// to know of one installation (the installer's path, the service's names and
// folders, the component's code and address, the parameter block, the
// bundle id, the init system, the server and the layout).
//
// Text fields are pointers the record does not own: they point to literals,
// to the record's two composed-path buffers, or to texts owned by whoever
// filled them (the road's prepared installation, road/install_road.h). An
// unset text field points to the empty text, never to null. There is no process-wide instance: the
// installation road owns the record of its installation, the removal road
// builds its own, and tests build the one they need.
//
// Threads: the thread that owns the road fills it. The jobs it starts on a
// thread of their own change it too (the deployment and the removal set
// some of its fields while they run), while the owner leaves it alone until
// the job's end has come through its pipe.
#pragma once

#include <cstddef>
#include <string>

#include "util/installation_layout.h"

struct StampedServer;  // state/params.h

// The init system that starts the service at boot on this machine, found
// once by DetectInitSystem (deployment/init_system.h) before anything
// is installed.
enum class InitSystem {
  kNone,        // nothing that can register a boot-time service was found
  kSystemd,     // /run/systemd/system: a native unit, through systemctl
  kOpenRc,      // /run/openrc or rc-service: an openrc-run script
  kUpdateRcD,   // SysV init on the Debian family: the init script, update-rc.d
  kChkconfig,   // SysV init elsewhere: the init script, chkconfig
};

// (Its name in the install log, InitSystemName, is its service manager's:
// deployment/service_manager.h.)

struct InstallationRecord {
  const char* installerPath;
  const char* serviceName;
  const char* installationFolder;
  const char* servicePath;
  const char* componentCode;
  const char* componentUrl;
  const char* scriptName;
  const char* scriptFolder;
  const char* scriptPath;
  const char* paramBlock;
  const char* bundleId;
  // Where the service is registered (set with the fixed fields; kNone
  // after Clear).
  InitSystem initSystem;
  // The server the installation is made from (the package download, the
  // removal's notice); not owned, null when there is none.
  const StampedServer* server;
  // The layout the names above come from (SetServiceNames; kStandardLayout
  // after Clear); never null.
  const InstallationLayout* layout;

  static constexpr std::size_t kPathSize = 1024;

  InstallationRecord();
  // Back to the initial state: every text empty, no init system, no
  // server, the standard layout.
  void Clear();
  // installationFolder + "/" + serviceName, kept in the record's buffer
  // (cut to fit, never overflowing); sets and returns servicePath.
  const char* GetServicePath();
  // scriptFolder + scriptName (the folder ends in "/"); sets and returns
  // scriptPath.
  const char* GetScriptPath();
  // The names every installation uses, from `layout`: the service program
  // (programName), the SysV script (sysvScriptName in initScriptFolder); and
  // the given installation folder (neither is copied: both must outlive
  // their use in the record).
  void SetServiceNames(const char* installationFolder,
                       const InstallationLayout& layout = kStandardLayout);

 private:
  char m_servicePath[kPathSize];
  char m_scriptPath[kPathSize];
};

// The folder of root's installation: the settings file and the service
// program live here (root's home folder is "/root"), and the removal of an
// earlier installation cleans it up.
inline constexpr const char* kSettingsFolder = kStandardLayout.installationFolder;
// The service's bundle identifier, which names its settings file.
inline constexpr const char* kBundleId = kStandardLayout.bundleId;

// The installation folder is always kSettingsFolder ("/root/KVO"), whatever
// root's home folder in the password database or HOME say: the settings
// file, the init script, the unit, the log and the removal all name it.

// The service's boot-time registrations, one per init system.
inline constexpr const char* kSystemdUnitPath = kStandardLayout.systemdUnitPath;
inline constexpr const char* kOpenRcScriptPath = kStandardLayout.openRcScriptPath;

// (Whether an installation is on the machine, ExistPreviousVersion, is
// answered in deployment/init_system.h, where the init systems' files are
// known.)
