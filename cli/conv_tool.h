// SPDX-License-Identifier: MIT
#pragma once
// kestrelon-conv: the command-line tool, as a function that the program's main and the tests both call.
//   kestrelon-conv MODE [INPUT [OUTPUT]]          whole-text modes: win-koi, koi-win, norm-utf8, utf8-norm
//   kestrelon-conv encode|decode INPUT OUTPUT     line modes: a text file converted line by line
//   kestrelon-conv detect [--all] FILE...         the detector's modes: which encoding, and mojibake undone
//   kestrelon-conv repair [FILE]
// Exit status (cli/report.h): 0 done; 1 the input could not be converted, something of it was left out, or a file
// could not be read or written; 2 usage error.

#include <ostream>
#include <string>
#include <vector>

namespace cli {

// Runs the tool with `args` (without the program's name). `in_fd` and `out_fd` stand for standard input and
// output, and stay open; messages for the user go to `err`. When `err_is_terminal`, a long run shows a progress
// line on `err`.
int run(const std::vector<std::string>& args, int in_fd, int out_fd, std::ostream& err, bool err_is_terminal = false);

}  // namespace cli
