// SPDX-License-Identifier: MIT
#pragma once
// The bridge between normal text (Windows-1251) and UTF-8, by way of UTF-16 code units.
//
// Normal text is always Windows-1251: each byte is one character of the published table, and byte 0x98,
// which has no character there, is U+0098 (so every byte survives bytes -> wide -> bytes). A character
// without a place in Windows-1251 becomes its best-fit look-alike (é -> 'e', ∞ -> '8'), or '?' where there is none.
//
// The UTF-8 layer works on single code units: it writes no four-byte sequences and pairs no surrogates.
// Its decoder is lenient in what it accepts (overlong forms, encoded surrogates, a trail byte standing
// as a lead, leads 0xF0-0xFF taken as three-byte leads) but a malformed or cut-off sequence anywhere
// refuses the whole input: the result is then empty. No byte-order mark is written, expected or skipped.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "conv/converter.h"

namespace conv {

// Normal text -> UTF-16, one code unit per byte.
//   Norm_WideConvert("\xC0") == u"\u0410"
std::u16string Norm_WideConvert(std::string_view text);

// UTF-16 -> normal text, one byte per code unit; look-alike or '?' for what Windows-1251 lacks.
//   Wide_NormConvert(u"\u00E9") == "e"
std::string Wide_NormConvert(std::u16string_view text);

// UTF-16 -> UTF-8, each code unit by itself (1-3 bytes; a lone surrogate gives 3 bytes).
//   Wide_Utf8Convert(u"\u0800") == "\xE0\xA0\x80"
std::string Wide_Utf8Convert(std::u16string_view text);

// UTF-8 -> UTF-16 by the lenient rules above; empty when the input is refused.
//   Utf8_WideConvert("\xC1\x81") == u"A";   Utf8_WideConvert("A\xD0").empty()
std::u16string Utf8_WideConvert(std::string_view text);

// Normal text -> UTF-8: Wide_Utf8Convert(Norm_WideConvert(text)).
//   Norm_Utf8Convert("\xC0") == "\xD0\x90"
std::string Norm_Utf8Convert(std::string_view text);

// UTF-8 -> normal text: Wide_NormConvert(Utf8_WideConvert(text)); empty when the input is refused.
//   Utf8_NormConvert("\xD0\x90") == "\xC0"
std::string Utf8_NormConvert(std::string_view text);

// The same conversion for callers that must tell a refused input from an empty one.
struct Utf8Decoded {
  std::string text;                  // the normal text; empty when refused
  std::optional<std::size_t> fault;  // when refused: offset of the first byte of the sequence that failed
  explicit operator bool() const { return !fault; }
};
//   Utf8_NormDecode("A\xC3" "AB").fault == 1
Utf8Decoded Utf8_NormDecode(std::string_view text);

// Where the decoder refuses the input: the offset of the first byte of the first sequence that fails,
// or nothing when the input is accepted. Utf8_WideConvert(text) is empty exactly when this has a value
// (or the input is empty).
std::optional<std::size_t> Utf8_FirstFault(std::string_view text);

// ---- Into a caller's buffer ------------------------------------------------------------------------------------
// For callers that convert large inputs piece by piece through one reused buffer (the command-line tool). Each piece
// gives exactly what the whole-text functions above give for it.

// The length of Norm_Utf8Convert(text): one byte for ASCII, two for most others, three for a few (the euro sign).
std::size_t norm_utf8_size(std::string_view text);

// Writes Norm_Utf8Convert(text) to `out`, which has room for norm_utf8_size(text) bytes (3 * text.size() is always
// enough); returns the number of bytes written. Normal text has no sequences, so pieces may be cut anywhere.
std::size_t norm_utf8_into(std::string_view text, char* out);

// UTF-8 -> normal text into `out` (room for text.size() bytes), up to the first sequence that fails; one that the
// end of `text` cuts off fails too. For a loop that converts many lines at once: a sequence never runs across an
// ASCII byte such as a line end, so each line converts as Utf8_NormDecode converts it alone.
//   utf8_norm_run("\xD0\x90\r\n\xD0\r\n", out) == {.read = 4, .written = 3, .refused = true}, out "\xC0\r\n"
struct Utf8NormRun {
  std::size_t read = 0;     // bytes converted: all of `text`, or those before the sequence that failed
  std::size_t written = 0;  // bytes of normal text written for them
  bool refused = false;     // the sequence at `read` failed
};
Utf8NormRun utf8_norm_run(std::string_view text, char* out);

// UTF-8 -> normal text for an input that arrives in pieces of any size, cut anywhere.
//   Utf8NormStream s;  n = s.feed(piece, buf) ... ;  s.finish()  ->  false when the input was refused
// Once refused, the output written so far must be thrown away, as the whole-text conversion gives nothing.
class Utf8NormStream {
 public:
  Utf8NormStream();
  // Converts what `piece` completes; `out` has room for piece.size() + 2 bytes. Returns the bytes written.
  std::size_t feed(std::string_view piece, char* out);
  // Ends the input: a sequence still open is refused. Returns true when the whole input was accepted.
  bool finish();
  // When refused: the offset, counted from the start of the whole input, of the sequence that failed.
  std::optional<std::size_t> fault() const { return fault_; }

 private:
  Converter converter_;
  std::optional<std::size_t> fault_;
};

// Whether Utf8NormStream would refuse an input that arrives in pieces, without converting it: a read at the speed
// of memory. Fed the same pieces, it finds the same fault.
//   Utf8NormCheck c;  c.feed("A\xD0");  c.feed("\x90");  c.finish() == true
class Utf8NormCheck {
 public:
  void feed(std::string_view piece);
  // Ends the input: a sequence still open is refused. Returns true when the whole input was accepted.
  bool finish();
  // When refused: the offset, counted from the start of the whole input, of the sequence that failed.
  std::optional<std::size_t> fault() const { return fault_; }

 private:
  std::size_t done_ = 0;   // bytes fed before this piece
  std::size_t open_ = 0;   // bytes of a sequence that the last piece cut off (at done_ - open_)
  unsigned char head_[2];  // those bytes
  std::optional<std::size_t> fault_;
};

}  // namespace conv
