// SPDX-License-Identifier: MIT
// Where kestrelon-conv answers as glibc's iconv: the names `iconv -l` gives our encodings, UTF-16 and UCS-2 with
// and without byte-order marks, and the look-alikes of //TRANSLIT; where we answer otherwise on purpose, the row
// names glibc's answer too, so that either side changing shows.

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "conv/registry.h"
#include "tests/cli/tool_fixture.h"

namespace {

using GnuCompat = testsupport::ToolTest;
using testsupport::Iconv;

// glibc's name of each encoding of the registry.
const std::map<std::string, std::string> kGlibcNames = {
    {"windows-1251", "CP1251"}, {"koi8-r", "KOI8-R"},   {"koi8-u", "KOI8-U"},         {"koi8-ru", "KOI8-RU"},
    {"ibm866", "IBM866"},       {"cp1125", "CP1125"},   {"iso-8859-5", "ISO-8859-5"}, {"mac-cyrillic", "MAC-CYRILLIC"},
    {"utf-8", "UTF-8"},         {"utf-16", "UTF-16"},   {"utf-16le", "UTF-16LE"},     {"utf-16be", "UTF-16BE"},
    {"ucs-2", "UCS-2"},         {"ucs-2be", "UCS-2BE"},
};

// How glibc converts under a name: each of a few characters into it, and each byte and a few byte pairs out of it.
// Two names with the same answers name the same encoding.
std::vector<std::optional<std::string>> Answers(const std::string& name) {
  std::vector<std::optional<std::string>> answers;
  for (const char* c : {"a", "\xD0\xB0", "\xD1\x9E", "\xD2\x91", "\xE2\x95\x9D", "\xE2\x82\xAC", "\xC3\xA9",
                        "\xF0\x9F\x98\x80", "\xE2\x80\x9C", "\xC2\xA4"})
    answers.push_back(Iconv("UTF-8", name, c));
  for (int b = 0; b < 256; ++b) answers.push_back(Iconv(name, "UTF-8", std::string(1, static_cast<char>(b))));
  for (const std::string& pair : {std::string("a\0", 2), std::string("\0a", 2),
                                  std::string("\xFF\xFE"
                                              "a\0",
                                              4),
                                  std::string("\xFE\xFF\0a", 4), std::string("\x3D\xD8\x00\xDE", 4)})
    answers.push_back(Iconv(name, "UTF-8", pair));
  return answers;
}

TEST_F(GnuCompat, EveryNameTheSystemListsForOneOfOurEncodingsFindsIt) {
  std::map<std::vector<std::optional<std::string>>, std::string> ours;
  for (const conv::Encoding& e : conv::encodings()) {
    const auto glibc = kGlibcNames.find(std::string(e.name));
    if (glibc == kGlibcNames.end()) continue;  // a page of another branch's: its own tests name it
    ours.emplace(Answers(glibc->second), e.name);
  }
  FILE* list = ::popen("iconv -l", "r");
  ASSERT_NE(list, nullptr);
  std::string text;
  for (int c; (c = std::fgetc(list)) != EOF;) text += static_cast<char>(c);
  ASSERT_EQ(::pclose(list), 0);
  std::size_t found = 0;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = text.find_first_of(", \n", at);
    std::string name = text.substr(at, end - at);
    at = end == std::string::npos ? text.size() : end + 1;
    if (name.size() > 2 && name.ends_with("//")) name.resize(name.size() - 2);
    if (name.empty()) continue;
    const auto same = ours.find(Answers(name));
    if (same == ours.end()) continue;
    ++found;
    const conv::Encoding* e = conv::find_encoding(name);
    if (e == nullptr) {
      ADD_FAILURE() << name << " is glibc's name for " << same->second;
      continue;
    }
    EXPECT_EQ(e->name, same->second) << name;
  }
  EXPECT_GE(found, 50u);
}

// UTF-16 and UCS-2 with and without marks, in and out, both ways against glibc.
TEST_F(GnuCompat, Utf16AndUcs2AsTheSystemReadsAndWritesThem) {
  struct Case {
    const char* label;
    const char* from;
    const char* to;
    std::string in;
  };
  const Case cases[] = {
      {"UTF-16 without a mark is read little-endian", "utf-16", "utf-8",
       std::string("\x30\x04"
                   "a\0",
                   4)},
      {"UTF-16 with a little-endian mark", "utf-16", "utf-8", std::string("\xFF\xFE\x30\x04", 4)},
      {"UTF-16 with a big-endian mark", "utf-16", "utf-8", std::string("\xFE\xFF\x04\x30", 4)},
      {"UTF-16 is written little-endian with a mark", "utf-8", "utf-16", "\xD0\xB0\xF0\x9F\x98\x80"},
      {"UTF-16 from a page", "koi8-r", "utf-16", "\xC1\xC2"},
      {"UCS-2 is read little-endian", "ucs-2", "utf-8",
       std::string("\x30\x04"
                   "a\0",
                   4)},
      {"UCS-2 is written little-endian without a mark", "utf-8", "ucs-2",
       "\xD0\xB0"
       "a"},
      {"UCS-2BE both ways", "ucs-2be", "utf-16le", std::string("\x04\x30\0a", 4)},
      {"UCS-2 lacks what is past U+FFFF", "utf-8", "ucs-2", "a\xF0\x9F\x98\x80"},
      {"a surrogate pair in UCS-2 is malformed", "ucs-2", "utf-8", std::string("\x3D\xD8\x00\xDE", 4)},
      {"UTF-16 into UCS-2", "utf-16", "ucs-2be", std::string("\xFF\xFE\x30\x04", 4)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::optional<std::string> expected = Iconv(kGlibcNames.at(c.from), kGlibcNames.at(c.to), c.in);
    EXPECT_EQ(run({"-f", c.from, "-t", c.to}, c.in), expected ? 0 : 1) << stderr_;
    if (expected) {
      EXPECT_EQ(stdout_, *expected);
    }
  }
}

// //TRANSLIT step by step, against glibc's in the C locale (which is what the test runs in).
TEST_F(GnuCompat, LookAlikesAgreeWithTranslitOrSayWhyNot) {
  struct Case {
    const char* label;
    const char* to;
    const char* in;     // UTF-8
    const char* ours;   // in TO
    const char* glibc;  // nullptr: the same as ours
  };
  const Case cases[] = {
      // Typographic stand-ins.
      {"guillemets", "koi8-r", "\xC2\xAB\xC2\xBB", "<<>>", nullptr},
      {"em and en dash", "koi8-r", "\xE2\x80\x94\xE2\x80\x93", "---", nullptr},
      {"curly and low quotes", "ibm866", "\xE2\x80\x9C\xE2\x80\x9D\xE2\x80\x9E\xE2\x80\x98\xE2\x80\x99", "\"\",,''",
       nullptr},
      {"the euro sign", "koi8-r", "\xE2\x82\xAC", "EUR", nullptr},
      {"copyright", "ibm866", "\xC2\xA9", "(C)", nullptr},
      // Compatibility decompositions.
      {"ellipsis", "koi8-r", "\xE2\x80\xA6", "...", nullptr},
      {"numero sign", "iso-8859-5//IGNORE", "\xE2\x84\x96", "\xF0", nullptr},  // the page holds it
      {"numero sign where a page lacks it", "koi8-r", "\xE2\x84\x96", "No", nullptr},
      {"no-break and thin spaces", "koi8-u", "\xE2\x80\x89\xE2\x80\xAF", "  ", nullptr},
      {"ligature fi", "koi8-r", "\xEF\xAC\x81", "fi", nullptr},
      {"trade mark: its decomposition comes before the typographic form", "koi8-r", "\xE2\x84\xA2", "TM", "(TM)"},
      // Best fit.
      {"e acute: the best-fit tables' e (glibc's C locale has no Latin look-alikes)", "koi8-r", "\xC3\xA9", "e", "?"},
      // The nearest Cyrillic letter, then GOST 7.79 System B.
      {"ghe with upturn: the Russian letter before Latin", "koi8-r", "\xD2\x91", "\xC7", "g`"},
      {"short u: the Russian letter", "koi8-r", "\xD1\x9E", "\xD5", "u`"},
      {"ukrainian ye", "koi8-r", "\xD1\x94", "\xC5", "ye"},
      {"lje: GOST 7.79 System B", "koi8-r", "\xD1\x99", "l`", nullptr},
      {"Lje: a capital's first letter only", "koi8-r", "\xD0\x89", "L`", nullptr},
      {"nje", "windows-1251//TRANSLIT", "\xD2\x91", "\xB4", nullptr},  // held: no look-alike at all
      // Nothing fits.
      {"a CJK ideograph", "koi8-r", "\xE4\xB8\xAD", "?", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::string to = c.to;
    if (to.find("//") == std::string::npos) to += "//TRANSLIT";
    EXPECT_EQ(run({"-f", "utf-8", "-t", to, "-s"}, c.in), 0) << stderr_;
    EXPECT_EQ(stdout_, c.ours);
    const std::string base = to.substr(0, to.find("//"));
    const std::optional<std::string> glibc =
        Iconv("UTF-8", kGlibcNames.at(conv::find_encoding(base)->name.data()) + "//TRANSLIT", c.in);
    ASSERT_TRUE(glibc.has_value());
    EXPECT_EQ(*glibc, c.glibc ? std::string(c.glibc) : std::string(c.ours)) << "glibc's //TRANSLIT";
  }
}

TEST_F(GnuCompat, UsageAndSilent) {
  EXPECT_EQ(run({"--usage"}), 0);
  EXPECT_EQ(stdout_.rfind("Usage: kestrelon-conv [-clsvrhV] [-f NAME] [-t NAME[//TRANSLIT][//IGNORE]]", 0), 0u)
      << stdout_;
  EXPECT_EQ(run({"--silent", "-c", "-f", "utf-8", "-t", "koi8-r"}, "\xE2\x82\xAC\xFF"), 0);
  EXPECT_EQ(stderr_, "");
  // A stop is told even so: -s silences notes, not failures.
  EXPECT_EQ(run({"-s", "-f", "utf-8", "-t", "koi8-r"}, "\xE2\x82\xAC"), 1);
  EXPECT_NE(stderr_.find("U+20AC"), std::string::npos);
}

}  // namespace
