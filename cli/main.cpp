#include <unistd.h>

#include <csignal>
#include <iostream>
#include <string>
#include <vector>

#include "cli/conv_tool.h"

int main(int argc, char** argv) {
  // A closed pipe is reported as a write error, not a silent death.
  std::signal(SIGPIPE, SIG_IGN);
  return cli::run(std::vector<std::string>(argv + 1, argv + argc), 0, 1, std::cerr, isatty(2) == 1);
}
