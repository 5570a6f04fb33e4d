// The installation's layout on the machine: the installation folder, the
// service program's name and path, the settings file, the logs, the
// process-id file and the names and paths of the service's registration with
// each init system. Each name is spelled once, here (installation_names);
// the paths that contain it are joined from it at compile time.
//
// InstallationLayout is a read-only value: whoever places, registers, stops,
// finds or removes the service takes one as a parameter and reads its names
// from it. kStandardLayout is the one the program uses; the installation
// folder is "/root/KVO" whatever root's home folder is. The texts point to
// constants and stay valid for the whole process; any thread may read them.
#pragma once

#include "util/fixed_text.h"

namespace installation_names {
inline constexpr auto kFolder = Text("/root/KVO");
inline constexpr auto kProgram = Text("ZEZiduzude");
inline constexpr auto kProgramPath = Join(kFolder, Text("/"), kProgram);
// The service's bundle identifier, which names its settings file.
inline constexpr auto kBundleId = Text("com.kvo.connect.service");
inline constexpr auto kSettingsPath = Join(kFolder, Text("/"), kBundleId);
inline constexpr auto kInstallLogFolder = Join(kFolder, Text("/KVO/"));
inline constexpr auto kInstallLogName = Text("diroverizo_installer.log");
inline constexpr auto kUninstallLogFolder = Text("/var/log/");
inline constexpr auto kUninstallLogName = Text("diroverizo_uninstall.log");
inline constexpr auto kUninstallLogPath = Join(kUninstallLogFolder, kUninstallLogName);
inline constexpr auto kPidFile = Join(Text("/var/run/"), kProgram, Text(".pid"));
// The service's name with systemd (with ".service") and OpenRC.
inline constexpr auto kServiceName = Text("diroverizo");
inline constexpr auto kSystemdUnitName = Join(kServiceName, Text(".service"));
inline constexpr auto kSystemdUnitPath = Join(Text("/etc/systemd/system/"), kSystemdUnitName);
inline constexpr auto kInitScriptFolder = Text("/etc/init.d/");
inline constexpr auto kOpenRcScriptPath = Join(kInitScriptFolder, kServiceName);
inline constexpr auto kSysvScriptName = Text("KVOScript");
inline constexpr auto kSysvScriptPath = Join(kInitScriptFolder, kSysvScriptName);
}  // namespace installation_names

struct InstallationLayout {
  const char* installationFolder;  // "/root/KVO"
  const char* programName;         // "ZEZiduzude"
  const char* programPath;         // "/root/KVO/ZEZiduzude"
  const char* bundleId;            // "com.kvo.connect.service"
  const char* settingsPath;        // "/root/KVO/com.kvo.connect.service"
  const char* installLogFolder;    // "/root/KVO/KVO/"
  const char* installLogName;      // "diroverizo_installer.log"
  const char* uninstallLogFolder;  // "/var/log/"
  const char* uninstallLogName;    // "diroverizo_uninstall.log"
  const char* uninstallLogPath;    // "/var/log/diroverizo_uninstall.log"
  const char* pidFile;             // "/var/run/ZEZiduzude.pid"
  const char* systemdUnitName;     // "diroverizo.service"
  const char* systemdUnitPath;     // "/etc/systemd/system/diroverizo.service"
  const char* openRcServiceName;   // "diroverizo"
  const char* openRcScriptPath;    // "/etc/init.d/diroverizo"
  const char* initScriptFolder;    // "/etc/init.d/"
  const char* sysvScriptName;      // "KVOScript"
  const char* sysvScriptPath;      // "/etc/init.d/KVOScript"
};

inline constexpr InstallationLayout kStandardLayout = {
    installation_names::kFolder.chars,
    installation_names::kProgram.chars,
    installation_names::kProgramPath.chars,
    installation_names::kBundleId.chars,
    installation_names::kSettingsPath.chars,
    installation_names::kInstallLogFolder.chars,
    installation_names::kInstallLogName.chars,
    installation_names::kUninstallLogFolder.chars,
    installation_names::kUninstallLogName.chars,
    installation_names::kUninstallLogPath.chars,
    installation_names::kPidFile.chars,
    installation_names::kSystemdUnitName.chars,
    installation_names::kSystemdUnitPath.chars,
    installation_names::kServiceName.chars,
    installation_names::kOpenRcScriptPath.chars,
    installation_names::kInitScriptFolder.chars,
    installation_names::kSysvScriptName.chars,
    installation_names::kSysvScriptPath.chars,
};
