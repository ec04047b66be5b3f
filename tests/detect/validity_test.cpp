// SPDX-License-Identifier: MIT
// Which readings the bytes allow at all, and when they are not text: strict UTF-8 checked against the published
// decoder test cases, UTF-16 surrogates and lengths, and binary data.

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <sstream>

#include "tests/detect/support.h"

namespace {

using detect::Form;
using detect_test::bytes;
using detect_test::detector;

bool offers(const detect::Detection& d, Form form) {
  return std::any_of(d.ranked.begin(), d.ranked.end(), [&](const detect::Candidate& c) { return c.form == form; });
}

std::string from_hex(const std::string& hex) {
  std::string bytes, digits;
  for (char ch : hex)
    if (std::isxdigit(static_cast<unsigned char>(ch))) digits += ch;
  for (std::size_t i = 0; i + 1 < digits.size(); i += 2)
    bytes += static_cast<char>(std::stoi(digits.substr(i, 2), nullptr, 16));
  return bytes;
}

// data/utf8-tests/utf8tests.txt: "id:valid:ASCII", "id:valid hex:HEX" and "id:invalid hex:HEX:...", as RFC 3629 has
// it (no overlong forms, no surrogates, nothing above U+10FFFF, nothing cut short).
TEST(Validity, Utf8IsOfferedExactlyForThePublishedValidCases) {
  std::istringstream lines(read_data_file("utf8-tests/utf8tests.txt"));
  std::string line;
  int valid = 0, invalid = 0;
  while (std::getline(lines, line)) {
    if (line.empty() || line[0] == '#') continue;
    const auto first = line.find(':'), second = line.find(':', first + 1);
    if (first == std::string::npos || second == std::string::npos) continue;
    std::string kind = line.substr(first + 1, second - first - 1);
    kind.erase(0, kind.find_first_not_of(' '));
    const std::string field = line.substr(second + 1, line.find(':', second + 1) - second - 1);
    const std::string bytes = kind == "valid" ? field : from_hex(field);
    SCOPED_TRACE(line);
    const detect::Detection d = detector().detect(bytes);
    EXPECT_EQ(offers(d, Form::utf8), kind != "invalid hex");
    (kind == "invalid hex" ? invalid : valid) += 1;
  }
  EXPECT_GT(valid, 50);
  EXPECT_GT(invalid, 100);
}

// A sample of a UTF-8 file cut anywhere (`head -c`, a region of a large file) is still UTF-8: a character cut off
// at either end is no fault. A lone lead byte, with no whole character beside it, still is.
TEST(Validity, Utf8CutAnywhereIsStillUtf8) {
  const std::string text =
      "\xD0\xA1\xD1\x8A\xD0\xB5\xD1\x88\xD1\x8C \xD0\xB6\xD0\xB5 \xD0\xB5\xD1\x89\xD1\x91 "
      "\xD1\x8D\xD1\x82\xD0\xB8\xD1\x85 \xE2\x80\x94 \xF0\x9F\x98\x80 ok";  // Съешь же ещё этих — 😀 ok
  for (std::size_t begin = 0; begin < 4; ++begin)
    for (std::size_t end = text.size() - 12; end <= text.size(); ++end) {
      SCOPED_TRACE(std::to_string(begin) + ".." + std::to_string(end));
      const detect::Detection d = detector().detect(std::string_view(text).substr(begin, end - begin));
      ASSERT_FALSE(d.ranked.empty());
      EXPECT_EQ(d.ranked.front().form, Form::utf8);
    }
  EXPECT_FALSE(offers(detector().detect("abc \xD0"), Form::utf8));
  EXPECT_FALSE(offers(detector().detect("\xB0 abc"), Form::utf8));
}

struct WideCase {
  const char* name;
  std::string bytes;
  bool le, be;  // whether UTF-16LE and UTF-16BE can read the bytes
};

// A surrogate in one byte order is an ordinary character in the other.
const WideCase kWideCases[] = {
    {"odd length", bytes("\x1F\x04\x40"), false, false},
    {"a pair, little-endian", bytes("\x3D\xD8\x00\xDE"), true, true},  // U+1F600
    {"a lone high surrogate at the end", bytes("a\0\x3D\xD8"), false, true},
    {"a lone low surrogate",
     bytes("\x00\xDE"
           "a\0"),
     false, true},
    {"a high surrogate before a letter, little-endian",
     bytes("\x3D\xD8"
           "a\0"),
     false, true},
    {"a high surrogate before a letter, big-endian", bytes("\xD8\x3D\0a"), true, false},
    {"two high surrogates either way", bytes("\xD8\xD8\xD8\xD8"), false, false},
};

TEST(Validity, Utf16ReadsOnlyWholeUnitsAndPairedSurrogates) {
  for (const WideCase& c : kWideCases) {
    SCOPED_TRACE(c.name);
    const detect::Detection d = detector().detect(c.bytes);
    EXPECT_EQ(offers(d, Form::utf16le), c.le);
    EXPECT_EQ(offers(d, Form::utf16be), c.be);
  }
}

struct BinaryCase {
  const char* name;
  std::string bytes;
  bool text;
};

std::string random_bytes(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::string out(n, '\0');
  for (char& b : out) b = static_cast<char>(rng() & 0xFF);
  return out;
}

const BinaryCase kBinaryCases[] = {
    {"ELF header",
     bytes("\x7F"
           "ELF\x02\x01\x01\0\0\0\0\0\0\0\0\0\x03\0\x3E\0\x01\0\0\0"),
     false},
    {"PNG header", bytes("\x89PNG\r\n\x1A\n\0\0\0\rIHDR\0\0\x01\0\0\0\x01\0\x08\x06\0\0\0"), false},
    {"gzip header", bytes("\x1F\x8B\x08\0\0\0\0\0\0\x03\xCB\x48\xCD\xC9\xC9\x07\0"), false},
    {"zeros", std::string(64, '\0'), false},
    {"random bytes, 4 KiB", random_bytes(4096, 1), false},
    {"random bytes, 100 KiB", random_bytes(100 * 1024, 2), false},
    {"text with a NUL", bytes("a line\0"), false},
    {"1251 text with controls", "\x01\x02\x03\xCF\xF0\xE8\x04\x05\x06", false},
    {"UTF-16 text holds NUL bytes", bytes("H\0i\0!\0"), true},
    {"a Ctrl-Z after DOS text", "\x8F\xE0\xA8\xA2\xA5\xE2\r\n\x1A", true},
    {"an escape sequence in a log", "\x1B[1mВнимание\x1B[0m: диск заполнен", true},
    {"a form feed between pages", "Глава 1\f\nГлава 2", true},
};

TEST(Validity, BinaryDataIsNotText) {
  for (const BinaryCase& c : kBinaryCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(detector().detect(c.bytes).text, c.text);
  }
}

}  // namespace
