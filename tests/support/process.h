// SPDX-License-Identifier: MIT
#pragma once
// Starting the real programs from a test: a shell command line whose standard output is kept, or a child
// process with chosen standard streams and limits, which the test can signal and wait for.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace testsupport {

struct ShellResult {
  int status;       // the exit status, or -1 when the command did not exit normally
  std::string out;  // what it wrote to standard output
};

inline ShellResult Shell(const std::string& command) {
  FILE* p = ::popen(command.c_str(), "r");
  std::string out;
  char buf[4096];
  for (std::size_t got; (got = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, got);
  const int status = ::pclose(p);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

struct ChildOptions {
  std::string stdin_path = "/dev/null";  // opened for reading
  std::string stdout_path = {};          // written (created, cut) when given; else kept in the result
  long long file_size_limit = -1;        // RLIMIT_FSIZE in bytes, when not negative
};

struct ChildResult {
  int exit_code = -1;  // when it exited
  int signal = 0;      // when a signal ended it
  bool timed_out = false;
  std::string out;  // standard output, when not sent to a file
  std::string err;  // standard error
};

class Child {
 public:
  Child(const std::vector<std::string>& argv, const ChildOptions& options = {}) {
    int out[2], err[2];
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      const int in = ::open(options.stdin_path.c_str(), O_RDONLY);
      const int to = options.stdout_path.empty()
                         ? out[1]
                         : ::open(options.stdout_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (in < 0 || to < 0 || ::dup2(in, 0) < 0 || ::dup2(to, 1) < 0 || ::dup2(err[1], 2) < 0) ::_exit(126);
      if (options.file_size_limit >= 0) {
        const rlimit limit{static_cast<rlim_t>(options.file_size_limit), static_cast<rlim_t>(options.file_size_limit)};
        ::setrlimit(RLIMIT_FSIZE, &limit);
      }
      std::vector<char*> args;
      for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
      args.push_back(nullptr);
      ::execvp(args[0], args.data());
      ::_exit(127);
    }
    ::close(out[1]);
    ::close(err[1]);
    out_ = out[0];
    err_ = err[0];
  }
  ~Child() {
    if (pid_ > 0 && !waited_) {
      ::kill(pid_, SIGKILL);
      Wait();
    }
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  pid_t pid() const { return pid_; }
  void Signal(int signal) const { ::kill(pid_, signal); }

  // Waits for the child to end, keeping what it writes meanwhile; kills it after `timeout`.
  ChildResult Wait(std::chrono::milliseconds timeout = std::chrono::seconds(60)) {
    ChildResult r;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    int open_pipes = 2;
    while (open_pipes > 0) {
      pollfd fds[2] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}};
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) {
        r.timed_out = true;
        ::kill(pid_, SIGKILL);
        break;
      }
      if (::poll(fds, 2, static_cast<int>(left.count())) <= 0) continue;
      for (int i = 0; i < 2; ++i) {
        if (fds[i].fd < 0 || fds[i].revents == 0) continue;
        char buf[65536];
        const ssize_t got = ::read(fds[i].fd, buf, sizeof buf);
        if (got > 0) {
          (i == 0 ? r.out : r.err).append(buf, static_cast<std::size_t>(got));
        } else {
          ::close(fds[i].fd);
          (i == 0 ? out_ : err_) = -1;
          --open_pipes;
        }
      }
    }
    int status = 0;
    ::waitpid(pid_, &status, 0);
    waited_ = true;
    if (out_ >= 0) ::close(out_);
    if (err_ >= 0) ::close(err_);
    if (WIFEXITED(status)) r.exit_code = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) r.signal = WTERMSIG(status);
    return r;
  }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  int err_ = -1;
  bool waited_ = false;
};

inline ChildResult Run(const std::vector<std::string>& argv, const ChildOptions& options = {}) {
  Child child(argv, options);
  return child.Wait();
}

}  // namespace testsupport
