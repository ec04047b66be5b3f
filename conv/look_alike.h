// SPDX-License-Identifier: MIT
#pragma once
// Look-alikes for the characters a target code page lacks, for --subst=best-fit and //TRANSLIT: one table for every
// page (data/look-alikes.txt), each character's candidates in order: the published Windows best-fit look-alikes,
// the character's compatibility decomposition without its accents, typographic stand-ins (quotes, dashes, spaces,
// signs), the nearest Russian letter for another Cyrillic one, and GOST 7.79 System B Latin. A page takes the first
// candidate it holds every character of; a character with none becomes '?'.
//
//   look_alike(koi8-r, U'ґ', out)   == 1, out = "\xC7"         // г
//   look_alike(windows-1252, U'ж')  == 2, out = "zh"
//   look_alike(koi8-r, U'«')        == 2, out = "<<"
//   look_alike(any page, U'\u200B') == 0                        // a zero-width space is left out

#include <array>
#include <cstddef>
#include <span>

#include "conv/code_page.h"

namespace conv {

inline constexpr std::size_t kLongestLookAlike = 4;  // characters, and so bytes in a page

// A candidate of the table: `size` characters of `text` stand in for `code`.
struct LookAlikeRow {
  char16_t code;
  unsigned char size;
  std::array<char16_t, kLongestLookAlike> text;
};

// The table, ordered by code; a code's rows in the order they are tried.
std::span<const LookAlikeRow> look_alike_rows();

// Writes the page's bytes for the first candidate of `code` that `page` holds into out[0..kLongestLookAlike), and
// gives their count; '?' (count 1) when no candidate fits.
std::size_t look_alike(const CodePage& page, char32_t code, unsigned char* out);

}  // namespace conv
