// SPDX-License-Identifier: MIT
// The look-alike table over every page of the registry: whatever page a character goes to, a Cyrillic letter or a
// typographic sign has a look-alike other than '?', made only of characters the page holds. (The steps themselves
// are checked against glibc's //TRANSLIT in tests/cli/glibc_compat_test.cpp.)

#include "conv/look_alike.h"

#include <gtest/gtest.h>

#include <string>

#include "conv/registry.h"

using namespace conv;

namespace {

// What look_alike writes for `code` into `page`.
std::string LookAlike(const CodePage& page, char32_t code) {
  unsigned char out[kLongestLookAlike];
  const std::size_t n = look_alike(page, code, out);
  return std::string(reinterpret_cast<const char*>(out), n);
}

TEST(LookAlikes, TheTableIsInOrderAndEveryCandidateFits) {
  const auto rows = look_alike_rows();
  ASSERT_GT(rows.size(), 1000u);
  for (std::size_t k = 1; k < rows.size(); ++k) EXPECT_LE(rows[k - 1].code, rows[k].code) << k;
  for (const LookAlikeRow& row : rows) {
    EXPECT_LE(row.size, kLongestLookAlike);
    for (std::size_t k = 0; k < row.size; ++k)
      EXPECT_NE(row.text[k], row.code) << "U+" << std::hex << static_cast<unsigned>(row.code);
  }
}

TEST(LookAlikes, EveryPageHasOneForEveryCyrillicLetterAndSign) {
  std::u32string wanted = U"ЁЄІЇЎёєіїўҐґ«»—–“”„…№€™\u00A0\u2009";
  for (char32_t c = U'А'; c <= U'я'; ++c) wanted += c;
  for (const Encoding& e : encodings()) {
    if (e.page == nullptr) continue;
    SCOPED_TRACE(e.name);
    for (const char32_t c : wanted) {
      if (e.page->is_exact(c, e.page->from_unicode(c))) continue;
      const std::string look = LookAlike(*e.page, c);
      SCOPED_TRACE(testing::Message() << "U+" << std::hex << static_cast<unsigned>(c));
      EXPECT_NE(look, "?");
      for (const char b : look) {
        const auto byte = static_cast<unsigned char>(b);
        EXPECT_NE(byte, '?');
        EXPECT_EQ(e.page->from_unicode(e.page->to_unicode[byte]), byte) << "a byte of its own character";
      }
    }
  }
}

TEST(LookAlikes, TheFirstCandidateAPageHoldsWins) {
  struct Case {
    const char* label;
    const char* page;
    char32_t code;
    std::string expected;
  };
  const Case cases[] = {
      {"ґ: the Russian letter in KOI8-R", "koi8-r", U'ґ', "\xC7"},
      {"Ґ into DOS 866: the Russian Г", "ibm866", U'Ґ', "\x83"},
      {"ў into KOI8-R: у", "koi8-r", U'ў', "\xD5"},
      {"½: the best-fit tables' 1 comes before the decomposition's 1⁄2", "koi8-r", U'½', "1"},
      {"a zero-width space is left out", "koi8-r", U'\u200B', ""},
      {"what has no candidate is '?'", "koi8-r", U'中', "?"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(LookAlike(*find_encoding(c.page)->page, c.code), c.expected);
  }
}

}  // namespace
