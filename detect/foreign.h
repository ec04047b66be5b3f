// SPDX-License-Identifier: MIT
#pragma once
// The model of text in other scripts: Latin and Greek languages scored as the Cyrillic model scores its own (each
// letter of the language a symbol of its own whatever its case, everything else a few classes, the cost of a symbol
// after another from data/detect/foreign.txt), and the multi-byte East Asian encodings scored by how common each
// character is. A letter beyond ASCII pays besides for its case after the letter before it, as seldom as the
// language has that case there (ΠΑΚΕΤΟ in running Greek is lower-case Russian read with the wrong page); ASCII text
// is the same in every reading and pays nothing for it.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "foreign_data.h"  // generated from data/detect/foreign.txt

namespace detect::foreign {

inline constexpr int kLanguages = static_cast<int>(std::size(foreign_data::kLanguages));
inline constexpr int kForms = static_cast<int>(std::size(foreign_data::kMultibyte));
inline constexpr int kScale = foreign_data::kScale;
inline constexpr int kMostLanguages = 16;  // a page's languages are a 16-bit set
static_assert(kLanguages <= kMostLanguages);

// A symbol with its case: the symbol's number (below 64) in bits 0-5, and in bits 6-7 1 for an upper-case letter, 2
// for a lower-case or caseless one, 0 for anything else.
inline constexpr std::uint8_t kSymbolMask = 0x3F;
inline constexpr int kCaseShift = 6;

// The symbol of code point c in language l's model, with its case.
std::uint8_t symbol_of(int language, char32_t c);

// Whether a single-byte page whose upper half is `upper_half` holds every letter language l needs beyond ASCII; never
// for a language that needs none (English).
bool fits(int language, std::span<const char16_t, 128> upper_half);

// The running cost of a text under a set of languages, fed one character (or one byte through a table) at a time.
class Score {
 public:
  explicit Score(std::uint16_t languages = 0) : languages_(languages) { restart(); }
  std::uint16_t languages() const { return languages_; }

  // Every language of the set, a code point at a time.
  void add(char32_t c);
  // Bytes of a single-byte page, through each language's table of the page: symbols[l][byte]. A language l with
  // same[l] set is not scored again but taken from that score: one of the same bytes, fed as this one was, through a
  // table of language l that reads every byte met so far as this one does (so the two are equal at every step).
  using Same = std::array<const Score*, kMostLanguages>;
  void add_bytes(const unsigned char* p, std::size_t n,
                 const std::array<std::array<std::uint8_t, 256>, kMostLanguages>& symbols, const Same& same);
  // Starts a new stretch of text, as after a blank, keeping the totals.
  void restart() {
    prev_.fill(foreign_data::kSpace);
    prev_ascii_ = true;
    prev_char_ = U' ';
    prev_shared_ = kNoShared;
  }

  struct Best {
    std::int64_t cost;  // in 1/kScale nat, the language's prior included
    int language;       // -1 when the set is empty
  };
  // The likeliest language. Its model of ASCII text (the same in every reading of the bytes) is sharper than the
  // Cyrillic model's, which costs the steps from an ASCII character to another `ascii_steps`: what a language saves
  // on them counts up to `ascii_cap`, so that a long stretch of code or English does not outweigh the letters; all
  // of it with a negative cap (UTF-16, whose bytes are not its characters). A language of an alphabet other than the
  // Latin one saves nothing: the English and code in its text are those that Cyrillic text holds too.
  Best best(std::int64_t ascii_steps, std::int64_t ascii_cap) const;
  std::uint64_t characters() const { return characters_; }
  // Fed a character at a time: what the Cyrillic model's steps from ASCII to ASCII cost, and the characters beyond
  // ASCII (for best(), where the bytes are not the characters).
  std::int64_t cyrillic_ascii_steps() const { return cyrillic_ascii_; }
  std::int64_t above_ascii() const { return above_ascii_; }
  std::uint64_t controls() const { return controls_; }

 private:
  std::uint16_t languages_;
  std::array<std::int64_t, kLanguages> cost_{};
  std::array<std::uint8_t, kLanguages> prev_{};
  std::array<std::int64_t, kLanguages> ascii_{};  // what the steps from ASCII to ASCII cost of cost_
  bool prev_ascii_ = true;
  char32_t prev_char_ = U' ';
  // The symbol every language read last when it was one above the tables, the same in all of them; else kNoShared.
  static constexpr std::uint8_t kNoShared = 0xFF;
  std::uint8_t prev_shared_ = kNoShared;
  std::int64_t cyrillic_ascii_ = 0, above_ascii_ = 0;
  std::uint64_t characters_ = 0, controls_ = 0;
};

// A multi-byte form's reading: whether its structure holds, and its cost.
struct MultibyteScore {
  std::int64_t cost = 0;
  std::uint64_t characters = 0, controls = 0, wide = 0;
  std::uint64_t cut = 0;     // bytes of a character cut off at the end, passed over
  std::uint64_t ascii = 0;   // ASCII bytes read
  std::uint64_t common = 0;  // characters among the form's common ones
};
// Reads [begin, end) of p in form k, adding to the score; false when a byte breaks the form's structure. A region
// that does not begin the input starts after its first ASCII byte (a character may be cut there); a character cut
// off at the end is passed over when `cut_end` (a sample's end, or the input's).
bool read_multibyte(int form, const unsigned char* p, std::size_t begin, std::size_t end, bool exact_start,
                    bool cut_end, MultibyteScore& score);

}  // namespace detect::foreign
