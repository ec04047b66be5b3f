// SPDX-License-Identifier: MIT
#pragma once
// The language model: text as a chain of symbols, scored by the cost of each symbol after the one before.
//
// Every Cyrillic letter of Russian, Ukrainian and Belarusian is a symbol of its own, whatever its case; everything
// else falls into a few classes (blanks, digits, Latin letters, punctuation, signs, box drawing, controls, letters of
// other alphabets). The cost of a symbol after another, -ln P in 1/kScale nat, comes from data/detect/model.txt, one
// table per language. Case costs extra only where it breaks the pattern of the letters before, so that ALL CAPS costs
// what lower case does: inside a word an upper-case letter right after a lower-case one (pРИВЕТ is Привет misread)
// or a lower-case one right after two upper-case ones (ВСр), and a capital beginning a word when the word before it
// in the same sentence ended in lower case (не Явл). Box drawing right after the same character costs less than
// after another (═════ is a frame, ╘╧╤╙ is text read with the wrong page). A character beyond ASCII that is rarer
// than most of its class costs more on top, the same in every language (a no-break space is a blank that text
// seldom holds; ╓ mixes the lines that a frame keeps apart).

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "model_data.h"  // generated from data/detect/model.txt

namespace detect::model {

inline constexpr int kLanguages = model_data::kLanguages;  // in the order of detect::Language
inline constexpr int kScale = model_data::kScale;          // costs are in 1/kScale nat
static_assert(kLanguages == 3, "the scoring lanes hold three languages");

// A symbol with its case: the symbol's number (below 64), plus kUpper or kLower for a letter of that case.
using Packed = std::uint8_t;
inline constexpr Packed kSymbolMask = 0x3F, kUpper = model_data::kUpper, kLower = model_data::kLower;
static_assert(model_data::kSymbols <= 64 && kUpper == 0x40 && kLower == 0x80);
inline constexpr Packed kSpace = model_data::kSpace;            // a blank: what every text is taken to begin after
inline constexpr Packed kControl = model_data::kControl;        // C0 other than blanks, DEL, C1, or U+FFFD
inline constexpr Packed kBox = model_data::kBox;                // box drawing
inline constexpr Packed kApostrophe = model_data::kApostrophe;  // inside a word, as in пам'ять

// The packed symbol of a code point; code points the model does not list are 'other'.
//   symbol_of(U'Ж') == symbol_of(U'ж') + kUpper - kLower
Packed symbol_of(char32_t c);

// What a code point costs on top of its symbol, in 1/kScale nat: 0 for ASCII, letters and most characters.
//   character_cost(U' ') == 0 && character_cost(U'\u00A0') > 0
std::uint8_t character_cost(char32_t c);

// How a letter's case fits the letters before it: a small machine over each character's case class, whose state is
// the case of the word's last two letters and of the sentence's last letter. Each step gives the next state and the
// events of the character: an upper-case letter right after a lower-case one in a word (a flip), a lower-case one
// right after two upper-case ones (a break), a capital beginning a word after one that ended in lower case.
namespace cases {

enum Class : std::uint8_t { kOther, kJoiner, kSentenceEnd, kUpperLetter, kLowerLetter, kClasses };
enum Event : std::uint8_t { kFlip = 0x20, kBreak = 0x40, kCapital = 0x80 };
inline constexpr int kStates = 27;  // (before, last, last of sentence), each none, upper or lower

constexpr Class class_of(Packed s) {
  if (s & kUpper) return kUpperLetter;
  if (s & kLower) return kLowerLetter;
  if (s == kApostrophe) return kJoiner;
  return s == model_data::kStop ? kSentenceEnd : kOther;
}

// Entry [state][class]: the next state in bits 0-4, the events in bits 5-7.
constexpr std::array<std::array<std::uint8_t, kClasses>, kStates> make_steps() {
  std::array<std::array<std::uint8_t, kClasses>, kStates> steps{};
  constexpr int kNone = 0, kUp = 1, kLow = 2;
  for (int state = 0; state < kStates; ++state) {
    const int before = state / 9, last = state / 3 % 3, sentence = state % 3;
    auto to = [](int b, int l, int s) { return static_cast<std::uint8_t>(b * 9 + l * 3 + s); };
    for (int cls = 0; cls < kClasses; ++cls) {
      std::uint8_t step = 0;
      if (cls == kUpperLetter || cls == kLowerLetter) {
        const int letter = cls == kUpperLetter ? kUp : kLow;
        step = to(last, letter, letter);
        if (last == kLow && letter == kUp) step |= kFlip;
        if (before == kUp && last == kUp && letter == kLow) step |= kBreak;
        if (last == kNone && sentence == kLow && letter == kUp) step |= kCapital;
      } else if (cls == kJoiner) {
        step = static_cast<std::uint8_t>(state);
      } else {
        step = to(kNone, kNone, cls == kSentenceEnd ? kNone : sentence);
      }
      steps[static_cast<std::size_t>(state)][static_cast<std::size_t>(cls)] = step;
    }
  }
  return steps;
}
inline constexpr auto kSteps = make_steps();

// The same, by packed symbol: entry [state][packed symbol].
constexpr std::array<std::array<std::uint8_t, 256>, kStates> make_symbol_steps() {
  std::array<std::array<std::uint8_t, 256>, kStates> steps{};
  for (std::size_t state = 0; state < kStates; ++state)
    for (unsigned s = 0; s < 256; ++s) steps[state][s] = kSteps[state][class_of(static_cast<Packed>(s))];
  return steps;
}
inline constexpr auto kSymbolSteps = make_symbol_steps();

}  // namespace cases

// The running cost of a text under each language, fed one character at a time: its packed symbol, and the
// character itself or anything that tells equal characters apart (the byte of a single-byte page). Everything the
// loop touches is inline, so a Score held in a local variable lives in registers.
class Score {
 public:
  void add(Packed s, char32_t c) {
    const std::uint32_t step = kPairs[static_cast<std::size_t>(((prev_ & kSymbolMask) << 6) | (s & kSymbolMask))];
    lanes_ += (step & 0x00FF00FFu) | (static_cast<std::uint64_t>(step & 0xFF00FF00u) << 24);
    const std::uint8_t next = cases::kSymbolSteps[case_][s];
    case_ = next & 0x1F;
    events_ += kEventLanes[next >> 5] | (static_cast<std::uint64_t>((c == prev_char_) & (s == kBox)) << 48);
    prev_ = s;
    prev_char_ = c;
    if (++pending_ == kFlushEvery) flush();
  }
  // Adds what the character just added costs on top of its symbol (character_cost), in every language.
  void charge(std::uint32_t cost) { charged_ += cost; }
  // Starts a new stretch of text, as after a blank, keeping the totals.
  void restart() {
    prev_ = kSpace;
    prev_char_ = U' ';
    case_ = 0;
  }

  // The cost under the language that fits best among `languages` (bit l for language l), with that language's index.
  struct Best {
    std::int64_t cost;
    int language;
  };
  Best best(unsigned languages = (1u << kLanguages) - 1) const;
  std::uint64_t characters() const { return characters_ + pending_; }
  std::uint64_t controls() const;

 private:
  // Per pair of symbols, the costs of the three languages in bytes 0-2 and 1 in byte 3 when the second is a control.
  static const std::array<std::uint32_t, 64 * 64> kPairs;
  // Per event bits of a case step: a 1 in the 16-bit lane of each event (flips, breaks, capitals); lane 3 counts
  // box drawing right after the same character.
  static constexpr std::array<std::uint64_t, 8> kEventLanes = {
      0, 1, 1 << 16, 1 | 1 << 16, 1ull << 32, 1ull << 32 | 1, 1ull << 32 | 1 << 16, 1ull << 32 | 1 << 16 | 1};
  // Up to 256 steps of byte-sized costs and single events fit in 16-bit lanes before they are carried into totals.
  static constexpr std::uint32_t kFlushEvery = 256;
  void flush() {
    // The cost lanes as add() spreads them: Russian in bits 0-15, Belarusian 16-31, Ukrainian 32-47, controls 48-63.
    totals_[0] += lanes_ & 0xFFFF;
    totals_[2] += (lanes_ >> 16) & 0xFFFF;
    totals_[1] += (lanes_ >> 32) & 0xFFFF;
    totals_[3] += lanes_ >> 48;
    for (std::size_t k = 0; k < 4; ++k) events_total_[k] += (events_ >> (16 * k)) & 0xFFFF;
    lanes_ = events_ = 0;
    characters_ += pending_;
    pending_ = 0;
  }

  std::uint64_t lanes_ = 0, events_ = 0;
  std::uint32_t pending_ = 0;
  std::uint8_t case_ = 0;
  Packed prev_ = kSpace;
  char32_t prev_char_ = U' ';
  std::array<std::uint64_t, 4> totals_{};        // the three languages, then controls
  std::array<std::uint64_t, 4> events_total_{};  // flips, breaks, capitals, box repeats
  std::uint64_t characters_ = 0;
  std::uint64_t charged_ = 0;  // what characters cost on top of their symbols
};

// What the step from ASCII byte a to ASCII byte b costs, the same in every language (case events aside).
int ascii_step(unsigned char a, unsigned char b);

// The language's two-letter name ("ru", "uk", "be").
std::string_view language_name(int language);

}  // namespace detect::model
