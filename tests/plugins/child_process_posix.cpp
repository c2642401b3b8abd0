/*
 * Runs a program through posix_spawn with its three standard streams on pipes, and reads what it
 * writes under a deadline. The launch creates the pipes, starts the program and keeps the test's
 * ends. Each reading end gathers bytes in its own buffer, from which single lines or the whole
 * rest are served. A program that reads its input to the end finishes only after the test closes
 * that input. Waiting reaps the program; one that was not reaped is killed by the destructor.
 */
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "tests/plugins/child_process.h"

extern char** environ;

namespace vell::testing {
namespace {

long long nowMs() {
  timespec now{};
  // The monotonic clock does not jump when the system time is set, so deadlines hold; 5 s and
  // 250,000,000 ns give 5250.
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// One pipe end that the test reads, with what was read ahead of a line end.
struct ReadEnd {
  int fd = -1;
  std::string pending;
  bool ended = false;

  // Reads more bytes into `pending`; false on timeout.
  bool fill(long long deadline) {
    for (;;) {
      const long long left = deadline - nowMs();
      if (left <= 0) return false;
      pollfd poller{fd, POLLIN, 0};
      const int ready = poll(&poller, 1, static_cast<int>(left));
      if (ready < 0 && errno == EINTR) continue;
      if (ready <= 0) return false;
      char chunk[4096];
      const ssize_t got = read(fd, chunk, sizeof chunk);
      if (got < 0 && errno == EINTR) continue;
      // The end of the pipe also returns true, so callers must look at `ended` before they wait
      // again.
      if (got <= 0) { ended = true; return true; }
      pending.append(chunk, static_cast<std::size_t>(got));
      return true;
    }
  }

  bool readAll(std::string& bytes, int timeoutMs) {
    const long long deadline = nowMs() + timeoutMs;
    while (!ended) {
      // On a timeout `bytes` is untouched and what was read stays in `pending` for a later call.
      if (!fill(deadline)) return false;
    }
    bytes += pending;
    pending.clear();
    return true;
  }
};

class PosixChild final : public ChildProcess {
 public:
  ~PosixChild() override {
    if (pid_ > 0) { kill(pid_, SIGKILL); waitpid(pid_, nullptr, 0); }
    closeInput();
    close(output_.fd);
    close(errors_.fd);
  }

  static std::unique_ptr<ChildProcess> launch(const std::string& path, std::string& error) {
    // A program that ends early must not kill the test with SIGPIPE.
    signal(SIGPIPE, SIG_IGN);
    int in[2], out[2], err[2];
    // Close-on-exec keeps the test's ends out of the program, which would otherwise hold its own
    // input open and never see its end. The dup2 copies on 0, 1 and 2 do not carry the flag.
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
      error = std::strerror(errno);
      return nullptr;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    char* argv[] = {const_cast<char*>(path.c_str()), nullptr};
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    // While the test held a copy of the program's write ends, reading would never reach the end.
    close(in[0]);
    close(out[1]);
    close(err[1]);
    // Built before the result is checked, so that on failure the destructor closes the test's
    // ends.
    auto child = std::unique_ptr<PosixChild>(new PosixChild());
    child->input_ = in[1];
    child->output_.fd = out[0];
    child->errors_.fd = err[0];
    if (spawned != 0) {
      error = std::strerror(spawned);
      return nullptr;
    }
    child->pid_ = pid;
    return child;
  }

  bool writeInput(std::string_view bytes) override {
    while (!bytes.empty()) {
      const ssize_t written = write(input_, bytes.data(), bytes.size());
      if (written < 0 && errno == EINTR) continue;
      if (written <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
  }

  void closeInput() override {
    if (input_ >= 0) close(input_);
    input_ = -1;
  }

  ReadOutcome readOutputLine(std::string& line, int timeoutMs) override {
    const long long deadline = nowMs() + timeoutMs;
    for (;;) {
      const std::size_t end = output_.pending.find('\n');
      if (end != std::string::npos) {
        line = output_.pending.substr(0, end);
        output_.pending.erase(0, end + 1);
        return ReadOutcome::Line;
      }
      // A last line without a line feed is not returned here; it stays in `pending` for
      // readRemainingOutput.
      if (output_.ended) return ReadOutcome::EndOfOutput;
      if (!output_.fill(deadline)) return ReadOutcome::TimedOut;
    }
  }

  bool readRemainingOutput(std::string& bytes, int timeoutMs) override { return output_.readAll(bytes, timeoutMs); }
  bool readAllErrors(std::string& bytes, int timeoutMs) override { return errors_.readAll(bytes, timeoutMs); }

  int waitForExit(int timeoutMs) override {
    const long long deadline = nowMs() + timeoutMs;
    int status = 0;
    for (;;) {
      const pid_t done = waitpid(pid_, &status, WNOHANG);
      if (done == pid_) break;
      if (nowMs() >= deadline) return -1;  // the destructor ends it
      usleep(2000);
    }
    pid_ = -1;
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    // A program ended by a signal gives 128 plus its number, so SIGKILL (9) gives 137.
    return 128 + WTERMSIG(status);
  }

 private:
  PosixChild() = default;
  // Back to -1 once reaped, so the destructor cannot signal a process id that the system has
  // reused.
  pid_t pid_ = -1;
  int input_ = -1;
  ReadEnd output_;
  ReadEnd errors_;
};

}  // namespace

std::unique_ptr<ChildProcess> ChildProcess::start(const std::string& path, std::string& error) {
  return PosixChild::launch(path, error);
}

}  // namespace vell::testing
