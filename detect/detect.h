// SPDX-License-Identifier: MIT
#pragma once
// Which encoding is this? Ranks the ways a run of bytes can be read as Russian, Ukrainian or Belarusian text.
//
// The candidates: plain ASCII, UTF-8 (strict, RFC 3629), UTF-16 little- and big-endian, and the single-byte code
// pages the detector is given (Windows-1251, KOI8-R, KOI8-U, DOS 866, DOS 1125, ISO 8859-5, Mac Cyrillic). A reading
// that meets a byte its form cannot read drops out; a byte-order mark whose form reads the rest decides. The others
// are ranked by the language model (detect/model.h): letter pairs of Russian, Ukrainian and Belarusian, case-folded
// so that ALL CAPS scores like any other text, with a small penalty for box drawing and a large one for controls.
// A page is read only as the languages whose letters it holds (DOS 866 and KOI8-R as Russian, KOI8-U and DOS 1125
// as Russian or Ukrainian); of pages that read the same text, the one given first is named.
// The cost of a reading is -ln of its likelihood, so readings of different lengths (UTF-8 against 1251) compare;
// bytes that go on UTF-8 sequences count for UTF-8 besides, as text in a single-byte page seldom happens to be UTF-8.
//
// Inputs up to 64 KiB are read whole. Larger ones are read in samples of 4 KiB from their first byte that is not
// plain ASCII text (so a long ASCII beginning does not decide): the first, the last, then up to 14 between, until
// one reading is far ahead of every reading of other text. Speed: about a microsecond for a short string; large
// inputs at memory speed (the one full pass looks for the first unusual byte).
//
//   const detect::Detector detector(pages);           // pages: the single-byte code pages to choose from
//   const detect::Detection d = detector.detect("\xF0\xD2\xC9\xD7\xC5\xD4");   // "Привет" in KOI8-R
//   detector.name(d.ranked[0]) == "koi8-r"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace detect {

// A single-byte code page as the detector reads it: bytes below 0x80 are ASCII, byte 0x80 + k is upper_half[k]
// (U+FFFD where the page leaves the byte undefined).
struct SingleBytePage {
  std::string name;  // as the detector reports it: "windows-1251", "koi8-r", ...
  std::array<char16_t, 128> upper_half;
};

enum class Form : std::uint8_t { ascii, utf8, utf16le, utf16be, single_byte, multibyte };
// The Cyrillic languages first, then those of other scripts that the detector knows.
enum class Language : std::uint8_t {
  russian,
  ukrainian,
  belarusian,
  english,
  german,
  french,
  spanish,
  italian,
  polish,
  czech,
  turkish,
  lithuanian,
  greek,
  hebrew,
  arabic,
  japanese,
  korean,
  chinese
};
// Whether text in the language is Cyrillic text.
constexpr bool cyrillic(Language language) { return language <= Language::belarusian; }

struct Candidate {
  Form form;
  std::size_t page;   // the page's index in the detector's list when form is single_byte, the form's index among the
                      // multi-byte forms when multibyte, else 0
  bool bom;           // the bytes begin with this form's byte-order mark, which is not part of the text
  double confidence;  // the chance that this reading is the right text; readings of the same text share it
  double cost;        // the model's cost of the reading, in nats (-ln of its likelihood): the lower, the likelier
  Language language;  // the language the reading looks most like
};

// A text of two encodings by lines: lines in UTF-8 and lines that are not, each kind in one stretch.
struct Mixed {
  Candidate first;   // the likeliest reading of the lines before `line`
  Candidate second;  // ... and of the lines from `line` on
  std::size_t line;  // the first line (counted from 1) of the second encoding
};

struct Detection {
  bool text;  // false: the bytes look like binary data (NUL bytes, controls), not text
  // No reading reads as text in a language the detector knows (Thai, random bytes): the likeliest costs
  // more than implausible_cost(size) nats a byte. Its readings are ranked all the same.
  bool unknown = false;
  // Every candidate that can read the bytes, the likeliest first; readings of the same text in list order (ASCII,
  // UTF-8, UTF-16, then the pages as given). Empty only when no page is given and the bytes are not UTF-8 or UTF-16.
  std::vector<Candidate> ranked;
  // Set for an input read whole (up to 64 KiB) whose lines with bytes of 0x80 or more are strict UTF-8 in one
  // stretch and not UTF-8 in the other, with at least kMixedBytes such bytes in each, and whose two stretches read
  // best in two different encodings, each as text (then `text` is true too). The ranking above is of the whole input
  // all the same.
  std::optional<Mixed> mixed;
};
inline constexpr std::size_t kMixedBytes = 16;

// The cost a byte above which no reading of `bytes` bytes is taken for text: 4 nats and a little more for short
// inputs, whose samples vary more (text the detector knows costs 2.3 to 3.5 nats a byte, 4.6 at most in 16 bytes).
double implausible_cost(std::size_t bytes);

class Detector {
 public:
  // The pages in the order ties between them go: the more common first.
  explicit Detector(std::span<const SingleBytePage> pages);

  // Never fails.
  Detection detect(std::string_view bytes) const;

  // "ascii", "utf-8", "utf-16le", "utf-16be", or the page's name.
  std::string_view name(const Candidate& candidate) const;

 private:
  // See Detection::mixed.
  std::optional<Mixed> mixed(std::string_view bytes) const;
  struct Page {
    SingleBytePage page;
    std::array<std::uint8_t, 256> symbols;          // each byte's symbol in the language model
    std::array<std::uint8_t, 256> character_costs;  // ... and what its character costs on top of the symbol
    bool cyrillic;                                  // a page of Cyrillic letters, read by the Cyrillic model
    unsigned cyrillic_languages;  // ... as the languages whose letters it holds (bit l for language l)
    std::uint16_t languages;      // otherwise: the languages of other scripts whose letters it holds
    std::array<std::array<std::uint8_t, 256>, 16> foreign_symbols;  // and each byte's symbol in each of them
    std::array<std::uint8_t, 256> least;  // and the least a byte can cost in any of them, after any symbol
    std::uint32_t least_prior;            // ... and the least prior among them
  };
  std::vector<Page> pages_;
  // For pages i and j, at i * pages_.size() + j: a bit for each upper byte the two read as different characters.
  std::vector<std::array<std::uint64_t, 2>> differs_;
  // The same for each language l of other scripts that both pages hold, at (l * pages_.size() + i) * pages_.size() +
  // j: a bit for each upper byte whose symbol differs in l's model.
  std::vector<std::array<std::uint64_t, 2>> foreign_differs_;
  // At l * pages_.size() + i: the pages before page i that hold language l too.
  std::vector<std::vector<std::size_t>> foreign_before_;
  // Pairs of Cyrillic pages (i, j), i before j, where j holds the letters of a language i does not.
  std::vector<std::pair<std::size_t, std::size_t>> wider_after_;
  // The pages of other scripts, and at byte * stride + k: that byte's least cost in the k-th of them (Page::least by
  // byte, so that one pass over the bytes bounds them all; stride is their number rounded up to a multiple of 16).
  std::vector<std::size_t> other_pages_;
  std::vector<std::uint8_t> least_by_byte_;
};

// The language model's judgement of a text in UTF-8: the cost under the language it fits best. Bytes that are not
// UTF-8 count as U+FFFD. For comparing readings of the same bytes, as repairing mojibake does:
//   text_cost("Привет").cost  <  text_cost("РџСЂРёРІРµС‚").cost
struct TextCost {
  double cost;  // in nats
  Language language;
  std::size_t characters;
};
TextCost text_cost(std::string_view utf8);

std::string_view language_name(Language language);  // "ru", "uk", "be"

}  // namespace detect
