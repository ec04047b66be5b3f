// SPDX-License-Identifier: MIT
#pragma once
// Reading and writing one character at a time: UTF-8 by the standard's rules (RFC 3629: one to four bytes, no
// overlong forms, no encoded surrogates, nothing above U+10FFFF), UTF-8 by the window's lenient rules, and UTF-16.
// The loops of the conversions read whole runs of text at once and come here for what those runs leave over.

#include <cstddef>
#include <cstdint>

namespace conv {

// What stands at the start of some input.
struct Sequence {
  enum Kind : unsigned char {
    kGood,  // a character: `code` and the `length` of its bytes
    kBad,   // not well-formed: `length` is the length of the longest well-formed start (at least 1), the bytes to
            // drop when skipping it (one skip per maximal ill-formed part, as Unicode recommends)
    kCut,   // a well-formed start of a character that the end of the input cuts off; at the very end of the input
            // it is malformed, and `length` is again the bytes to drop when skipping it
  };
  Kind kind;
  unsigned length;
  char32_t code;
};

constexpr bool is_trail(unsigned char b) { return (b & 0xC0) == 0x80; }

// UTF-8 by the standard's rules, from s[0..avail), avail >= 1.
//   decode_utf8("\xD0\x90", 2) == {kGood, 2, U'\u0410'};  decode_utf8("\xE0\x80", 2) == {kBad, 1};
//   decode_utf8("\xF0\x9F\x98", 3) == {kCut, 3}
constexpr Sequence decode_utf8(const unsigned char* s, std::size_t avail) {
  const unsigned char b = s[0];
  if (b < 0x80) return {Sequence::kGood, 1, b};
  unsigned need;
  unsigned char low = 0x80, high = 0xBF;  // the range of the first trail byte
  char32_t code;
  if (b >= 0xC2 && b <= 0xDF) {
    need = 2, code = b & 0x1Fu;
  } else if (b >= 0xE0 && b <= 0xEF) {
    need = 3, code = b & 0x0Fu;
    if (b == 0xE0) low = 0xA0;   // shorter forms are overlong
    if (b == 0xED) high = 0x9F;  // U+D800-U+DFFF are no characters
  } else if (b >= 0xF0 && b <= 0xF4) {
    need = 4, code = b & 0x07u;
    if (b == 0xF0) low = 0x90;
    if (b == 0xF4) high = 0x8F;  // nothing above U+10FFFF
  } else {
    return {Sequence::kBad, 1, 0};
  }
  for (unsigned k = 1; k < need; ++k) {
    if (k >= avail) return {Sequence::kCut, k, 0};
    const unsigned char t = s[k];
    if (k == 1 ? t < low || t > high : !is_trail(t)) return {Sequence::kBad, k, 0};
    code = code << 6 | (t & 0x3Fu);
  }
  return {Sequence::kGood, need, code};
}

// UTF-8 by the window's lenient rules: bit 0x80 clear is a single byte; bit 0x80 set and bit 0x20 clear opens a
// two-byte sequence (0x80-0x9F, 0xC0-0xDF), bits 0x80 and 0x20 set a three-byte one (0xA0-0xBF, 0xE0-0xFF); the
// code unit keeps the low 5 or 4 bits of the lead. Overlong forms and encoded surrogates pass; a missing trail byte
// fails.
//   decode_utf8_lenient("\xC1\x81", 2) == {kGood, 2, U'A'};  decode_utf8_lenient("\xF0\x9F\x98", 3) == {kGood, 3,
//   U'\u07D8'}
constexpr Sequence decode_utf8_lenient(const unsigned char* s, std::size_t avail) {
  const unsigned char b = s[0];
  if (b < 0x80) return {Sequence::kGood, 1, b};
  const unsigned need = (b & 0x20) ? 3 : 2;
  char32_t code = need == 2 ? b & 0x1Fu : b & 0x0Fu;
  for (unsigned k = 1; k < need; ++k) {
    if (k >= avail) return {Sequence::kCut, k, 0};
    if (!is_trail(s[k])) return {Sequence::kBad, 1, 0};
    code = code << 6 | (s[k] & 0x3Fu);
  }
  return {Sequence::kGood, need, code};
}

// Writes the UTF-8 form of `code` (a character, at most U+10FFFF) to out[0..4); returns its length.
constexpr unsigned encode_utf8(char32_t code, unsigned char* out) {
  if (code < 0x80) {
    out[0] = static_cast<unsigned char>(code);
    return 1;
  }
  if (code < 0x800) {
    out[0] = static_cast<unsigned char>(0xC0 | code >> 6);
    out[1] = static_cast<unsigned char>(0x80 | (code & 0x3F));
    return 2;
  }
  if (code < 0x10000) {
    out[0] = static_cast<unsigned char>(0xE0 | code >> 12);
    out[1] = static_cast<unsigned char>(0x80 | (code >> 6 & 0x3F));
    out[2] = static_cast<unsigned char>(0x80 | (code & 0x3F));
    return 3;
  }
  out[0] = static_cast<unsigned char>(0xF0 | code >> 18);
  out[1] = static_cast<unsigned char>(0x80 | (code >> 12 & 0x3F));
  out[2] = static_cast<unsigned char>(0x80 | (code >> 6 & 0x3F));
  out[3] = static_cast<unsigned char>(0x80 | (code & 0x3F));
  return 4;
}

// UTF-16 in either byte order, from s[0..avail), avail >= 1. A surrogate that is not half of a pair is malformed
// (two bytes); an odd byte left at the end is cut off.
//   decode_utf16(le, "\x3D\xD8\x00\xDE", 4) == {kGood, 4, U'\U0001F600'}
constexpr Sequence decode_utf16(bool big_endian, const unsigned char* s, std::size_t avail) {
  const auto unit = [&](std::size_t at) -> char32_t {
    return big_endian ? static_cast<char32_t>(s[at] << 8 | s[at + 1]) : static_cast<char32_t>(s[at + 1] << 8 | s[at]);
  };
  if (avail < 2) return {Sequence::kCut, 1, 0};
  const char32_t first = unit(0);
  if (first < 0xD800 || first > 0xDFFF) return {Sequence::kGood, 2, first};
  if (first > 0xDBFF) return {Sequence::kBad, 2, 0};  // a low surrogate first
  if (avail < 4) return {Sequence::kCut, 2, 0};
  const char32_t second = unit(2);
  if (second < 0xDC00 || second > 0xDFFF) return {Sequence::kBad, 2, 0};
  return {Sequence::kGood, 4, 0x10000 + ((first - 0xD800) << 10) + (second - 0xDC00)};
}

// Writes the UTF-16 form of `code` to out[0..4) in the given byte order; returns its length in bytes.
constexpr unsigned encode_utf16(bool big_endian, char32_t code, unsigned char* out) {
  const auto put = [&](std::size_t at, char32_t unit) {
    out[at + (big_endian ? 0 : 1)] = static_cast<unsigned char>(unit >> 8);
    out[at + (big_endian ? 1 : 0)] = static_cast<unsigned char>(unit & 0xFF);
  };
  if (code < 0x10000) {
    put(0, code);
    return 2;
  }
  put(0, 0xD800 + ((code - 0x10000) >> 10));
  put(2, 0xDC00 + ((code - 0x10000) & 0x3FF));
  return 4;
}

}  // namespace conv
