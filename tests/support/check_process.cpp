// Starting the check with posix_spawn: safe in a process whose server
// threads are running, where fork without exec would copy their locks.
#include "support/check_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "dutylamp/base/unique_fd.hpp"

namespace dutylamp::testing {
namespace {

// Far above any honest run of the check, even under the sanitizers.
constexpr auto kRunLimit = std::chrono::seconds(60);

// Owns a posix_spawn_file_actions_t for its whole use.
class FileActions {
 public:
  // Each init is paired with one destroy when the object goes out of scope, on every return path
  // of runProcess; copying is deleted so no second destroy can run on the same actions.
  FileActions() { posix_spawn_file_actions_init(&actions_); }
  ~FileActions() { posix_spawn_file_actions_destroy(&actions_); }
  FileActions(const FileActions&) = delete;
  FileActions& operator=(const FileActions&) = delete;
  posix_spawn_file_actions_t* get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
};

// Builds the null-terminated array posix_spawn wants, pointing into the strings' own storage, so
// `texts` must outlive the result and stay unresized; for {"a", "b"} it holds three pointers, the
// last null.
std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> result;
  result.reserve(texts.size() + 1);
  for (std::string& text : texts) result.push_back(text.data());
  result.push_back(nullptr);
  return result;
}

}  // namespace

CheckOutcome runProcess(const std::string& path, const std::vector<std::string>& environment,
                        const std::vector<std::string>& arguments) {
  CheckOutcome outcome;
  int outPipe[2];
  int errPipe[2];
  // Both ends are close-on-exec, so the child keeps only the copies dup2 places at descriptors 1
  // and 2 (dup2 clears the flag on those).
  if (::pipe2(outPipe, O_CLOEXEC) != 0) {
    outcome.err = std::string("runProcess: pipe2: ") + std::strerror(errno);
    return outcome;
  }
  UniqueFd outRead(outPipe[0]), outWrite(outPipe[1]);
  // On this failure the first pipe is closed by its UniqueFds as the function returns.
  if (::pipe2(errPipe, O_CLOEXEC) != 0) {
    outcome.err = std::string("runProcess: pipe2: ") + std::strerror(errno);
    return outcome;
  }
  UniqueFd errRead(errPipe[0]), errWrite(errPipe[1]);

  FileActions actions;
  posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(actions.get(), outWrite.get(), STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(actions.get(), errWrite.get(), STDERR_FILENO);

  std::vector<std::string> argv = {path};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  // A copy, because pointers needs mutable strings and `environment` is const.
  std::vector<std::string> envp = environment;
  std::vector<char*> argvPointers = pointers(argv);
  std::vector<char*> envpPointers = pointers(envp);

  pid_t pid = 0;
  const int spawned = ::posix_spawn(&pid, path.c_str(), actions.get(), nullptr, argvPointers.data(),
                                    envpPointers.data());
  // The parent drops its write ends at once, on success and failure alike: while it holds one,
  // reads on that pipe never see end of file.
  outWrite.reset();
  errWrite.reset();
  if (spawned != 0) {
    outcome.err = "runProcess: cannot start " + path + ": " + std::strerror(spawned);
    return outcome;
  }

  // Both pipes are read together: a check filling one while we block on the
  // other would otherwise deadlock.
  const auto deadline = std::chrono::steady_clock::now() + kRunLimit;
  bool killed = false;
  std::string* sinks[2] = {&outcome.out, &outcome.err};
  UniqueFd* sources[2] = {&outRead, &errRead};
  // Runs until both read ends are closed, that is until each pipe reached end of file or failed.
  while (outRead.valid() || errRead.valid()) {
    pollfd fds[2] = {{outRead.get(), POLLIN, 0}, {errRead.get(), POLLIN, 0}};
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // Before the kill the wait is the time left, clamped at zero (a deadline already passed polls
    // without waiting); after it there is no limit, since the killed child's pipes close.
    const int ready =
        ::poll(fds, 2, killed ? -1 : static_cast<int>(std::max<long>(0, left.count())));
    if (ready < 0 && errno == EINTR) continue;
    // A timeout kills once and keeps draining, so output written before the kill is still
    // captured.
    if (ready == 0 && !killed) {
      ::kill(pid, SIGKILL);
      killed = true;
      continue;
    }
    if (ready < 0) break;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].revents == 0) continue;
      char chunk[65536];
      const ssize_t got = ::read(fds[i].fd, chunk, sizeof chunk);
      if (got < 0 && errno == EINTR) continue;
      // Zero means end of file; closing this source takes it out of the loop's condition.
      if (got <= 0) {
        sources[i]->reset();
        continue;
      }
      sinks[i]->append(chunk, static_cast<std::size_t>(got));
    }
  }

  // wait4 rather than waitpid: its rusage is this child's alone, so tests
  // can bound the check's memory.
  int status = 0;
  rusage usage{};
  // Retried only on EINTR; any other failure is appended to err, and the outcome returns with
  // exitStatus still -1.
  while (::wait4(pid, &status, 0, &usage) < 0) {
    if (errno != EINTR) {
      outcome.err += std::string("runProcess: wait4: ") + std::strerror(errno);
      return outcome;
    }
  }
  outcome.peakRssKib = usage.ru_maxrss;
  // A child that neither exited nor was signalled leaves exitStatus -1 and signaled false.
  if (WIFEXITED(status)) {
    outcome.exitStatus = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    outcome.signaled = true;
  }
  return outcome;
}

}  // namespace dutylamp::testing
