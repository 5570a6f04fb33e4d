#include "deployment/run_command.h"

#include <errno.h>
#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "util/log.h"

namespace {

const char kSystemFolders[] = "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin";

bool StartsWith(const char* text, const char* prefix) {
  return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

bool IsExecutableFile(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

std::string SearchFolders(const std::string& program, const char* folders) {
  if (folders == nullptr) return std::string();
  const char* p = folders;
  while (true) {
    const char* end = std::strchr(p, ':');
    std::string folder = end ? std::string(p, static_cast<size_t>(end - p)) : std::string(p);
    // An empty or relative entry would name the current folder (or one
    // below it): never searched, whoever made the entry.
    if (!folder.empty() && folder[0] == '/') {
      std::string candidate = folder + "/" + program;
      if (IsExecutableFile(candidate)) return candidate;
    }
    if (!end) break;
    p = end + 1;
  }
  return std::string();
}

void WriteAll(int fd, const void* data, size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t w = write(fd, p, size);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return;
    p += w;
    size -= static_cast<size_t>(w);
  }
}

}  // namespace

void CloseOnExecFromThree() {
#if defined(SYS_close_range)
  // CLOSE_RANGE_CLOEXEC (1 << 2): mark instead of closing.
  if (syscall(SYS_close_range, 3u, ~0u, 1u << 2) == 0) return;
#endif
  long limit = sysconf(_SC_OPEN_MAX);
  if (limit < 0 || limit > 65536) limit = 65536;
  for (int fd = 3; fd < limit; ++fd) {
    int flags = fcntl(fd, F_GETFD);
    if (flags >= 0 && !(flags & FD_CLOEXEC)) fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
  }
}

const char kRootPath[] = "/usr/sbin:/usr/bin:/sbin:/bin";

std::vector<std::string> ChildEnvironment(ChildEnv kind, char** current) {
  if (kind == ChildEnv::kInstaller) {
    std::vector<std::string> all;
    for (char** e = current; e && *e; ++e) all.push_back(*e);
    return all;
  }
  std::vector<std::string> env = {std::string("PATH=") + kRootPath};
  if (kind == ChildEnv::kBoot) return env;
  const struct passwd* pw = getpwuid(geteuid());
  env.push_back(std::string("HOME=") + (pw && pw->pw_dir && pw->pw_dir[0] == '/' ? pw->pw_dir : "/"));
  for (char** e = current; e && *e; ++e) {
    if (StartsWith(*e, "LANG=") || StartsWith(*e, "LC_") || StartsWith(*e, "LANGUAGE=") ||
        (kind == ChildEnv::kDisplay && (StartsWith(*e, "DISPLAY=") || StartsWith(*e, "XAUTHORITY="))))
      env.push_back(*e);
  }
  return env;
}

std::string JoinWords(const std::vector<std::string>& words) {
  std::string text;
  for (size_t i = 0; i < words.size(); ++i) {
    if (i > 0) text += ' ';
    text += words[i];
  }
  return text;
}

std::vector<char*> ArgPointers(const std::vector<std::string>& words) {
  std::vector<char*> out;
  for (const std::string& word : words) out.push_back(const_cast<char*>(word.c_str()));
  out.push_back(nullptr);
  return out;
}

std::string FindProgram(const std::string& program) {
  if (program.empty()) return std::string();
  if (program.find('/') != std::string::npos) return program;
  std::string found = SearchFolders(program, std::getenv("PATH"));
  if (found.empty()) found = SearchFolders(program, kSystemFolders);
  return found;
}

std::string FindSystemProgram(const std::string& program) {
  if (program.empty() || program.find('/') != std::string::npos) return std::string();
  return SearchFolders(program, kRootPath);
}

std::vector<std::string> SplitWords(const char* text) {
  std::vector<std::string> words;
  if (text == nullptr) return words;
  std::string word;
  for (const char* p = text;; ++p) {
    if (*p == ' ' || *p == '\t' || *p == '\0') {
      if (!word.empty()) words.push_back(word);
      word.clear();
      if (*p == '\0') break;
    } else {
      word += *p;
    }
  }
  return words;
}

std::string DescribeStatus(int status) {
  if (status == kRunNotStarted) return "not started";
  if (WIFEXITED(status)) return "exit status " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return "killed by signal " + std::to_string(WTERMSIG(status));
  return "wait status " + std::to_string(status);
}

bool ExitedWithZero(int status) {
  return status != kRunNotStarted && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

namespace {

// Why a child did not reach the program, as it reports it through the pipe
// (followed by the errno value).
enum : int {
  kFailedFolder = 1,  // the working folder could not be entered
  kFailedExec = 2,    // the program could not be found or executed
  kFailedFork = 3,    // the intermediate process of a run that does not wait
                      // could not make the program's process
};

// The child's part, between fork and exec: only system calls. Sets up the
// signals, descriptors and folder as `options` says and executes the
// program; when that fails, writes {reason, errno} to `report` (unless it is
// -1) and ends with exit status 127.
[[noreturn]] void StartProgram(const std::string& program, std::vector<char*>& args,
                               std::vector<char*>& env, const RunOptions& options,
                               int report) {
  int failure[2] = {0, 0};
  if (options.signals == ChildSignals::kDefault) {
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    for (int sig = 1; sig < NSIG; ++sig) {
      if (sig != SIGKILL && sig != SIGSTOP) signal(sig, SIG_DFL);
    }
  }
  CloseOnExecFromThree();
  if (options.streams == ChildStreams::kAllToNull) {
    int null = open("/dev/null", O_RDWR);
    if (null >= 0) {
      for (int fd = 0; fd < 3; ++fd) dup2(null, fd);
      if (null > 2) close(null);
    }
  } else if (options.streams == ChildStreams::kOutputToNull) {
    // Close-on-exec: the program gets the copies on 1 and 2 only.
    int null = open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null >= 0) {
      dup2(null, STDOUT_FILENO);
      dup2(null, STDERR_FILENO);
    }
  }
  if (options.workdir != nullptr && chdir(options.workdir) != 0) {
    failure[0] = kFailedFolder;
    failure[1] = errno;
    if (report >= 0) WriteAll(report, failure, sizeof failure);
    _exit(127);
  }
  if (!program.empty()) execve(program.c_str(), args.data(), env.data());
  failure[0] = kFailedExec;
  failure[1] = program.empty() ? ENOENT : errno;
  if (report >= 0) WriteAll(report, failure, sizeof failure);
  _exit(127);
}

// Reads the child's report until the pipe ends (the program was executed, or
// the child ended); the number of bytes read.
size_t ReadReport(int fd, int (&failure)[2]) {
  size_t got = 0;
  while (got < sizeof failure) {
    ssize_t r = read(fd, reinterpret_cast<char*>(failure) + got, sizeof failure - got);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    got += static_cast<size_t>(r);
  }
  return got;
}

// A run that could not start, logged in the form `ended` names; `step` is
// the call that failed ("pipe", "fork"), `err` its errno.
int NotStarted(const std::string& text, bool ended, const char* step, int err) {
  if (ended)
    Log("Command \"%s\" ended: not started (%s: %s)", text.c_str(), step, std::strerror(err));
  else
    Log("Command \"%s\": not started (%s)", text.c_str(), std::strerror(err));
  return kRunNotStarted;
}

// The intermediate process of a run that does not wait: the program runs
// in its session, and it waits for the program and logs its end. The
// program's report comes through a pipe of its own and is passed on to
// `report`, so that this process knows whether the program was executed.
[[noreturn]] void RunInSessionAndLogEnd(const std::string& program, std::vector<char*>& args,
                                        std::vector<char*>& env, const RunOptions& options,
                                        const std::string& text, const int (&report)[2]) {
  setsid();
  close(report[0]);
  int mine[2] = {-1, -1};
  if (pipe2(mine, O_CLOEXEC) != 0) {
    int failure[2] = {kFailedFork, errno};
    WriteAll(report[1], failure, sizeof failure);
    _exit(1);
  }
  pid_t child = fork();
  if (child == 0) StartProgram(program, args, env, options, mine[1]);
  close(mine[1]);
  if (child < 0) {
    int failure[2] = {kFailedFork, errno};
    WriteAll(report[1], failure, sizeof failure);
    _exit(1);
  }
  int failure[2] = {0, 0};
  const size_t got = ReadReport(mine[0], failure);
  close(mine[0]);
  if (got > 0) WriteAll(report[1], failure, got);
  close(report[1]);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  Log("Command \"%s\" ended: %s", text.c_str(), DescribeStatus(status).c_str());
  if (got == 0 && options.whenEnded != nullptr) options.whenEnded();
  _exit(0);
}

// The start of a run that is not waited for, seen from the caller: a
// report from the intermediate process (`got` bytes) means the program was
// not executed, and that process then ends at once.
int BackgroundStart(pid_t intermediate, const std::string& text, const int (&failure)[2],
                    size_t got) {
  if (got > 0) {
    while (waitpid(intermediate, nullptr, 0) < 0 && errno == EINTR) {
    }
    Log("Command \"%s\" ended: not started (%s)", text.c_str(), std::strerror(failure[1]));
    return kRunNotStarted;
  }
  Log("Command \"%s\" started in the background", text.c_str());
  return 0;
}

// The end of a waited run in the log, in the form `options` asks for, with
// the child's report (`got` bytes of `failure`) saying why it did not
// reach the program.
void LogWaitedEnd(const std::string& text, const RunOptions& options, int status,
                  const int (&failure)[2], size_t got) {
  if (options.log == RunLog::kEnded) {
    Log("Command \"%s\" ended: %s", text.c_str(), DescribeStatus(status).c_str());
  } else if (got == sizeof failure && failure[0] == kFailedFolder) {
    Log("Command \"%s\": cannot enter the folder %s (%s), exit status 127", text.c_str(),
        options.workdir, std::strerror(failure[1]));
  } else if (got == sizeof failure && failure[0] == kFailedExec) {
    Log("Command \"%s\": cannot be started (%s), exit status 127", text.c_str(),
        std::strerror(failure[1]));
  } else if (options.workdir != nullptr) {
    Log("Command \"%s\" in %s: %s", text.c_str(), options.workdir, DescribeStatus(status).c_str());
  } else {
    Log("Command \"%s\": %s", text.c_str(), DescribeStatus(status).c_str());
  }
}

}  // namespace

int RunCommand(const std::vector<std::string>& argv, const RunOptions& options) {
  const std::string text = options.shown.empty() ? JoinWords(argv) : options.shown;
  const bool ended = options.log == RunLog::kEnded;
  if (argv.empty()) {
    if (!ended) Log("Command \"%s\": not started (no program)", text.c_str());
    return kRunNotStarted;
  }

  // Everything the child needs is prepared here: after fork it only makes
  // system calls.
  std::string program = FindProgram(argv[0]);
  std::vector<char*> args = ArgPointers(argv);
  const std::vector<std::string> envWords = ChildEnvironment(options.env, environ);
  std::vector<char*> env = ArgPointers(envWords);

  // Through this pipe the child tells why it did not reach the program. A
  // waited run logged in the kEnded form shows such a run by its exit status
  // 127 alone and makes none.
  const bool reported = !ended || !options.wait;
  int report[2] = {-1, -1};
  if (reported && pipe2(report, O_CLOEXEC) != 0) return NotStarted(text, ended, "pipe", errno);

  fflush(nullptr);
  pid_t pid = fork();
  if (pid < 0) {
    int err = errno;
    if (reported) {
      close(report[0]);
      close(report[1]);
    }
    return NotStarted(text, ended, "fork", err);
  }
  if (pid == 0) {
    if (options.wait) StartProgram(program, args, env, options, report[1]);
    RunInSessionAndLogEnd(program, args, env, options, text, report);
  }

  int failure[2] = {0, 0};
  size_t got = 0;
  if (reported) {
    close(report[1]);
    got = ReadReport(report[0], failure);
    close(report[0]);
  }
  if (!options.wait) return BackgroundStart(pid, text, failure, got);

  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) {
      if (ended) {
        status = kRunNotStarted;
        break;
      }
      Log("Command \"%s\": its end could not be awaited (%s)", text.c_str(), std::strerror(errno));
      return kRunNotStarted;
    }
  }
  LogWaitedEnd(text, options, status, failure, got);
  return status;
}

int RunCommand(const std::vector<std::string>& argv, const std::string& shown,
               const char* workdir, bool quiet, ChildEnv env) {
  RunOptions options;
  options.shown = shown;
  options.workdir = workdir;
  options.streams = quiet ? ChildStreams::kAllToNull : ChildStreams::kInherited;
  options.env = env;
  return RunCommand(argv, options);
}

int CallSystem(const char* command, const char* argument, int) {
  std::vector<std::string> words = SplitWords(command);
  std::string shown = command ? command : "";
  if (argument != nullptr) {
    words.push_back(argument);
    shown += " ";
    shown += argument;
  }
  return RunCommand(words, shown);
}
