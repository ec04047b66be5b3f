// SPDX-License-Identifier: MIT
#include "ui/wording.h"

std::string_view formFor(std::uint64_t n, const RussianNoun& noun) {
  // Checking the last two digits first sends 11 to 14 and 111 to 114 to the many form: 112 gives
  // 12 here, so "many", though its last digit is 2.
  const std::uint64_t last_two = n % 100;
  const std::uint64_t last = n % 10;
  if (last_two >= 11 && last_two <= 14) return noun.many;
  if (last == 1) return noun.one;
  if (last >= 2 && last <= 4) return noun.few;
  return noun.many;
}

std::string groupedNumber(std::uint64_t n) {
  const std::string digits = std::to_string(n);
  // Four digits stay whole, so 1024 gives "1024" but 12345 gives "12 345".
  if (digits.size() < 5) return digits;
  std::string text;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // A thin space goes before each digit that has a multiple of three digits after it.
    if (i > 0 && (digits.size() - i) % 3 == 0) text += "\u202F";
    text += digits[i];
  }
  return text;
}

std::string countOf(std::uint64_t n, const RussianNoun& noun) {
  std::string text = groupedNumber(n);
  text += "\u00A0";
  text += formFor(n, noun);
  return text;
}
