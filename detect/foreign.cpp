// SPDX-License-Identifier: MIT
#include "detect/foreign.h"

#include <algorithm>
#include <bit>
#include <string_view>
#include <vector>

#include "detect/model.h"

namespace detect::foreign {

namespace {

using foreign_data::kMultibyte;

// Code points below this have a symbol of their own in each language's table; above, only U+FFFD is not 'other'.
constexpr char32_t kTableEnd = 0x2600;

struct Tables {
  std::array<std::vector<std::uint8_t>, foreign::kLanguages> symbol;
  // The same by code point: every language's symbol of a character side by side, as Score::add reads them.
  std::vector<std::array<std::uint8_t, foreign::kLanguages>> symbols_of;
  Tables() {
    std::vector<std::uint8_t> classes(kTableEnd, foreign_data::kOther);
    for (const auto& r : foreign_data::kClassRanges)
      for (char32_t c = r.first; c <= r.last && c < kTableEnd; ++c) classes[c] = r.cls;
    // A letter of another language is an alien letter.
    for (const auto& l : foreign_data::kLanguages)
      for (const auto& x : l.letters)
        if (x.code < kTableEnd) classes[x.code] = foreign_data::kAlien;
    for (std::size_t k = 0; k < symbol.size(); ++k) {
      symbol[k] = classes;
      for (const auto& x : foreign_data::kLanguages[k].letters)
        if (x.code < kTableEnd)
          symbol[k][x.code] = static_cast<std::uint8_t>(x.symbol | (x.upper ? 1 : 2) << kCaseShift);
    }
    symbols_of.resize(kTableEnd);
    for (char32_t c = 0; c < kTableEnd; ++c)
      for (std::size_t k = 0; k < symbol.size(); ++k) symbols_of[c][k] = symbol[k][c];
  }
};

const Tables& tables() {
  static const Tables instance;
  return instance;
}

enum class Structure : std::uint8_t { shift_jis, euc_jp, gb18030, big5, euc_kr };

// Each multi-byte form's structure, told by its name once.
const std::array<Structure, kForms>& structures() {
  static const std::array<Structure, kForms> instance = [] {
    std::array<Structure, kForms> s{};
    for (std::size_t k = 0; k < s.size(); ++k) {
      const std::string_view name = kMultibyte[k].form;
      s[k] = name == "shift_jis" ? Structure::shift_jis
             : name == "euc-jp"  ? Structure::euc_jp
             : name == "gb18030" ? Structure::gb18030
             : name == "big5"    ? Structure::big5
                                 : Structure::euc_kr;
    }
    return s;
  }();
  return instance;
}

// Each multi-byte form's common characters by lead byte: those whose first byte is b are codes [from[b], from[b + 1]).
using LeadIndex = std::array<std::uint32_t, 257>;
const std::array<LeadIndex, kForms>& lead_index() {
  static const std::array<LeadIndex, kForms> instance = [] {
    std::array<LeadIndex, kForms> index{};
    for (std::size_t k = 0; k < index.size(); ++k) {
      const auto& codes = kMultibyte[k].codes;
      for (std::uint32_t b = 0; b <= 256; ++b)
        index[k][b] = static_cast<std::uint32_t>(
            std::lower_bound(codes.begin(), codes.end(), b << 8,
                             [](const foreign_data::Code& x, std::uint32_t c) { return x.code < c; }) -
            codes.begin());
    }
    return index;
  }();
  return instance;
}

// The length of the character at p in multi-byte form k: 1 for an ASCII byte or a single-byte character, 0 for a
// byte the form cannot hold there, -1 when the end cuts the character short. `code` is its bytes.
int sequence(Structure form, const unsigned char* p, std::size_t left, std::uint32_t& code) {
  const unsigned b = p[0];
  code = b;
  if (b < 0x80) return 1;
  auto in = [](unsigned x, unsigned lo, unsigned hi) { return x >= lo && x <= hi; };
  auto pair = [&](bool lead, auto trail_ok) {
    if (!lead) return 0;
    if (left < 2) return -1;
    if (!trail_ok(p[1])) return 0;
    code = (b << 8) | p[1];
    return 2;
  };
  if (form == Structure::shift_jis) {
    if (in(b, 0xA1, 0xDF)) return 1;  // half-width katakana
    return pair(in(b, 0x81, 0x9F) || in(b, 0xE0, 0xFC),
                [&](unsigned t) { return in(t, 0x40, 0x7E) || in(t, 0x80, 0xFC); });
  }
  if (form == Structure::euc_jp) {
    if (b == 0x8E) return pair(true, [&](unsigned t) { return in(t, 0xA1, 0xDF); });
    if (b == 0x8F) {
      if (left < 3) return -1;
      return in(p[1], 0xA1, 0xFE) && in(p[2], 0xA1, 0xFE) ? 3 : 0;
    }
    return pair(in(b, 0xA1, 0xFE), [&](unsigned t) { return in(t, 0xA1, 0xFE); });
  }
  if (form == Structure::gb18030) {
    if (!in(b, 0x81, 0xFE)) return 0;
    if (left < 2) return -1;
    if (in(p[1], 0x30, 0x39)) {
      if (left < 4) return -1;
      return in(p[2], 0x81, 0xFE) && in(p[3], 0x30, 0x39) ? 4 : 0;
    }
    return pair(true, [&](unsigned t) { return in(t, 0x40, 0x7E) || in(t, 0x80, 0xFE); });
  }
  if (form == Structure::big5)
    return pair(in(b, 0x81, 0xFE), [&](unsigned t) { return in(t, 0x40, 0x7E) || in(t, 0xA1, 0xFE); });
  return pair(in(b, 0xA1, 0xFE), [&](unsigned t) { return in(t, 0xA1, 0xFE); });  // euc-kr
}

}  // namespace

std::uint8_t symbol_of(int language, char32_t c) {
  if (c < kTableEnd) return tables().symbol[static_cast<std::size_t>(language)][c];
  return c == U'\uFFFD' ? foreign_data::kControl : foreign_data::kOther;
}

bool fits(int language, std::span<const char16_t, 128> upper_half) {
  // A language without letters beyond ASCII (English) is told by what Unicode readings read, not by any page.
  if (foreign_data::kLanguages[language].home.empty()) return false;
  for (char32_t h : foreign_data::kLanguages[language].home)
    if (h != 0 && std::find(upper_half.begin(), upper_half.end(), static_cast<char16_t>(h)) == upper_half.end())
      return false;
  return true;
}

namespace {

// What a character above the tables costs each language right after another that read as the same symbol (text in
// another alphabet, or the code units of UTF-16 read from bytes that are not): [0] 'other', [1] a control.
constexpr std::array<std::array<std::uint32_t, kLanguages>, 2> make_repeats() {
  std::array<std::array<std::uint32_t, kLanguages>, 2> repeats{};
  for (std::size_t which = 0; which < 2; ++which) {
    const unsigned s = which == 0 ? foreign_data::kOther : foreign_data::kControl;
    for (std::size_t k = 0; k < repeats[which].size(); ++k) {
      const auto& language = foreign_data::kLanguages[k];
      repeats[which][k] =
          language.cost[s & kSymbolMask][s & kSymbolMask] + language.cases[s >> kCaseShift][s >> kCaseShift];
    }
  }
  return repeats;
}
constexpr auto kRepeats = make_repeats();

}  // namespace

void Score::add(char32_t c) {
  // Above the tables every language reads the same symbol.
  const bool tabled = c < kTableEnd;
  if (!tabled && prev_shared_ != kNoShared) {
    const std::uint8_t shared = c == U'\uFFFD' ? foreign_data::kControl : foreign_data::kOther;
    if (shared == prev_shared_) {
      // Every language read this very symbol last: the same step for each, and nothing else changes but the counts.
      const auto& repeat = kRepeats[shared == foreign_data::kControl ? 1 : 0];
      for (unsigned set = languages_; set != 0; set &= set - 1) {
        const auto k = static_cast<std::size_t>(std::countr_zero(set));
        cost_[k] += repeat[k];
      }
      characters_ += 1;
      controls_ += shared == foreign_data::kControl;
      above_ascii_ += 1;
      prev_char_ = c;
      return;
    }
  }
  const std::uint8_t* row = tabled ? tables().symbols_of[c].data() : nullptr;
  const std::uint8_t shared = tabled ? row[0] : c == U'\uFFFD' ? foreign_data::kControl : foreign_data::kOther;
  characters_ += 1;
  controls_ += shared == foreign_data::kControl;
  const bool ascii_step = prev_ascii_ && c < 0x80;
  for (unsigned set = languages_; set != 0; set &= set - 1) {
    const auto k = static_cast<std::size_t>(std::countr_zero(set));
    const std::uint8_t s = tabled ? row[k] : shared;
    const auto& language = foreign_data::kLanguages[k];
    const unsigned step = language.cost[prev_[k] & kSymbolMask][s & kSymbolMask];
    cost_[k] += step + (c >= 0x80 ? language.cases[prev_[k] >> kCaseShift][s >> kCaseShift] : 0u);
    if (ascii_step) ascii_[k] += step;
    prev_[k] = s;
  }
  if (ascii_step)
    cyrillic_ascii_ += model::ascii_step(static_cast<unsigned char>(prev_char_), static_cast<unsigned char>(c));
  above_ascii_ += c >= 0x80;
  prev_ascii_ = c < 0x80;
  prev_char_ = c;
  prev_shared_ = tabled ? kNoShared : shared;
}

namespace {

// One language's steps over bytes of a single-byte page; the controls counted when `Controls`.
template <bool Controls>
void steps(const unsigned char* p, std::size_t n, const std::array<std::uint8_t, 256>& table,
           const foreign_data::Language& language, std::uint8_t& prev_symbol, bool prev_ascii, std::int64_t& total_cost,
           std::int64_t& ascii_cost, std::uint64_t& controls) {
  std::int64_t total = 0, ascii = 0;
  std::uint64_t control = 0;
  std::uint8_t prev = prev_symbol;
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint8_t s = table[p[i]];
    const unsigned step = language.cost[prev & kSymbolMask][s & kSymbolMask];
    const bool is_ascii = p[i] < 0x80;
    total += step + (is_ascii ? 0u : language.cases[prev >> kCaseShift][s >> kCaseShift]);
    ascii += (prev_ascii && is_ascii) ? step : 0;
    prev_ascii = is_ascii;
    if constexpr (Controls) control += s == foreign_data::kControl;
    prev = s;
  }
  total_cost += total;
  ascii_cost += ascii;
  prev_symbol = prev;
  controls += control;
}

}  // namespace

void Score::add_bytes(const unsigned char* p, std::size_t n,
                      const std::array<std::array<std::uint8_t, 256>, foreign::kMostLanguages>& symbols,
                      const Same& same) {
  bool counted = false;
  for (int l = 0; l < foreign::kLanguages; ++l) {
    if (!(languages_ >> l & 1)) continue;
    const auto k = static_cast<std::size_t>(l);
    if (const Score* from = same[k]) {
      // The same symbols: the same costs, and the same controls (a control is one in every language).
      cost_[k] = from->cost_[k];
      ascii_[k] = from->ascii_[k];
      prev_[k] = from->prev_[k];
      controls_ = from->controls_;
      counted = true;
      continue;
    }
    if (counted)
      steps<false>(p, n, symbols[k], foreign_data::kLanguages[l], prev_[k], prev_ascii_, cost_[k], ascii_[k],
                   controls_);
    else
      steps<true>(p, n, symbols[k], foreign_data::kLanguages[l], prev_[k], prev_ascii_, cost_[k], ascii_[k], controls_);
    counted = true;
  }
  characters_ += n;
  if (n > 0) prev_ascii_ = p[n - 1] < 0x80;
  prev_shared_ = kNoShared;
}

namespace {

// Whether language l writes in the Latin alphabet: its letters beyond ASCII (if any) are Latin ones.
constexpr bool latin(int l) {
  const auto& home = foreign_data::kLanguages[l].home;
  return home.empty() || home[0] < 0x370;
}

}  // namespace

Score::Best Score::best(std::int64_t ascii_steps, std::int64_t ascii_cap) const {
  Best best{INT64_MAX, -1};
  for (unsigned set = languages_; set != 0; set &= set - 1) {
    const int l = std::countr_zero(set);
    const auto k = static_cast<std::size_t>(l);
    const std::int64_t saved = ascii_steps - ascii_[k];
    const std::int64_t cap = latin(l) || ascii_cap < 0 ? ascii_cap : 0;
    const std::int64_t cost = cost_[k] + std::max<std::int64_t>(0, saved - cap) + foreign_data::kLanguages[l].prior;
    if (cost < best.cost) best = {cost, l};
  }
  return best;
}

bool read_multibyte(int form, const unsigned char* p, std::size_t begin, std::size_t end, bool exact_start,
                    bool cut_end, MultibyteScore& score) {
  const auto& m = kMultibyte[form];
  const Structure structure = structures()[static_cast<std::size_t>(form)];
  const LeadIndex& from = lead_index()[static_cast<std::size_t>(form)];
  std::size_t i = begin;
  if (!exact_start) {
    while (i < end && p[i] >= 0x80) ++i;
  }
  while (i < end) {
    std::uint32_t code;
    const int length = sequence(structure, p + i, end - i, code);
    if (length == 0) return false;
    if (length < 0) {
      score.cut += end - i;
      return cut_end;
    }
    ++score.characters;
    if (length == 1 && p[i] >= 0x80) {  // Shift_JIS's half-width katakana: seldom seen in text today
      score.cost += m.floor;
    } else if (length == 1) {
      score.cost += m.ascii;
      ++score.ascii;
      score.controls += (p[i] < 0x20 && p[i] != '\t' && p[i] != '\n' && p[i] != '\r' && p[i] != '\f') || p[i] == 0x7F;
    } else {
      ++score.wide;
      // Only characters of two bytes are among the common ones: looked up among those of the same first byte.
      const foreign_data::Code* it = nullptr;
      if (length == 2) {
        const foreign_data::Code *first = m.codes.data() + from[code >> 8],
                                 *last = m.codes.data() + from[(code >> 8) + 1];
        it = std::lower_bound(first, last, code,
                              [](const foreign_data::Code& x, std::uint32_t c) { return x.code < c; });
        if (it == last || it->code != code) it = nullptr;
      }
      const bool common = it != nullptr;
      score.cost += common ? it->cost : m.floor;
      score.common += common;
    }
    i += static_cast<std::size_t>(length);
  }
  return true;
}

}  // namespace detect::foreign
