// Running external programs: the one runner for the deployment, the removal
// and the start-up.
//
// A program runs directly: fork, then exec with an argument vector. No shell
// ever sees the words, so a path holding spaces, quotes, ";" or "$(...)" is
// one argument and nothing more. The caller also passes the command as text
// (the words as a shell user would have typed them); that text is only
// written to the install log, together with how the program ended.
//
// By default (RunOptions as constructed) the child starts in `workdir` when
// one is given (the caller's own working directory never changes), with
// default signal handling and an empty signal mask, and inherits standard
// input, output and error but no other open descriptor of the installer (the
// X connection, sockets, the log), nor its environment: the child gets a
// clean one (ChildEnvironment), so variables such as UNZIP, UNZIPOPT,
// LD_PRELOAD or IFS never reach a program run as root. A program name
// without "/" is searched in the absolute entries of PATH (an empty or
// relative entry, which would mean the current folder, is skipped) and then
// in the usual system folders (/usr/local/sbin, /usr/local/bin, /usr/sbin,
// /usr/bin, /sbin, /bin), and executed by that absolute path. As root the
// installer fixes its PATH to kRootPath at start (installer/startup.h). The
// call waits for the program to end; programs it starts in the background
// (the init script's service) keep running.
//
// The start-up runs its programs (xhost, the root tools of the relaunch)
// through the same runner with options of its own: the standard streams,
// the environment, the signal handling, the form of the log line and whether
// the call waits are each chosen in RunOptions.
#pragma once

#include <string>
#include <vector>

// The search path of a root installer and of the programs it runs.
extern const char kRootPath[];  // "/usr/sbin:/usr/bin:/sbin:/bin"

// The environment a program gets.
enum class ChildEnv {
  kCommand,  // PATH=kRootPath, HOME (the home folder of the effective user in
             // the password database), and the LANG, LANGUAGE and LC_*
             // variables of `current`
  kBoot,     // PATH=kRootPath only: what an init script has at boot
  kDisplay,  // kCommand and DISPLAY and XAUTHORITY of `current`: for a
             // program that talks to the user's X server (xhost)
  kInstaller,  // every variable of `current`, unchanged: for the root tools
               // of the relaunch (gksu, kdesu, pkexec), which need the
               // desktop session's variables
};

// The "NAME=value" words of the environment `kind`, taking the language
// variables from `current` (an environ-style list; may be null).
std::vector<std::string> ChildEnvironment(ChildEnv kind, char** current);

// Result codes besides a wait status.
enum : int {
  kRunNotStarted = -1,  // empty argument vector, fork failed, or the wait
                        // failed; for a run that does not wait, also a
                        // program that could not be executed
};

// What the child gets as standard input, output and error.
enum class ChildStreams {
  kInherited,    // the installer's own three
  kAllToNull,    // /dev/null as all three: for a program that leaves a daemon
                 // behind (the init script's start), which would otherwise
                 // hold the installer's output open and hang whoever reads it
                 // to its end
  kOutputToNull, // /dev/null as standard output and error; standard input
                 // stays the installer's: output nobody needs (xhost)
};

// The signal handling the child starts with.
enum class ChildSignals {
  kDefault,    // every disposition default, empty signal mask
  kInherited,  // as the installer has it: ignored signals stay ignored and
               // blocked ones blocked (exec resets only caught ones)
};

// The form of a run's line in the install log (`text` is RunOptions::shown,
// or the words joined by spaces).
enum class RunLog {
  // "Command "text": exit status 3", "Command "text" in FOLDER: exit status
  // 0", "Command "text": killed by signal 9"; a program that cannot be
  // executed or a folder that cannot be entered is logged with the reason
  // ("Command "text": cannot be started (No such file or directory), exit
  // status 127"); an empty argument vector as "Command "text": not started
  // (no program)".
  kWithReason,
  // The start-up's form: "Command "text" ended: exit status 3", also for a
  // program that cannot be executed (exit status 127); "Command "text" ended:
  // not started (fork: REASON)" when no process can be made; nothing for an
  // empty argument vector. A run that does not wait logs "Command "text"
  // started in the background", and its end later as "Command "text" ended:
  // exit status N"; when the program cannot be executed, "Command "text"
  // ended: exit status 127" (the intermediate process) and then "Command
  // "text" ended: not started (REASON)".
  kEnded,
};

// How RunCommand runs a program. The defaults are the deployment's.
struct RunOptions {
  // The command as text, for the log; empty: the words joined by spaces.
  std::string shown;
  // The folder the child starts in; null: the caller's. Not owned; must stay
  // valid during the call.
  const char* workdir = nullptr;
  ChildStreams streams = ChildStreams::kInherited;
  ChildEnv env = ChildEnv::kCommand;
  ChildSignals signals = ChildSignals::kDefault;
  RunLog log = RunLog::kWithReason;
  // True: waits for the program and returns its wait status. False: an
  // intermediate process starts the program in a session of its own, waits
  // for it and logs its end, so that the caller may end at once; the call
  // returns 0 once the program has been executed and kRunNotStarted when it
  // could not be. Only with RunLog::kEnded.
  bool wait = true;
  // A run that does not wait: called in the intermediate process once the
  // program, after it was executed, has ended (normally or by a signal) and
  // its end is logged, just before that process ends; it may run programs
  // itself. Not called when the program could not be executed (the call
  // then returns kRunNotStarted and the caller decides). Null: nothing.
  // Ignored when the call waits.
  void (*whenEnded)() = nullptr;
};

// Runs argv (argv[0] is the program) as `options` says and, when it waits,
// returns its wait status as system() reports it: exit status N gives N << 8,
// death by a signal the signal number. A program that cannot be found or
// executed, or a workdir that cannot be entered, gives exit status 127
// (127 << 8). Every run is logged as one line (RunLog) with the outcome.
int RunCommand(const std::vector<std::string>& argv, const RunOptions& options);

// The deployment's short form: RunOptions with `shown`, `workdir`, `env`,
// and ChildStreams::kAllToNull when `quiet`.
int RunCommand(const std::vector<std::string>& argv, const std::string& shown,
               const char* workdir = nullptr, bool quiet = false,
               ChildEnv env = ChildEnv::kCommand);

// The outcome of a wait status in words, as the log shows it: "exit status
// 0", "killed by signal 9", "not started".
std::string DescribeStatus(int status);

// True when the status is a normal exit with status 0.
bool ExitedWithZero(int status);

// Splits a command text into words at spaces and tabs (empty words are
// dropped). Only for the fixed command texts of this program: no quoting.
std::vector<std::string> SplitWords(const char* text);

// The full path that RunCommand would execute for `program`, or empty when
// none is found.
std::string FindProgram(const std::string& program);

// The full path of `program` in the folders of kRootPath only, whatever
// PATH holds; empty when none is found.
std::string FindSystemProgram(const std::string& program);

// The words joined by single spaces: how a command is shown in the log.
std::string JoinWords(const std::vector<std::string>& words);

// Pointers to the words followed by a null pointer, as execv takes them;
// valid while `words` is unchanged.
std::vector<char*> ArgPointers(const std::vector<std::string>& words);

// Marks every descriptor from 3 up close-on-exec, so that a program started
// next inherits only standard input, output and error. For a child between
// fork and exec: it only makes system calls.
void CloseOnExecFromThree();

// Runs `command` followed, when `argument` is not null, by the argument; the
// flag is unused. The command text is split into words at blanks (it is a
// fixed text of this program); the argument stays one word whatever it
// holds. Waits for the program and returns its wait status as system()
// reports it (127 << 8 when the program cannot be found, -1 when it cannot
// be started at all). The run is logged with the text "command argument".
int CallSystem(const char* command, const char* argument, int flag = 0);
