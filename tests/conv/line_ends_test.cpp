// SPDX-License-Identifier: MIT
// Line ends written in one style and line feeds counted, for texts that come in pieces cut anywhere: every case
// cut at every place (and into single units), in bytes and in UTF-16 of both byte orders.

#include "conv/line_ends.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using conv::LineEnds;
using conv::Units;

struct StyleCase {
  const char* name;
  std::string text, lf, crlf;
};
const StyleCase kStyleCases[] = {
    {"no line end", "abc", "abc", "abc"},
    {"empty", "", "", ""},
    {"LF", "a\nb\n", "a\nb\n", "a\r\nb\r\n"},
    {"CR LF", "a\r\nb\r\n", "a\nb\n", "a\r\nb\r\n"},
    {"mixed", "a\r\nb\nc", "a\nb\nc", "a\r\nb\r\nc"},
    {"a lone CR stays in both styles", "a\rb\r", "a\rb\r", "a\rb\r"},
    {"CR CR LF: one CR stays", "a\r\r\nb", "a\r\nb", "a\r\r\nb"},
    {"LF CR: the CR stays", "\n\r", "\n\r", "\r\n\r"},
    {"text starting with an LF", "\nx", "\nx", "\r\nx"},
    {"only line ends", "\r\n\n\r\n\n", "\n\n\n\n", "\r\n\r\n\r\n\r\n"},
};

// The text with each byte as a UTF-16 code unit of the given byte order, its high byte `high`.
std::string Widened(const std::string& text, Units units, unsigned char high = 0) {
  std::string wide;
  for (const char c : text) {
    if (units == Units::kUtf16Be) wide += static_cast<char>(high);
    wide += c;
    if (units == Units::kUtf16Le) wide += static_cast<char>(high);
  }
  return wide;
}

// `text` written by a fresh writer in pieces cut at `cuts` (byte offsets, ascending).
std::string Written(LineEnds style, Units units, const std::string& text, const std::vector<std::size_t>& cuts) {
  conv::LineEndWriter writer(style, units);
  std::string out(conv::LineEndWriter::max_output(text.size()) + conv::LineEndWriter::max_output(0), '\0');
  std::size_t from = 0, n = 0;
  for (std::size_t to : cuts) {
    n += writer.feed(std::string_view(text).substr(from, to - from), out.data() + n);
    from = to;
  }
  n += writer.feed(std::string_view(text).substr(from), out.data() + n);
  n += writer.finish(out.data() + n);
  out.resize(n);
  return out;
}

TEST(LineEndWriter, EveryCaseInPiecesCutAnywhereInEveryUnit) {
  for (const Units units : {Units::kBytes, Units::kUtf16Le, Units::kUtf16Be}) {
    const std::size_t unit = units == Units::kBytes ? 1 : 2;
    for (const StyleCase& c : kStyleCases) {
      SCOPED_TRACE(std::string(c.name) + ", units " + std::to_string(static_cast<int>(units)));
      const std::string text = Widened(c.text, units);
      for (const auto& [style, expected] :
           {std::pair{LineEnds::kLf, c.lf}, std::pair{LineEnds::kCrLf, c.crlf}, std::pair{LineEnds::kKeep, c.text}}) {
        const std::string want = Widened(expected, units);
        EXPECT_EQ(Written(style, units, text, {}), want);
        std::vector<std::size_t> every_unit;
        for (std::size_t at = unit; at < text.size(); at += unit) {
          EXPECT_EQ(Written(style, units, text, {at}), want) << "cut at " << at;
          every_unit.push_back(at);
        }
        EXPECT_EQ(Written(style, units, text, every_unit), want);
      }
    }
  }
}

// U+0A0D and U+0D0A hold the bytes of CR and LF in their halves; they are no line ends, in either byte order.
TEST(LineEndWriter, Utf16UnitsThatHoldTheBytesOfCrAndLfAreNoLineEnds) {
  for (const Units units : {Units::kUtf16Le, Units::kUtf16Be}) {
    for (const int high : {0x0A, 0x0D}) {
      const std::string text = Widened("\r\n\r\n", units, static_cast<unsigned char>(high));
      for (const LineEnds style : {LineEnds::kLf, LineEnds::kCrLf}) EXPECT_EQ(Written(style, units, text, {}), text);
    }
  }
}

TEST(LineFeedCounter, CountsInPiecesCutAnywhereEvenInsideAUnit) {
  std::string text;
  for (int k = 0; k < 9000; ++k) text += k % 3 == 0 ? "\n" : k % 3 == 1 ? "ab\r\n" : "\r";  // 6000 LFs
  for (const Units units : {Units::kBytes, Units::kUtf16Le, Units::kUtf16Be}) {
    SCOPED_TRACE(static_cast<int>(units));
    const std::string wide = Widened(text, units);
    for (const std::size_t piece : {std::size_t{1}, std::size_t{3}, std::size_t{17}, std::size_t{4097}, wide.size()}) {
      conv::LineFeedCounter counter(units);
      for (std::size_t at = 0; at < wide.size(); at += piece) counter.feed(std::string_view(wide).substr(at, piece));
      EXPECT_EQ(counter.count(), 6000u) << "pieces of " << piece;
    }
  }
}

TEST(LineFeedCounter, Utf16CountsWholeUnitsOnly) {
  struct Case {
    const char* name;
    Units units;
    std::string bytes;
    std::uint64_t lines;
  };
  const Case cases[] = {
      {"LE LF", Units::kUtf16Le, std::string("\n\0", 2), 1},
      {"BE LF", Units::kUtf16Be, std::string("\0\n", 2), 1},
      {"LE U+0A00 is no LF", Units::kUtf16Le, std::string("\0\n", 2), 0},
      {"BE U+0A00 is no LF", Units::kUtf16Be, std::string("\n\0", 2), 0},
      {"LE: the bytes of an LF across two units", Units::kUtf16Le, std::string("a\n\0a", 4), 0},
      {"LE U+0A0A", Units::kUtf16Le, std::string(32, '\n'), 0},
      {"a half unit at the end", Units::kUtf16Le, std::string("\n", 1), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    conv::LineFeedCounter counter(c.units);
    counter.feed(c.bytes);
    EXPECT_EQ(counter.count(), c.lines);
  }
}

}  // namespace
