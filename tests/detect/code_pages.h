// SPDX-License-Identifier: MIT
#pragma once
// The single-byte code pages the detector chooses from, read from the published tables in data/ (until the
// conversion core's own code-page records take their place). Throws std::runtime_error on a missing or bad file.

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "detect/detect.h"

namespace detect_test {

// A table in the WHATWG index layout: "pointer <tab> 0xCODE <tab> # name"; byte 0x80 + pointer is the code point.
inline std::array<char16_t, 128> read_upper_half(const std::string& path) {
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::array<char16_t, 128> upper{};
  upper.fill(u'\uFFFD');
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line.substr(0, line.find('#')));
    unsigned long pointer = 0, code = 0;
    std::string code_text;
    if (!(fields >> pointer >> code_text)) continue;
    code = std::stoul(code_text, nullptr, 16);
    if (pointer >= 128 || code > 0xFFFF) throw std::runtime_error("bad line in " + path + ": " + line);
    upper[pointer] = static_cast<char16_t>(code);
  }
  return upper;
}

// In the order ties go: the more common page first.
inline std::vector<detect::SingleBytePage> published_pages(const std::string& data_dir) {
  const std::pair<const char*, const char*> files[] = {
      {"windows-1251", "whatwg/index-windows-1251.txt"},
      {"koi8-r", "whatwg/index-koi8-r.txt"},
      {"koi8-u", "whatwg/index-koi8-u.txt"},
      {"ibm866", "whatwg/index-ibm866.txt"},
      {"cp1125", "cp1125.txt"},
      {"iso-8859-5", "whatwg/index-iso-8859-5.txt"},
      {"x-mac-cyrillic", "whatwg/index-x-mac-cyrillic.txt"},
  };
  std::vector<detect::SingleBytePage> pages;
  for (const auto& [name, file] : files) pages.push_back({name, read_upper_half(data_dir + "/" + file)});
  return pages;
}

}  // namespace detect_test
