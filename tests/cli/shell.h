#pragma once
// Runs a shell command line, for the tests that start the real program.

#include <sys/wait.h>

#include <cstdio>
#include <string>

namespace clitest {

struct ShellResult {
  int status;       // the exit status, or -1 when the command did not exit normally
  std::string out;  // what it wrote to standard output
};

inline ShellResult shell(const std::string& command) {
  FILE* p = popen(command.c_str(), "r");
  std::string out;
  char buf[4096];
  for (std::size_t got; (got = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, got);
  const int status = pclose(p);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

}  // namespace clitest
