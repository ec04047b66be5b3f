#include <unistd.h>

#include <csignal>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "cli/conv_tool.h"

int main(int argc, char** argv) {
  // A closed pipe is reported as a write error, not a silent death.
  std::signal(SIGPIPE, SIG_IGN);
  try {
    return cli::run(std::vector<std::string>(argv + 1, argv + argc), 0, 1, std::cerr, isatty(2) == 1);
  } catch (const std::exception& e) {
    // Running out of memory on a huge line, say: a message and the failure status, never an abort.
    std::cerr << "kestrelon-conv: " << e.what() << '\n';
    return 1;
  }
}
