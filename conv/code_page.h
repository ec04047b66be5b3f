// SPDX-License-Identifier: MIT
#pragma once
// A single-byte code page as the conversions use it: what each byte stands for, which byte each character becomes,
// and the tables that the vector loops derive from those two. Every page keeps 0x00-0x7F as ASCII; the upper half
// and the way back are data, generated from the files in data/ (conv/encodings.txt lists them).

#include <array>
#include <cstddef>
#include <string_view>

#include "conv/unicode.h"

namespace conv {

// The UTF-8 form of a character: bytes[0..size), then size itself in bytes[3], so that a loop can copy all four
// bytes at once and step by bytes[3].
using Utf8Form = std::array<unsigned char, 4>;

constexpr Utf8Form utf8_form(char16_t unit) {
  Utf8Form form{};
  form[3] = static_cast<unsigned char>(encode_utf8(unit, form.data()));
  return form;
}

// A table for the upper half, entry k for byte 0x80 + k, also kept in two shapes for vector lookups by byte
// shuffles:
// - folded: folded row 0 is row 0 and folded row r is row r XOR row r - 1 (a row being 16 entries), so XOR-ing
//   folded rows 0..r gives row r. A shuffle of folded row j by (k - 16 j), which gives 0 where that is negative,
//   does just that: eight shuffles look up any entry.
// - by rule: a row whose entry l is base[r] + (l & step[r]), step 0x0F (a run, such as a run of letters) or 0 (one
//   value, such as "none"), takes two shuffles on the row number; `irregular` marks the rows that follow no rule,
//   to be looked up one by one. A page's letters mostly stand in runs, so few rows are irregular.
struct UpperTable {
  std::array<unsigned char, 128> plain{};
  std::array<unsigned char, 128> folded{};
  std::array<unsigned char, 16> base{}, step{};  // entries 0-7, for rows 0-7
  unsigned char irregular = 0;                   // bit r: row r follows no rule

  constexpr void fold() {
    irregular = 0;
    for (std::size_t k = 0; k < 128; ++k) folded[k] = k < 16 ? plain[k] : plain[k] ^ plain[k - 16];
    for (std::size_t r = 0; r < 8; ++r) {
      bool same = true, run = true;
      for (std::size_t l = 0; l < 16; ++l) {
        same = same && plain[16 * r + l] == plain[16 * r];
        run = run && plain[16 * r + l] == static_cast<unsigned char>(plain[16 * r] + l);
      }
      base[r] = plain[16 * r];
      step[r] = run ? 0x0F : 0;
      if (!same && !run) irregular = static_cast<unsigned char>(irregular | 1u << r);
    }
  }
};

// The page's bytes for the 128 characters from `first` on (a multiple of 128), 0 for each one the page lacks. In
// UTF-8 these characters share their lead byte but for its lowest bit (two-byte forms), or their lead byte and the
// top five bits of the second (three-byte forms); the low six bits of the last byte and the bit before them give the
// entry. A vector loop looks up several blocks at once this way.
struct CharBlock {
  char16_t first = 0;
  std::array<unsigned char, 128> bytes{};
};

struct CodePage {
  std::string_view name;
  std::array<char16_t, 256> to_unicode{};  // what each byte stands for
  std::array<Utf8Form, 256> utf8{};        // the same in UTF-8
  // The way back, UTF-16 code unit u -> byte: reverse_blocks[reverse_index[u >> 8]][u & 0xFF] is the byte that
  // stands for u, else its best-fit look-alike where the page's data has one, else '?'.
  const unsigned char* reverse_index = nullptr;  // 256 entries
  const std::array<unsigned char, 256>* reverse_blocks = nullptr;

  // For the vector loops:
  UpperTable utf8_lead;   // first byte of the UTF-8 form of byte 0x80 + k; 0xE0 and above open a three-byte form
  UpperTable utf8_trail;  // its second byte
  UpperTable cyrillic;    // the byte that stands for U+0400 + k, or 0 where the page lacks that letter
  std::array<unsigned char, 16> three_rows{};  // bit r of entry l: byte 0x80 + 16 r + l has a three-byte form
  // from_unicode for U+0000-U+07FF (the characters with one- and two-byte UTF-8 forms), in one step.
  std::array<unsigned char, 0x800> two_byte_forms{};
  std::array<unsigned char, 128> utf8_third{};  // third byte of the UTF-8 form of byte 0x80 + k, where it has one
  // The blocks that hold the characters of the upper half, those holding most first; characters past the last
  // block go the plain way. Every page the program knows needs eight blocks at most.
  std::array<CharBlock, 8> char_blocks{};
  std::size_t char_block_count = 0;

  // The byte for `code`: itself, its look-alike, or '?'.
  constexpr unsigned char from_unicode(char32_t code) const {
    if (code > 0xFFFF) return '?';
    return reverse_blocks[reverse_index[code >> 8]][code & 0xFF];
  }
  // Whether byte `b` stands for `code` itself (and not for a look-alike or a '?' in its place).
  constexpr bool is_exact(char32_t code, unsigned char b) const { return to_unicode[b] == code; }
};

// Fills page.char_blocks from the characters of the upper half (to_unicode and from_unicode must be set).
constexpr void set_char_blocks(CodePage& page) {
  std::array<unsigned, 128> block{};  // the block of byte 0x80 + k: its first character / 128
  std::array<bool, 128> taken{};
  for (std::size_t k = 0; k < 128; ++k) {
    block[k] = page.to_unicode[0x80 + k] / 128u;
    taken[k] = block[k] == 0;  // a byte that stands for an ASCII character is no block's
  }
  page.char_block_count = 0;
  while (page.char_block_count < page.char_blocks.size()) {
    // The block that holds most of the bytes not yet in one; the lower one on a tie.
    unsigned best = 0, best_count = 0;
    for (std::size_t k = 0; k < 128; ++k) {
      if (taken[k]) continue;
      unsigned count = 0;
      for (std::size_t j = 0; j < 128; ++j) count += !taken[j] && block[j] == block[k];
      if (count > best_count || (count == best_count && block[k] < best)) best = block[k], best_count = count;
    }
    if (best_count == 0) break;
    CharBlock& b = page.char_blocks[page.char_block_count++];
    b.first = static_cast<char16_t>(best * 128);
    for (std::size_t e = 0; e < 128; ++e) {
      const char32_t code = b.first + static_cast<char32_t>(e);
      const unsigned char byte = page.from_unicode(code);
      b.bytes[e] = page.is_exact(code, byte) ? byte : 0;
    }
    for (std::size_t k = 0; k < 128; ++k) taken[k] = taken[k] || block[k] == best;
  }
}

// The record of a page from its upper half and its way back; the rest follows from those.
constexpr CodePage make_code_page(std::string_view name, const std::array<char16_t, 128>& upper,
                                  const unsigned char* reverse_index,
                                  const std::array<unsigned char, 256>* reverse_blocks) {
  CodePage page;
  page.name = name;
  page.reverse_index = reverse_index;
  page.reverse_blocks = reverse_blocks;
  for (std::size_t b = 0; b < 256; ++b) {
    page.to_unicode[b] = b < 0x80 ? static_cast<char16_t>(b) : upper[b - 0x80];
    page.utf8[b] = utf8_form(page.to_unicode[b]);
  }
  for (std::size_t k = 0; k < 128; ++k) {
    page.utf8_lead.plain[k] = page.utf8[0x80 + k][0];
    page.utf8_trail.plain[k] = page.utf8[0x80 + k][1];
    if (page.utf8[0x80 + k][3] == 3)
      page.three_rows[k & 15] = static_cast<unsigned char>(page.three_rows[k & 15] | 1u << (k >> 4));
    const auto letter = static_cast<char32_t>(0x400 + k);
    const unsigned char b = page.from_unicode(letter);
    page.cyrillic.plain[k] = page.is_exact(letter, b) ? b : 0;
  }
  for (char32_t code = 0; code < 0x800; ++code) page.two_byte_forms[code] = page.from_unicode(code);
  for (std::size_t k = 0; k < 128; ++k) page.utf8_third[k] = page.utf8[0x80 + k][2];
  set_char_blocks(page);
  page.utf8_lead.fold();
  page.utf8_trail.fold();
  page.cyrillic.fold();
  return page;
}

// A recoding from one single-byte page to another, byte by byte: ASCII passes, byte 0x80 + k becomes to[k]. A byte
// marked in `mark` is one whose character the target lacks (to[k] is then its look-alike or '?'); the recoding stops
// before the first, or counts them, or drops them and counts them.
struct ByteMap {
  enum class Marked : unsigned char { kStop, kCount, kDrop };

  UpperTable to;
  std::array<bool, 128> mark{};
  Marked marked = Marked::kStop;
  std::array<unsigned char, 16> mark_rows{};  // bit r of entry l: byte 0x80 + 16 r + l is marked
  bool any_marked = false;

  constexpr void set_marks() {
    mark_rows = {};
    any_marked = false;
    for (std::size_t k = 0; k < 128; ++k) {
      if (!mark[k]) continue;
      mark_rows[k & 15] = static_cast<unsigned char>(mark_rows[k & 15] | 1u << (k >> 4));
      any_marked = true;
    }
  }
};

// A recoding through a fixed table of 128 bytes, with no byte marked.
constexpr ByteMap make_byte_map(const std::array<unsigned char, 128>& table) {
  ByteMap map;
  map.to.plain = table;
  map.to.fold();
  return map;
}

}  // namespace conv
