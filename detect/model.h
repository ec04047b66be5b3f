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
// after another (═════ is a frame, ╘╧╤╙ is text read with the wrong page).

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

// Counts the places where a letter's case breaks the pattern of the letters before it.
class CaseBreaks {
 public:
  void add(Packed s, char32_t c) {
    const unsigned cased = s & (kUpper | kLower);
    if (cased != 0) {
      flips_ += (last_ >> 7) & (cased >> 6);
      breaks_ += (before_ >> 6) & (last_ >> 6) & (cased >> 7);
      capitals_ += (last_ == 0) & (last_of_sentence_ >> 7) & (cased >> 6);
      before_ = last_;
      last_ = last_of_sentence_ = cased;
    } else if (s != kApostrophe) {
      before_ = last_ = 0;
      if (c == '.' || c == '!' || c == '?' || c == '\n' || c == '\r') last_of_sentence_ = 0;
    }
  }
  void restart() { before_ = last_ = last_of_sentence_ = 0; }
  std::int64_t cost() const;

 private:
  std::uint32_t flips_ = 0;         // in a word, upper case right after lower case
  std::uint32_t breaks_ = 0;        // in a word, lower case right after two upper case
  std::uint32_t capitals_ = 0;      // a capital beginning a word after a word that ended in lower case
  unsigned before_ = 0, last_ = 0;  // the case of the word's last two letters so far (0: none)
  unsigned last_of_sentence_ = 0;   // the case of the sentence's last letter so far (0: none)
};

// The running cost of a text under each language, fed one character at a time: its packed symbol, and the
// character itself or anything that tells equal characters apart (the byte of a single-byte page).
class Score {
 public:
  void add(Packed s, char32_t c) {
    const std::uint32_t step = pairs_[static_cast<std::size_t>(((prev_ & kSymbolMask) << 6) | (s & kSymbolMask))];
    lanes_ += (step & 0x00FF00FFu) | (static_cast<std::uint64_t>(step & 0xFF00FF00u) << 24);
    repeats_ += (c == prev_char_) & (s == kBox);
    cases_.add(s, c);
    prev_ = s;
    prev_char_ = c;
    if (++pending_ == kFlushEvery) flush();
  }
  // Starts a new stretch of text, as after a blank, keeping the totals.
  void restart() {
    prev_ = kSpace;
    prev_char_ = U' ';
    cases_.restart();
  }

  // The cost under the language that fits best, with that language's index.
  struct Best {
    std::int64_t cost;
    int language;
  };
  Best best() const;
  std::uint64_t characters() const { return characters_ + pending_; }
  std::uint64_t controls() const;

 private:
  // Costs of the three languages and the control count, one byte each; built from the model's tables.
  static const std::array<std::uint32_t, 64 * 64> pairs_;
  // Up to 256 steps of four byte-sized lanes fit in four 16-bit lanes before they are carried into the totals.
  static constexpr std::uint32_t kFlushEvery = 256;
  void flush();

  std::uint64_t lanes_ = 0;
  std::uint32_t pending_ = 0;
  std::uint32_t repeats_ = 0;  // box drawing right after the same character
  CaseBreaks cases_;
  Packed prev_ = kSpace;
  char32_t prev_char_ = U' ';
  std::array<std::uint64_t, 4> totals_{};  // the three languages, then controls
  std::uint64_t characters_ = 0;
};

// The language's two-letter name ("ru", "uk", "be").
std::string_view language_name(int language);

}  // namespace detect::model
