// SPDX-License-Identifier: MIT
// The detector over conv's code pages reads each page as the published tables do, and names encodings the
// conversions know.

#include "detect/standard.h"

#include <gtest/gtest.h>

#include "tests/detect/code_pages.h"
#include "tests/detect/support.h"

namespace {

// For each published page, builds a single-byte candidate whose page index is the page's position
// in published_pages and checks that encoding_of maps it to a code-page encoding. Its 128 table
// entries from 0x80 up must match the published upper half, so the detector's page indexes must
// follow the published order. Bytes below 0x80 are not compared.
TEST(StandardDetector, HasEveryPublishedPageWithTheSameUpperHalf) {
  const auto published = detect_test::published_pages(KESTRELON_DATA_DIR);
  for (std::size_t i = 0; i < published.size(); ++i) {
    SCOPED_TRACE(published[i].name);
    const detect::Candidate page{detect::Form::single_byte, i, false, 0, 0, detect::Language::russian};
    const conv::Encoding& e = *detect::encoding_of(page);
    ASSERT_EQ(e.form, conv::Form::kPage);
    for (std::size_t k = 0; k < 128; ++k) EXPECT_EQ(e.page->to_unicode[0x80 + k], published[i].upper_half[k]) << k;
  }
}

// Only the top-ranked candidate's encoding name is compared. Pure ASCII must name utf-8. The
// UTF-16 sample starts with FF FE and must name plain "utf-16", not a name that fixes the byte
// order.
TEST(StandardDetector, NamesEncodingsTheConversionsKnow) {
  struct Case {
    const char* label;
    std::string bytes;
    const char* encoding;
  };
  const Case cases[] = {
      {"ASCII converts as UTF-8", "plain text", "utf-8"},
      {"UTF-8", "Привет, мир", "utf-8"},
      {"UTF-16 with its mark takes its order from the mark", detect_test::bytes("\xFF\xFEП\x00р\x00"), "utf-16"},
      {"KOI8-R", detect_test::encode("Привет, мир", "KOI8-R"), "koi8-r"},
      {"Windows-1251", detect_test::encode("Привет, мир", "CP1251"), "windows-1251"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const detect::Detection d = detect::standard_detector().detect(c.bytes);
    ASSERT_FALSE(d.ranked.empty());
    EXPECT_EQ(detect::encoding_of(d.ranked.front())->name, c.encoding);
  }
}

}  // namespace
