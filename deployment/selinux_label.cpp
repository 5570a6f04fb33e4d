// SELinux labels of an installation: semanage rules, restorecon, chcon.
#include "deployment/selinux_label.h"

#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstdio>

#include "deployment/run_command.h"
#include "util/log.h"

// The file CurrentSelinuxMode reads: its first byte '0' means permissive, any other byte
// enforcing, and its absence means SELinux is off.
const char kSelinuxEnforceFile[] = "/sys/fs/selinux/enforce";

namespace {

// The whole installation folder gets this type so that init can execute the program in it; the
// settings file alone gets the type below.
const char kProgramType[] = "bin_t";
const char kSettingsType[] = "etc_t";

// `path` with the links of its existing part resolved; the rest (a folder
// already removed) appended as it is.
std::string RealPath(const std::string& path) {
  // Recurses on the part above the last slash until realpath succeeds. Example: "/opt/k/b" with
  // "/opt" a link to "/srv" and "/opt/k" already removed gives "/srv", then "/srv/k", then
  // "/srv/k/b".
  char resolved[PATH_MAX];
  if (realpath(path.c_str(), resolved) != nullptr) return resolved;
  const size_t slash = path.rfind('/');
  // A path of one component ("/x" or a relative name) is returned unchanged.
  if (slash == std::string::npos || slash == 0) return path;
  const std::string above = RealPath(path.substr(0, slash));
  // When the part above resolves to "/", it is dropped so the result is "/x" rather than "//x".
  return (above == "/" ? "" : above) + path.substr(slash);
}

// The path's part below `folder`, on the real folder's path.
std::string RealInside(const std::string& realFolder, const std::string& folder,
                       const std::string& file) {
  // The "/" keeps "/opt/kx/f" from matching folder "/opt/k". A file inside reuses the resolved
  // folder: "/opt/k/settings" becomes "/srv/k/settings"; a file outside is resolved on its own.
  if (file.compare(0, folder.size() + 1, folder + "/") == 0)
    return realFolder + file.substr(folder.size());
  return RealPath(file);
}

bool Run(const std::vector<std::string>& words) {
  // Succeeds only on a normal exit with status 0, and logs the words joined by spaces.
  return ExitedWithZero(RunCommand(words, JoinWords(words)));
}

// "semanage fcontext -a -t TYPE RULE", or -m when a rule of that
// expression is already stored (an earlier installation's).
bool StoreRule(const std::string& type, const std::string& rule) {
  // Any failure of -a, not only an existing rule, leads to the -m attempt.
  if (Run({"semanage", "fcontext", "-a", "-t", type, rule})) return true;
  return Run({"semanage", "fcontext", "-m", "-t", type, rule});
}

// Logs the message with the mode, and returns the failure to the caller unchanged.
LabelOutcome Failed(SelinuxMode mode, const std::string& message) {
  LabelOutcome outcome;
  outcome.result = LabelResult::kFailed;
  outcome.mode = mode;
  outcome.message = message;
  Log("SELinux (%s): %s", SelinuxModeName(mode), message.c_str());
  return outcome;
}

}  // namespace

SelinuxMode CurrentSelinuxMode(const char* enforceFile) {
  std::FILE* f = std::fopen(enforceFile, "r");
  if (f == nullptr) {
    struct stat st;
    // Present but unreadable: enabled, and assumed to enforce.
    return stat(enforceFile, &st) == 0 ? SelinuxMode::kEnforcing : SelinuxMode::kOff;
  }
  const int c = std::fgetc(f);
  std::fclose(f);
  // An empty file (fgetc returns EOF) counts as enforcing.
  return c == '0' ? SelinuxMode::kPermissive : SelinuxMode::kEnforcing;
}

const char* SelinuxModeName(SelinuxMode mode) {
  switch (mode) {
    case SelinuxMode::kOff:
      return "off";
    case SelinuxMode::kPermissive:
      return "permissive";
    case SelinuxMode::kEnforcing:
      return "enforcing";
  }
  // Reached only by a value outside the enumeration.
  return "unknown";
}

const char* LabelResultName(LabelResult result) {
  switch (result) {
    case LabelResult::kSelinuxOff:
      return "SELinux off";
    case LabelResult::kLabelled:
      return "labelled";
    case LabelResult::kLabelledUntilRelabel:
      return "labelled until a relabel";
    case LabelResult::kFailed:
      return "failed";
  }
  return "unknown";
}

std::string FileContextRule(const std::string& realFile) {
  std::string rule;
  for (char c : realFile) {
    // Escapes each regular-expression metacharacter so the rule matches the path literally:
    // "/opt/a.b" becomes "/opt/a\.b".
    if (std::string(".^$*+?()[]{}|\\").find(c) != std::string::npos) rule += '\\';
    rule += c;
  }
  return rule;
}

std::string FolderContextRule(const std::string& realFolder) {
  // "/srv/k" becomes "/srv/k(/.*)?", which matches the folder itself and everything below it.
  return FileContextRule(realFolder) + "(/.*)?";
}

LabelOutcome LabelInstallation(const std::string& folder, const std::string& settingsFile,
                               const std::vector<std::string>& systemFiles,
                               const char* enforceFile) {
  LabelOutcome outcome;
  outcome.mode = CurrentSelinuxMode(enforceFile);
  // With SELinux off, only the mode is set and nothing is run.
  if (outcome.mode == SelinuxMode::kOff) return outcome;
  const std::string realFolder = RealPath(folder);
  const std::string realSettings = RealInside(realFolder, folder, settingsFile);
  Log("SELinux is %s: labelling %s (%s) for init to execute", SelinuxModeName(outcome.mode),
      folder.c_str(), realFolder.c_str());

  const bool restorecon = !FindProgram("restorecon").empty();
  // A stored rule survives a full relabel, but only when semanage and restorecon are both present;
  // otherwise the chcon branch is used.
  if (!FindProgram("semanage").empty() && restorecon) {
    if (!StoreRule(kProgramType, FolderContextRule(realFolder)))
      return Failed(outcome.mode, "the file-context rule of " + realFolder + " could not be stored");
    // The settings file's own rule is stored after the folder's rule, which also covers it.
    if (!StoreRule(kSettingsType, FileContextRule(realSettings)))
      return Failed(outcome.mode, "the file-context rule of " + realSettings + " could not be stored");
    if (!Run({"restorecon", "-R", realFolder}))
      return Failed(outcome.mode, "restorecon could not label " + realFolder);
    outcome.result = LabelResult::kLabelled;
    outcome.message = realFolder + " labelled " + kProgramType + " by a file-context rule";
  } else {
    if (!Run({"chcon", "-R", "-t", kProgramType, realFolder}) ||
        !Run({"chcon", "-t", kSettingsType, realSettings}))
      return Failed(outcome.mode, "chcon could not label " + realFolder);
    Log("semanage was not found: %s was labelled with chcon only, and a full relabel of the "
        "file system may undo it", realFolder.c_str());
    outcome.result = LabelResult::kLabelledUntilRelabel;
    outcome.message = realFolder + " labelled " + kProgramType + " with chcon";
  }
  // System files that do not exist are skipped. Without restorecon, a file is logged and left as
  // it is. A restorecon failure returns kFailed, even though the folder was already labelled.
  for (const std::string& file : systemFiles) {
    struct stat st;
    if (stat(file.c_str(), &st) != 0) continue;
    if (!restorecon) {
      Log("restorecon was not found: %s keeps the label it was written with", file.c_str());
      continue;
    }
    if (!Run({"restorecon", file}))
      return Failed(outcome.mode, "restorecon could not label " + file);
  }
  Log("SELinux: %s", outcome.message.c_str());
  return outcome;
}

LabelOutcome RemoveInstallationLabels(const std::string& folder, const std::string& settingsFile,
                                      const char* enforceFile) {
  LabelOutcome outcome;
  outcome.mode = CurrentSelinuxMode(enforceFile);
  if (outcome.mode == SelinuxMode::kOff) return outcome;
  // kLabelled stands for success here; without semanage, no rule can be stored, so there is
  // nothing to delete.
  outcome.result = LabelResult::kLabelled;
  if (FindProgram("semanage").empty()) {
    outcome.message = "semanage was not found: no file-context rule to delete";
    Log("SELinux: %s", outcome.message.c_str());
    return outcome;
  }
  const std::string realFolder = RealPath(folder);
  const std::string realSettings = RealInside(realFolder, folder, settingsFile);
  // Both rules are asked to go, whichever fails.
  const bool settingsGone = Run({"semanage", "fcontext", "-d", FileContextRule(realSettings)});
  const bool folderGone = Run({"semanage", "fcontext", "-d", FolderContextRule(realFolder)});
  if (!settingsGone || !folderGone)
    return Failed(outcome.mode, "the file-context rules of " + realFolder + " could not be deleted");
  outcome.message = "the file-context rules of " + realFolder + " deleted";
  Log("SELinux: %s", outcome.message.c_str());
  return outcome;
}
