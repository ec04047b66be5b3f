// SPDX-License-Identifier: MIT
#pragma once
// Line ends of a text that comes in pieces cut anywhere: written in one style, and counted.
//
//   conv::LineEndWriter crlf(conv::LineEnds::kCrLf, conv::Units::kBytes);
//   crlf.feed("a\nb\r", out)  ->  "a\r\nb\r"      then   crlf.feed("\nc\n", out)  ->  "\nc\r\n"
//   conv::LineFeedCounter lines(conv::Units::kUtf16Le);
//   lines.feed("a\0\n\0b\0"sv);   lines.count() == 1

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "conv/registry.h"

namespace conv {

// How a text's line ends are written: as they are, each as LF, or each as CR LF.
enum class LineEnds : unsigned char { kKeep, kLf, kCrLf };

// The code units of a text: bytes (a single-byte code page, UTF-8), or UTF-16 in one byte order.
enum class Units : unsigned char { kBytes, kUtf16Le, kUtf16Be };

// The code units of text in this form: "utf-16" is written, and read without a byte-order mark, little-endian.
constexpr Units units_of(Form form) {
  switch (form) {
    case Form::kUtf16:
    case Form::kUtf16Le:
    case Form::kUcs2Le:
      return Units::kUtf16Le;
    case Form::kUtf16Be:
    case Form::kUcs2Be:
      return Units::kUtf16Be;
    case Form::kPage:
    case Form::kUtf8:
      break;
  }
  return Units::kBytes;
}

// Writes every line end of a text, LF or CR LF, in one style. A CR that no LF follows is no line end and stays as
// it is, and so is everything else. Pieces of UTF-16 hold whole code units. A CR at the end of a piece is held back
// until the next piece (or finish) tells whether an LF follows it.
class LineEndWriter {
 public:
  // kKeep copies the text as it is.
  LineEndWriter(LineEnds style, Units units);

  // Room that `out` needs for a piece of `size` bytes; finish needs max_output(0).
  static constexpr std::size_t max_output(std::size_t size) { return 2 * size + 2; }

  // Writes the next piece into `out`; gives the bytes written.
  std::size_t feed(std::string_view piece, char* out);
  // Ends the text: writes a CR held back; gives the bytes written.
  std::size_t finish(char* out);

 private:
  template <typename Unit>
  std::size_t write(std::string_view piece, char* out);

  LineEnds style_;
  Units units_;
  bool after_cr_ = false;  // the text so far ends in a CR (held back when the style is kLf)
};

// Counts the line feeds (U+000A) of a text that comes in pieces cut anywhere, UTF-16 ones even inside a code unit.
// The first code unit starts at the first byte given.
class LineFeedCounter {
 public:
  explicit LineFeedCounter(Units units) : units_(units) {}

  void feed(std::string_view piece);
  // The line feeds in everything fed so far.
  std::uint64_t count() const { return count_; }

 private:
  Units units_;
  std::uint64_t count_ = 0;
  bool half_ = false;        // UTF-16: the pieces so far end in the first byte of a code unit
  unsigned char first_ = 0;  // that byte
};

}  // namespace conv
