// Running external programs for the deployment, the removal and the
// start-up (which has its own runners on top of the helpers at the end).
//
// A program runs directly: fork, then exec with an argument vector. No shell
// ever sees the words, so a path holding spaces, quotes, ";" or "$(...)" is
// one argument and nothing more. The caller also passes the command as text
// (the words as a shell user would have typed them); that text is only
// written to the install log, together with how the program ended.
//
// The child starts in `workdir` when one is given (the caller's own working
// directory never changes), with default signal handling and an empty signal
// mask, and inherits standard input, output and error but no other open
// descriptor of the installer (the X connection, sockets, the log), nor its
// environment: the child gets a clean one (ChildEnvironment), so variables
// such as UNZIP, UNZIPOPT, LD_PRELOAD or IFS never reach a program run as
// root. A program name without "/" is searched in the absolute entries of
// PATH (an empty or relative entry, which would mean the current folder, is
// skipped) and then in the usual system folders (/usr/local/sbin,
// /usr/local/bin, /usr/sbin, /usr/bin, /sbin, /bin), and executed by that
// absolute path. As root the installer fixes its PATH to kRootPath at start
// (installer/startup.h). The call waits for the program to end; programs it
// starts in the background (the init script's service) keep running.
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
};

// The "NAME=value" words of the environment `kind`, taking the language
// variables from `current` (an environ-style list; may be null).
std::vector<std::string> ChildEnvironment(ChildEnv kind, char** current);

// Result codes besides a wait status.
enum : int {
  kRunNotStarted = -1,  // empty argument vector, fork failed, or the wait failed
};

// Runs argv (argv[0] is the program) and returns its wait status as system()
// reports it: exit status N gives N << 8, death by a signal the signal
// number. A program that cannot be found or executed, or a workdir that
// cannot be entered, gives exit status 127 (127 << 8). Every run is logged
// as one line with `shown` (or the words joined by spaces when `shown` is
// empty) and the outcome.
//
// With `quiet` the program gets /dev/null as its standard input, output and
// error instead of the installer's: for a program that leaves a daemon
// behind (the init script's start), which would otherwise hold the
// installer's output open and hang whoever reads it to its end.
// `env` chooses the child's environment (ChildEnvironment of this process's).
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
