// SPDX-License-Identifier: MIT
// Files of two encodings by lines: the detector names both and the line where the second begins, and says nothing
// of the kind for a file in one encoding, whatever its lines hold.

#include <gtest/gtest.h>

#include <string>

#include "tests/detect/support.h"

namespace {

using detect_test::detector;
using detect_test::encode;

const char* const kLines[] = {
    "Съешь же ещё этих мягких французских булок, да выпей чаю.\n",
    "Широкая электрификация южных губерний даст мощный толчок подъёму сельского хозяйства.\n",
    "В чащах юга жил бы цитрус? Да, но фальшивый экземпляр!\n",
    "Эх, чужак, общий съём цен шляп (юфть) - вдрызг!\n",
};

// `first` lines of Russian in `a`, then `second` lines in `b`, with an ASCII line between them when `ascii_between`.
std::string two_encodings(const char* a, int first, const char* b, int second, bool ascii_between = false) {
  std::string text;
  for (int k = 0; k < first; ++k) text += encode(kLines[k % 4], a);
  if (ascii_between) text += "-- cut here --\n";
  for (int k = 0; k < second; ++k) text += encode(kLines[(k + 1) % 4], b);
  return text;
}

TEST(Mixed, TwoEncodingsByLinesAreNamedWithTheLineTheSecondBeginsOn) {
  const struct {
    const char* name;
    std::string bytes;
    const char* first;  // the detector's names, or nullptr: not mixed
    const char* second;
    std::size_t line;
  } cases[] = {
      {"1251, then UTF-8", two_encodings("CP1251", 6, "UTF-8", 4), "windows-1251", "utf-8", 7},
      {"UTF-8, then KOI8-R", two_encodings("UTF-8", 3, "KOI8-R", 5), "utf-8", "koi8-r", 4},
      {"866, then UTF-8, an ASCII line between", two_encodings("CP866", 4, "UTF-8", 4, true), "ibm866", "utf-8", 6},
      {"one line of each", two_encodings("CP1251", 1, "UTF-8", 1), "windows-1251", "utf-8", 2},
      {"all UTF-8", two_encodings("UTF-8", 4, "UTF-8", 4), nullptr, nullptr, 0},
      {"all 1251", two_encodings("CP1251", 4, "CP1251", 4), nullptr, nullptr, 0},
      // Two single-byte pages cannot be told apart by lines: neither is strict UTF-8.
      {"1251, then KOI8-R", two_encodings("CP1251", 4, "KOI8-R", 4), nullptr, nullptr, 0},
      {"UTF-8, 1251, UTF-8 again", two_encodings("UTF-8", 2, "CP1251", 2) + encode(kLines[0], "UTF-8"), nullptr,
       nullptr, 0},
      {"too few bytes after the change", two_encodings("CP1251", 4, "UTF-8", 0) + encode("ё\n", "UTF-8"), nullptr,
       nullptr, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const detect::Detection d = detector().detect(c.bytes);
    if (c.first == nullptr) {
      EXPECT_FALSE(d.mixed.has_value());
      continue;
    }
    ASSERT_TRUE(d.mixed.has_value());
    EXPECT_EQ(detector().name(d.mixed->first), c.first);
    EXPECT_EQ(detector().name(d.mixed->second), c.second);
    EXPECT_EQ(d.mixed->line, c.line);
  }
}

}  // namespace
