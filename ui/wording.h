// SPDX-License-Identifier: MIT
#pragma once
// Counts in Russian: the number with its noun in the form that the number asks for.
//
// Russian has three forms after a number: one for 1, 21, 31, ... (but not 11), one for 2-4, 22-24, ... (but not
// 12-14), and one for the rest. The caller names the three forms in the case its sentence needs. A no-break space
// keeps the number with its word, and numbers of five digits and more have their digits in groups of three,
// parted by thin no-break spaces (U+202F), as Russian text sets them.
//   countOf(1, kLines) == "1 строка"     countOf(3, kLines) == "3 строки"     countOf(11, kLines) == "11 строк"
//   countOf(21, kBytes) == "21 байт"     countOf(22, kBytes) == "22 байта"    countOf(0, kBytes) == "0 байт"
//   countOf(1870036, kLines) == "1 870 036 строк"      (the blanks are U+202F, U+202F and U+00A0)

#include <cstdint>
#include <string>
#include <string_view>

struct RussianNoun {
  std::string_view one;   // 1, 21, 101, ...
  std::string_view few;   // 2-4, 22-24, ...
  std::string_view many;  // 0, 5-20, 25-30, 111-114, ...
};

inline constexpr RussianNoun kLines{"строка", "строки", "строк"};
inline constexpr RussianNoun kBytes{"байт", "байта", "байт"};

// The form of `noun` that follows `n`.
std::string_view formFor(std::uint64_t n, const RussianNoun& noun);

// n with its digits grouped: groupedNumber(1870036) == "1\u202F870\u202F036", groupedNumber(1024) == "1024".
std::string groupedNumber(std::uint64_t n);

// "n noun", the noun in the form that follows n.
std::string countOf(std::uint64_t n, const RussianNoun& noun);
