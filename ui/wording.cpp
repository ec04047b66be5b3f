#include "ui/wording.h"

std::string_view formFor(std::uint64_t n, const RussianNoun& noun) {
  const std::uint64_t last_two = n % 100;
  const std::uint64_t last = n % 10;
  if (last_two >= 11 && last_two <= 14) return noun.many;
  if (last == 1) return noun.one;
  if (last >= 2 && last <= 4) return noun.few;
  return noun.many;
}

std::string countOf(std::uint64_t n, const RussianNoun& noun) {
  std::string text = std::to_string(n);
  text += ' ';
  text += formFor(n, noun);
  return text;
}
