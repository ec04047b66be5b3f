// SPDX-License-Identifier: MIT
// Every single-byte code page of the registry against two independent oracles, glibc's iconv and Python's codecs:
// all 256 bytes one way, every code point of the Basic Multilingual Plane the other way. Where a page differs from
// an oracle by design, the difference is a row of its own.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "conv/converter.h"
#include "conv/registry.h"
#include "oracle.h"

using namespace conv;

namespace {

// A byte where a page differs from an oracle on purpose; 0 for "the oracle has no character there".
struct ByteDifference {
  const char* why;
  unsigned byte;
  char32_t ours, iconv, python;
};

struct PageCase {
  const char* name;
  const char* python;  // the codec's name; nullptr where Python has none
  std::vector<ByteDifference> differences;
};

// Bytes that Windows leaves undefined, which the published tables keep as the C1 control of the same number, and
// bytes that no table defines, which stand for a private-use character of their own: neither oracle has a character
// for any of them.
const char kC1[] =
    "Windows leaves the byte undefined; the published table keeps it as the C1 control of the same number";
const char kPrivate[] = "no table defines the byte; it stands for U+F700 + byte so that it comes back as it was";
std::vector<ByteDifference> undefined(std::initializer_list<unsigned> c1, std::initializer_list<unsigned> none = {}) {
  std::vector<ByteDifference> differences;
  for (unsigned b : c1) differences.push_back({kC1, b, b, 0, 0});
  for (unsigned b : none) differences.push_back({kPrivate, b, 0xF700 + b, 0, 0});
  return differences;
}

const PageCase kPages[] = {
    {"windows-1251",
     "cp1251",
     {{"0x98 has no character in the published table; the program keeps it as U+0098 so that every byte comes back",
       0x98, 0x0098, 0, 0}}},
    {"koi8-r", "koi8_r", {}},
    {"koi8-u", "koi8_u", {}},
    {"koi8-ru", nullptr, {}},  // Python has no codec for it: glibc's iconv alone
    {"ibm866", "cp866", {}},
    {"cp1125", "cp1125", {}},
    {"iso-8859-5", "iso8859_5", {}},
    {"mac-cyrillic",
     "mac_cyrillic",
     {{"0xFF is the euro sign in the page's current form (glibc keeps the older currency sign)", 0xFF, 0x20AC, 0x00A4,
       0x20AC}}},
    {"windows-1252", "cp1252", undefined({0x81, 0x8D, 0x8F, 0x90, 0x9D})},
    {"iso-8859-1", "latin_1", {}},
    {"iso-8859-15", "iso8859_15", {}},
    {"windows-1250", "cp1250", undefined({0x81, 0x83, 0x88, 0x90, 0x98})},
    {"iso-8859-2", "iso8859_2", {}},
    {"windows-1253", "cp1253",
     undefined({0x81, 0x88, 0x8A, 0x8C, 0x8D, 0x8E, 0x8F, 0x90, 0x98, 0x9A, 0x9C, 0x9D, 0x9E, 0x9F},
               {0xAA, 0xD2, 0xFF})},
    {"iso-8859-7", "iso8859_7", undefined({}, {0xAE, 0xD2, 0xFF})},
    {"windows-1254", "cp1254", undefined({0x81, 0x8D, 0x8E, 0x8F, 0x90, 0x9D, 0x9E})},
    {"windows-1257", "cp1257", undefined({0x81, 0x83, 0x88, 0x8A, 0x8C, 0x90, 0x98, 0x9A, 0x9C, 0x9F}, {0xA1, 0xA5})},
    {"iso-8859-13", "iso8859_13", {}},
};

std::string utf16be(char32_t code) {
  std::string bytes(4, '\0');
  bytes.resize(encode_utf16(true, code, reinterpret_cast<unsigned char*>(bytes.data())));
  return bytes;
}

char32_t from_utf16be(const std::string& bytes) {
  const Sequence q = decode_utf16(true, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  return q.kind == Sequence::kGood && q.length == bytes.size() ? q.code : 0;
}

// Everything in one feed, through the public converter.
struct Converted {
  std::string text;
  Converter::Output last;
  ConvertCounts counts;
};
Converted convert(const char* from, const char* to, std::string_view in, ConvertOptions options = {}) {
  Converter c(*find_encoding(from), *find_encoding(to), options);
  std::string out(c.max_output(in.size()), '\0');
  Converted r;
  r.last = c.feed(in, out.data());
  std::size_t written = r.last.written;
  if (r.last.result.ok()) {
    r.last = c.finish(out.data() + written);
    written += r.last.written;
  }
  r.text = out.substr(0, written);
  r.counts = c.counts();
  return r;
}

// Python's code point for each of the 256 bytes of a codec, 0 where it has none.
std::vector<char32_t> python_bytes(const char* codec) {
  const std::string script = std::string("import sys\n") + "for b in range(256):\n" +
                             "  try: print(ord(bytes([b]).decode('" + codec + "')))\n" +
                             "  except UnicodeDecodeError: print(0)\n";
  std::istringstream lines(python_run(script));
  std::vector<char32_t> codes;
  for (unsigned long code; lines >> code;) codes.push_back(static_cast<char32_t>(code));
  return codes;
}

TEST(CodePages, EveryPageOfTheRegistryHasARowHere) {
  std::set<std::string> rows;
  for (const PageCase& c : kPages) rows.insert(c.name);
  for (const Encoding& e : encodings()) {
    if (e.form == Form::kPage) {
      EXPECT_TRUE(rows.count(std::string(e.name))) << e.name << " needs a row in kPages";
    }
  }
}

TEST(CodePages, EveryByteAgreesWithIconvAndPython) {
  for (const PageCase& c : kPages) {
    SCOPED_TRACE(c.name);
    const std::vector<char32_t> python = c.python ? python_bytes(c.python) : std::vector<char32_t>{};
    ASSERT_EQ(python.size(), c.python ? 256u : 0u);
    for (unsigned b = 0; b < 256; ++b) {
      SCOPED_TRACE(b);
      const Converted ours = convert(c.name, "utf-16be", std::string(1, static_cast<char>(b)));
      ASSERT_TRUE(ours.last.result.ok());
      const auto by_iconv = iconv_convert(iconv_name(c.name), "UTF-16BE", std::string(1, static_cast<char>(b)));
      char32_t expected_iconv = by_iconv ? from_utf16be(*by_iconv) : 0;
      char32_t expected_python = c.python ? python[b] : expected_iconv;
      const auto difference = std::ranges::find(c.differences, b, &ByteDifference::byte);
      if (difference != c.differences.end()) {
        SCOPED_TRACE(difference->why);
        EXPECT_EQ(expected_iconv, difference->iconv);
        EXPECT_EQ(expected_python, difference->python);
        expected_iconv = expected_python = difference->ours;
      }
      EXPECT_EQ(from_utf16be(ours.text), expected_iconv);
      EXPECT_EQ(from_utf16be(ours.text), expected_python);
    }
  }
}

// Every character goes to the byte that iconv gives, and a character iconv cannot put into the page is one the page
// lacks (so that the conversion refuses it by default). Python encodes the page's own 256 characters alike.
TEST(CodePages, EveryCharacterGoesWhereIconvPutsItAndNothingElseMaps) {
  for (const PageCase& c : kPages) {
    SCOPED_TRACE(c.name);
    iconv_t cd = iconv_open(iconv_name(c.name), "UTF-16BE");
    ASSERT_NE(cd, reinterpret_cast<iconv_t>(-1));
    std::size_t mapped = 0;
    for (char32_t code = 0; code < 0x10000; ++code) {
      if (code >= 0xD800 && code <= 0xDFFF) continue;
      const std::string in = utf16be(code);
      char byte = 0, *dst = &byte, *src = const_cast<char*>(in.data());
      std::size_t src_left = in.size(), dst_left = 1;
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
      const bool iconv_maps = iconv(cd, &src, &src_left, &dst, &dst_left) != static_cast<std::size_t>(-1);
      std::string expected = iconv_maps ? std::string("A") + byte : "";  // empty: the page lacks the character
      for (const ByteDifference& d : c.differences) {
        if (code == d.ours) expected = std::string("A") + static_cast<char>(d.byte);
        if (d.iconv && code == d.iconv) expected.clear();
      }
      // After an 'A', so that U+FEFF is a character and no byte-order mark.
      const Converted ours = convert("utf-16be", c.name, utf16be('A') + in);
      if (!expected.empty()) {
        ++mapped;
        ASSERT_TRUE(ours.last.result.ok()) << "U+" << std::hex << static_cast<unsigned>(code);
        ASSERT_EQ(ours.text, expected) << "U+" << std::hex << static_cast<unsigned>(code);
      } else {
        ASSERT_EQ(ours.last.result, (Result{Status::kUnmappable, 2}))
            << "U+" << std::hex << static_cast<unsigned>(code);
      }
    }
    iconv_close(cd);
    EXPECT_EQ(mapped, 256u) << "one character for each byte, and back";

    // Python: the page's 256 characters encoded give the 256 bytes.
    if (!c.python) continue;
    const std::string script = std::string("import sys\n") +
                               "t = open(sys.argv[1], 'rb').read().decode('utf-16-be')\n" +
                               "sys.stdout.buffer.write(t.encode('" + c.python + "', errors='replace'))\n";
    std::string all_bytes;
    for (unsigned b = 0; b < 256; ++b) all_bytes += static_cast<char>(b);
    const std::string characters = convert(c.name, "utf-16be", all_bytes).text;
    std::string expected = python_run(script, characters);
    for (const ByteDifference& d : c.differences)
      if (!d.python) expected[d.byte] = static_cast<char>(d.byte);  // Python writes '?' for what it lacks
    EXPECT_EQ(convert("utf-16be", c.name, characters).text, expected);
    EXPECT_EQ(expected, all_bytes);
  }
}

TEST(CodePages, WhatAPageLacksBecomesALookAlikeOrAQuestionMarkAndIsCounted) {
  struct Case {
    const char* name;
    const char* page;
    std::string utf8, expected;
  };
  const Case cases[] = {
      {"Windows-1251 has best-fit look-alikes", "windows-1251", "caf\xC3\xA9 \xE2\x88\x9E", "cafe ?"},
      {"other pages have none", "ibm866", "caf\xC3\xA9 \xC2\xAB", "caf? ?"},
      {"a character beyond U+FFFF", "koi8-r", "\xF0\x9F\x98\x80", "?"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Converted r = convert("utf-8", c.page, c.utf8, {.unmappable = Unmappable::kSubstitute});
    EXPECT_TRUE(r.last.result.ok());
    EXPECT_EQ(r.text, c.expected);
    EXPECT_EQ(r.counts.substituted,
              static_cast<std::uint64_t>(std::ranges::count(c.expected, '?') + std::ranges::count(c.expected, 'e')));
  }
}

// ---- the registry -------------------------------------------------------------------------------------------------

TEST(Registry, NamesUsersTypeFindTheirEncodingInAnyLetterCase) {
  const std::map<std::string, std::vector<std::string>> names = {
      {"windows-1251", {"cp1251", "windows-1251", "1251", "CP1251", "Windows-1251", "WIN1251"}},
      {"koi8-r", {"koi8-r", "koi8r", "KOI8-R"}},
      {"koi8-u", {"koi8-u", "KOI8U"}},
      {"koi8-ru", {"koi8-ru", "KOI8-RU", "koi8ru"}},
      {"ibm866", {"cp866", "866", "ibm866", "IBM866"}},
      {"cp1125", {"cp1125", "1125", "CP1125"}},
      {"iso-8859-5", {"iso-8859-5", "iso8859-5"}},
      {"mac-cyrillic", {"mac-cyrillic", "x-mac-cyrillic", "MacCyrillic"}},
      {"windows-1252", {"cp1252", "1252", "Windows-1252"}},
      {"iso-8859-1", {"iso-8859-1", "latin1", "ISO8859-1", "l1"}},
      {"iso-8859-15", {"iso-8859-15", "latin9"}},
      {"windows-1250", {"cp1250", "windows-1250"}},
      {"iso-8859-2", {"iso-8859-2", "latin2"}},
      {"windows-1253", {"cp1253", "windows-1253"}},
      {"iso-8859-7", {"iso-8859-7", "greek"}},
      {"windows-1254", {"cp1254", "windows-1254"}},
      {"windows-1257", {"cp1257", "windows-1257"}},
      {"iso-8859-13", {"iso-8859-13", "latin7"}},
      {"utf-8", {"utf-8", "utf8", "UTF-8"}},
      {"utf-16", {"utf-16", "UTF16"}},
      {"utf-16le", {"utf-16le", "UTF-16LE", "utf16le"}},
      {"utf-16be", {"utf-16be", "utf16be"}},
      {"ucs-2", {"ucs-2", "UCS2", "UCS-2LE", "UNICODELITTLE"}},
      {"ucs-2be", {"ucs-2be", "UNICODEBIG"}},
  };
  for (const auto& [canonical, typed] : names) {
    for (const std::string& name : typed) {
      const Encoding* e = find_encoding(name);
      ASSERT_NE(e, nullptr) << name;
      EXPECT_EQ(e->name, canonical) << name;
    }
  }
  EXPECT_EQ(encodings().size(), names.size());
}

TEST(Registry, UnknownNamesFindNothingAndNoNameIsTakenTwice) {
  for (const char* name : {"", "cp125", "utf-32", "utf-8 ", "1251x", "koi8-"})
    EXPECT_EQ(find_encoding(name), nullptr) << '"' << name << '"';
  std::set<std::string> seen;
  for (const Encoding& e : encodings()) {
    EXPECT_EQ(e.page != nullptr, e.form == Form::kPage) << e.name;
    EXPECT_FALSE(e.description.empty()) << e.name;
    EXPECT_TRUE(seen.insert(std::string(e.name)).second) << e.name;
    for (std::string_view alias : e.aliases) {
      std::string lower(alias);
      for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      EXPECT_TRUE(seen.insert(lower).second) << alias;
    }
  }
}

}  // namespace
