// SPDX-License-Identifier: MIT
#include <clocale>
#include <csignal>
#include <exception>
#include <iostream>
#include <new>
#include <string>
#include <vector>

#include "cli/conv_tool.h"
#include "cli/i18n.h"
#include "cli/report.h"
#include "textfile/sys.h"

using textfile::CatchStopSignals;
using textfile::SysIsTerminal;

int main(int argc, char** argv) {
  // Ctrl+C and its kin remove the temporary output; a closed pipe or the file-size limit is reported.
  CatchStopSignals();
  // The tool's words, the system's for a failure (strerror), and the encoding -t defaults to are the user's locale's.
  std::setlocale(LC_ALL, "");
  cli::bind_catalogue();
  try {
    const int status = cli::run(std::vector<std::string>(argv + 1, argv + argc), 0, 1, std::cerr, SysIsTerminal(2));
    if (status == cli::kExitBrokenPipe) {
      // Its reader gone, the tool ends as any writer to a pipe does: by SIGPIPE, which was held off till now.
      std::signal(SIGPIPE, SIG_DFL);
      std::raise(SIGPIPE);
    }
    return status;
  } catch (const std::bad_alloc&) {
    return cli::Report::out_of_memory(std::cerr);
  } catch (const std::exception& e) {
    return cli::Report::unexpected(std::cerr, e.what());
  }
}
