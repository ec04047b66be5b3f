// SPDX-License-Identifier: MIT
#pragma once
// The line reader of the build-time generators of the detector's models (gen_model, gen_foreign): a model file is
// lines of words, a tag first, and a '#' starts a comment.
//   "language ru 2 # Russian"  reads as tag "language", fields "ru 2"

#include <istream>
#include <sstream>
#include <string>

namespace detect {

struct ModelLine {
  std::string text;           // the line, its comment dropped
  std::string tag;            // its first word
  std::istringstream fields;  // the words after the tag
  int number = 0;             // of the line in the file, from 1, blank and comment lines counted
};

// Reads the next line of `in` that has a word on it into `line`; false at the end of `in`.
inline bool read_model_line(std::istream& in, ModelLine& line) {
  while (std::getline(in, line.text)) {
    ++line.number;
    if (const auto hash = line.text.find('#'); hash != std::string::npos) line.text.erase(hash);
    line.fields.clear();
    line.fields.str(line.text);
    if (line.fields >> line.tag) return true;
  }
  return false;
}

}  // namespace detect
