// SPDX-License-Identifier: MIT
#include "conv/registry.h"

#include <algorithm>

namespace conv {
namespace {

// Folds only ASCII letters; ranges::equal also fails when the lengths differ.
bool same_name(std::string_view a, std::string_view b) {
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return std::ranges::equal(a, b, [&](char x, char y) { return lower(x) == lower(y); });
}

}  // namespace

// Linear scan in list order: the first encoding whose name or any alias matches wins, its name
// checked before its aliases.
const Encoding* find_encoding(std::string_view name) {
  for (const Encoding& e : encodings()) {
    if (same_name(e.name, name)) return &e;
    for (std::string_view alias : e.aliases)
      if (same_name(alias, name)) return &e;
  }
  return nullptr;
}

}  // namespace conv
