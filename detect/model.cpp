// SPDX-License-Identifier: MIT
#include "detect/model.h"

#include <algorithm>

namespace detect::model {

namespace {

using model_data::kCost;

// One 32-bit step per pair of symbols: the three languages' costs in bytes 0 to 2, byte 3 set when the second
// symbol is a control. Pairs of numbers the model does not use stay zero.
constexpr std::array<std::uint32_t, 64 * 64> make_pairs() {
  std::array<std::uint32_t, 64 * 64> pairs{};
  for (int a = 0; a < model_data::kSymbols; ++a)
    for (int b = 0; b < model_data::kSymbols; ++b)
      pairs[static_cast<std::size_t>(a * 64 + b)] = kCost[0][a][b] | (std::uint32_t{kCost[1][a][b]} << 8) |
                                                    (std::uint32_t{kCost[2][a][b]} << 16) |
                                                    (std::uint32_t{b == kControl} << 24);
  return pairs;
}

// A repeat takes the place of box after box, which costs the same in every language.
constexpr bool box_after_box_is_shared() {
  for (int l = 1; l < model_data::kLanguages; ++l)
    if (kCost[l][kBox][kBox] != kCost[0][kBox][kBox]) return false;
  return true;
}
static_assert(box_after_box_is_shared());
constexpr std::int64_t kRepeatSaving = std::int64_t{kCost[0][kBox][kBox]} - model_data::kBoxRepeat;

}  // namespace

alignas(64) const std::array<std::uint32_t, 64 * 64> Score::kPairs = make_pairs();

Packed symbol_of(char32_t c) {
  return c < 0x10000 ? model_data::kBlocks[model_data::kBlockOf[c >> 8]][c & 0xFF] : model_data::kOther;
}

std::uint8_t character_cost(char32_t c) {
  return c < 0x10000 ? model_data::kCharacterBlocks[model_data::kCharacterBlockOf[c >> 8]][c & 0xFF] : 0;
}

Score::Best Score::best(unsigned languages) const {
  Score settled = *this;
  settled.flush();
  for (std::size_t l = 0; l < kLanguages; ++l)
    settled.totals_[l] = languages >> l & 1 ? settled.totals_[l] + model_data::kPrior[l] : UINT64_MAX;
  const auto least = std::min_element(settled.totals_.begin(), settled.totals_.begin() + kLanguages);
  const auto& events = settled.events_total_;
  const std::int64_t extra =
      static_cast<std::int64_t>(events[0] * model_data::kCaseFlip + events[1] * model_data::kCapsBreak +
                                events[2] * model_data::kWordCapital) -
      static_cast<std::int64_t>(events[3]) * kRepeatSaving + static_cast<std::int64_t>(charged_);
  return {static_cast<std::int64_t>(*least) + extra, static_cast<int>(least - settled.totals_.begin())};
}

std::uint64_t Score::controls() const {
  Score settled = *this;
  settled.flush();
  return settled.totals_[3];
}

int ascii_step(unsigned char a, unsigned char b) {
  return kCost[0][symbol_of(a) & kSymbolMask][symbol_of(b) & kSymbolMask];
}

std::string_view language_name(int language) { return model_data::kLanguageNames[static_cast<std::size_t>(language)]; }

}  // namespace detect::model
