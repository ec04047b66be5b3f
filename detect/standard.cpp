// SPDX-License-Identifier: MIT
#include "detect/standard.h"

#include <algorithm>
#include <iterator>
#include <vector>

#include "foreign_data.h"  // generated from data/detect/foreign.txt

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
    // Pages of scripts the program does not convert, read so that their text is named for what it is.
    for (const foreign_data::Page& p : foreign_data::kPages) {
      SingleBytePage page{std::string(p.name), {}};
      std::copy(std::begin(p.upper_half), std::end(p.upper_half), page.upper_half.begin());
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
