// SPDX-License-Identifier: MIT
#include "detect/standard.h"

#include <vector>

namespace detect {

const Detector& standard_detector() {
  static const Detector detector = [] {
    std::vector<SingleBytePage> pages;
    for (const conv::Encoding& e : conv::encodings()) {
      if (e.form != conv::Form::kPage) continue;
      SingleBytePage page{std::string(e.name), {}};
      for (std::size_t k = 0; k < 128; ++k) page.upper_half[k] = e.page->to_unicode[0x80 + k];
      pages.push_back(page);
    }
    return Detector(pages);
  }();
  return detector;
}

const conv::Encoding* encoding_of(const Candidate& candidate) {
  std::string_view name = standard_detector().name(candidate);
  if (candidate.form == Form::ascii) name = "utf-8";
  if (candidate.bom && (candidate.form == Form::utf16le || candidate.form == Form::utf16be)) name = "utf-16";
  return conv::find_encoding(name);
}

}  // namespace detect
