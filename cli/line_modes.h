// SPDX-License-Identifier: MIT
#pragma once
// kestrelon-conv's line modes, encode and decode: a text file converted line by line into another by the
// same loop as the window's file group, so that both give the same output file byte for byte. The output is
// written beside its name and put in place only when the run succeeded.

#include <ostream>
#include <string>

#include "filerun/file_run.h"

namespace cli {

struct LineRunRequest {
  filerun::FileRunMode mode;
  std::string input;
  std::string output;
  std::ostream& err;
  bool show_progress;  // `err` is a terminal: a long run shows a progress line on it
};

// Runs the conversion and tells on `err` whatever failed or was lost. Gives the tool's exit status: 0 when
// every line was converted and written and nothing was left out; 1 when a file could not be opened, read,
// created, written, closed or put in place, when input and output are one file, when lines were not valid
// UTF-8 (decode; they became empty lines) or when bytes after a Ctrl-Z that ended a line or the data were
// left out.
int run_lines(const LineRunRequest& request);

}  // namespace cli
