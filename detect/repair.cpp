// SPDX-License-Identifier: MIT
#include "detect/repair.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <iterator>
#include <type_traits>

#include "conv/registry.h"
#include "conv/unicode.h"
#include "detect/detect.h"
#include "detect/readings.h"
#include "words_data.h"

namespace detect {

namespace {

// The most bytes of a text that its chain is chosen on, the ASCII before them it is judged with, the size of the
// blocks it is then undone in, and how far a block may run on past that size for an ASCII byte to end after.
constexpr std::size_t kWindow = 16 * 1024;
constexpr std::size_t kContext = 256;
constexpr unsigned long long kBlock = 64 * 1024;
constexpr std::size_t kLongestRun = 1024 * 1024;

// Windows-1252's signs at 0x80-0x9F (U+0000 where it leaves a byte undefined; Latin-1 has C1 controls there, and
// both are taken). Source: the code page's published table.
constexpr std::array<char16_t, 32> kSigns1252 = {
    u'\u20AC', 0,         u'\u201A', u'\u0192', u'\u201E', u'\u2026', u'\u2020', u'\u2021',  // 0x80
    u'\u02C6', u'\u2030', u'\u0160', u'\u2039', u'\u0152', 0,         u'\u017D', 0,          // 0x88
    0,         u'\u2018', u'\u2019', u'\u201C', u'\u201D', u'\u2022', u'\u2013', u'\u2014',  // 0x90
    u'\u02DC', u'\u2122', u'\u0161', u'\u203A', u'\u0153', 0,         u'\u017E', u'\u0178',  // 0x98
};

// DOS code page 437's upper half, from data/cp437.txt (Python's codec cp437, which glibc's iconv agrees with).
// clang-format off
constexpr std::array<char16_t, 128> kCp437 = {
    u'\u00C7', u'\u00FC', u'\u00E9', u'\u00E2', u'\u00E4', u'\u00E0', u'\u00E5', u'\u00E7', u'\u00EA', u'\u00EB', u'\u00E8', u'\u00EF', u'\u00EE', u'\u00EC', u'\u00C4', u'\u00C5',  // 0x80
    u'\u00C9', u'\u00E6', u'\u00C6', u'\u00F4', u'\u00F6', u'\u00F2', u'\u00FB', u'\u00F9', u'\u00FF', u'\u00D6', u'\u00DC', u'\u00A2', u'\u00A3', u'\u00A5', u'\u20A7', u'\u0192',  // 0x90
    u'\u00E1', u'\u00ED', u'\u00F3', u'\u00FA', u'\u00F1', u'\u00D1', u'\u00AA', u'\u00BA', u'\u00BF', u'\u2310', u'\u00AC', u'\u00BD', u'\u00BC', u'\u00A1', u'\u00AB', u'\u00BB',  // 0xA0
    u'\u2591', u'\u2592', u'\u2593', u'\u2502', u'\u2524', u'\u2561', u'\u2562', u'\u2556', u'\u2555', u'\u2563', u'\u2551', u'\u2557', u'\u255D', u'\u255C', u'\u255B', u'\u2510',  // 0xB0
    u'\u2514', u'\u2534', u'\u252C', u'\u251C', u'\u2500', u'\u253C', u'\u255E', u'\u255F', u'\u255A', u'\u2554', u'\u2569', u'\u2566', u'\u2560', u'\u2550', u'\u256C', u'\u2567',  // 0xC0
    u'\u2568', u'\u2564', u'\u2565', u'\u2559', u'\u2558', u'\u2552', u'\u2553', u'\u256B', u'\u256A', u'\u2518', u'\u250C', u'\u2588', u'\u2584', u'\u258C', u'\u2590', u'\u2580',  // 0xD0
    u'\u03B1', u'\u00DF', u'\u0393', u'\u03C0', u'\u03A3', u'\u03C3', u'\u00B5', u'\u03C4', u'\u03A6', u'\u0398', u'\u03A9', u'\u03B4', u'\u221E', u'\u03C6', u'\u03B5', u'\u2229',  // 0xE0
    u'\u2261', u'\u00B1', u'\u2265', u'\u2264', u'\u2320', u'\u2321', u'\u00F7', u'\u2248', u'\u00B0', u'\u2219', u'\u00B7', u'\u221A', u'\u207F', u'\u00B2', u'\u25A0', u'\u00A0',  // 0xF0
};
// clang-format on

// How much more an undone step costs when the text as it is may well be fine (plain Cyrillic letters in the case
// pattern of text that is fine) and the reading swaps the case of a letter.
constexpr double kDoubtFactor = 3.0;
// The fewest letters, all in common words, that a reading must give for the doubt to go.
constexpr std::size_t kShortestSureText = 4;

// Every character the single-byte encodings here hold lies below this.
constexpr char32_t kBackLimit = 0x2600;

// An encoding a wrong reading involves: UTF-8, or a single-byte one (conv's code pages, Latin-1 with 1252's signs,
// DOS 437) as a table each way.
struct Encoding {
  bool utf8 = false;
  std::array<char32_t, 128> upper{};             // byte 0x80 + k read; U+FFFD where undefined
  std::array<unsigned char, kBackLimit> back{};  // the byte a character is written as; 0 where the page lacks it
};

Encoding make_encoding(std::string_view name) {
  Encoding e;
  if (name == "utf-8") {
    e.utf8 = true;
    return e;
  }
  for (unsigned k = 0; k < 128; ++k) {
    if (name == "latin-1")
      e.upper[k] = k < 32 && kSigns1252[k] != 0 ? kSigns1252[k] : 0x80 + k;
    else if (name == "ibm437")
      e.upper[k] = kCp437[k];
    else
      e.upper[k] = conv::find_encoding(name)->page->to_unicode[0x80 + k];
  }
  // Reading a page writes three bytes of UTF-8 at most for a byte (read_from()): a character beyond U+FFFF, which no
  // page here has, would be taken as undefined.
  for (char32_t& c : e.upper)
    if (c > 0xFFFF) c = U'\uFFFD';
  for (unsigned k = 0; k < 128; ++k) {
    // A byte in 0x80-0x9F that the page leaves undefined may have been read as the C1 control of its number (so
    // Windows reads them), and Latin-1 has those controls where 1252 has signs.
    if (k < 32 && (e.upper[k] == U'\uFFFD' || name == "latin-1"))
      e.back[0x80 + k] = static_cast<unsigned char>(0x80 + k);
    if (e.upper[k] != U'\uFFFD' && e.upper[k] < kBackLimit) e.back[e.upper[k]] = static_cast<unsigned char>(0x80 + k);
  }
  return e;
}

struct Step {
  Misreading misreading;
  std::string_view written, read_as, lost;
};
// The wrong readings, by the names of their encodings: bytes written in the first, read as the second.
constexpr std::array<Step, 15> kMisreadings = {{
    {Misreading::utf8_as_1251, "utf-8", "windows-1251", ""},
    {Misreading::utf8_as_koi8r, "utf-8", "koi8-r", ""},
    {Misreading::utf8_as_latin1, "utf-8", "latin-1", ""},
    {Misreading::koi8r_as_1251, "koi8-r", "windows-1251", ""},
    {Misreading::cp1251_as_koi8r, "windows-1251", "koi8-r", ""},
    {Misreading::cp1251_as_866, "windows-1251", "ibm866", ""},
    {Misreading::cp866_as_1251, "ibm866", "windows-1251", ""},
    {Misreading::koi8u_as_1251, "koi8-u", "windows-1251", ""},
    {Misreading::cp1251_as_latin1, "windows-1251", "latin-1", ""},
    {Misreading::koi8r_as_latin1, "koi8-r", "latin-1", ""},
    {Misreading::cp866_as_437, "ibm866", "ibm437", ""},
    {Misreading::utf8_as_1251_lost_98, "utf-8", "windows-1251", "0x98"},
    {Misreading::mac_as_1251, "mac-cyrillic", "windows-1251", ""},
    {Misreading::cp1125_as_1251, "cp1125", "windows-1251", ""},
    {Misreading::cp1251_as_mac, "windows-1251", "mac-cyrillic", ""},
}};
static_assert(
    [] {
      for (std::size_t k = 0; k < kMisreadings.size(); ++k)
        if (static_cast<std::size_t>(kMisreadings[k].misreading) != k) return false;
      return true;
    }(),
    "a wrong reading's row is its number");

// The characters of `utf8` written in `to`, each exactly; false when one is not there. With `lost_98`, U+FFFD
// stands for the byte 0x98 (a reading that could not read it put U+FFFD in its place), and must be there.
bool write_in(std::string_view utf8, const Encoding& to, bool lost_98, std::string& bytes) {
  if (to.utf8) {
    bytes = utf8;
    return true;
  }
  bytes.resize(utf8.size());  // a byte for each character: never more than its UTF-8
  auto* out = reinterpret_cast<unsigned char*>(bytes.data());
  std::size_t n = 0;
  bool replaced = false;
  const auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
  for (std::size_t i = 0; i < utf8.size();) {
    if (p[i] < 0x80) {
      out[n++] = p[i++];
      continue;
    }
    char32_t c;
    const int length = utf8_sequence(p + i, utf8.size() - i, c);
    if (length <= 0) return false;
    i += static_cast<std::size_t>(length);
    if (c < kBackLimit && to.back[c] != 0) {
      out[n++] = to.back[c];
    } else if (lost_98 && c == U'\uFFFD') {
      out[n++] = 0x98;
      replaced = true;
    } else {
      return false;
    }
  }
  bytes.resize(n);
  return !lost_98 || replaced;
}

// Strict UTF-8 `bytes` into `utf8`, except that with `lost_98` a sequence short of its last byte gets 0x98 there;
// false when they do not read so.
bool read_utf8_text(std::string_view bytes, bool lost_98, bool& inserted, std::string& utf8) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  if (!lost_98) {
    for (std::size_t i = 0; i < bytes.size();) {
      char32_t c;
      const int length = utf8_sequence(p + i, bytes.size() - i, c);
      if (length <= 0) return false;
      i += static_cast<std::size_t>(length);
    }
    utf8 = bytes;
    return true;
  }
  utf8.clear();
  for (std::size_t i = 0; i < bytes.size();) {
    char32_t c;
    const int length = utf8_sequence(p + i, bytes.size() - i, c);
    if (length > 0) {
      utf8.append(bytes.substr(i, static_cast<std::size_t>(length)));
      i += static_cast<std::size_t>(length);
      continue;
    }
    const std::size_t full = p[i] >= 0xF0 ? 4 : p[i] >= 0xE0 ? 3 : p[i] >= 0xC2 ? 2 : 0;
    std::size_t have = 1;
    while (have < full - 1 && i + have < bytes.size() && (p[i + have] & 0xC0) == 0x80) ++have;
    if (full == 0 || have != full - 1) return false;
    unsigned char form[4] = {};
    for (std::size_t k = 0; k < have; ++k) form[k] = p[i + k];
    form[have] = 0x98;
    if (utf8_sequence(form, full, c) != static_cast<int>(full)) return false;
    utf8.append(reinterpret_cast<const char*>(form), full);
    i += have;
    inserted = true;
  }
  return true;
}

// `bytes` read as `from`, in UTF-8: strict UTF-8, or no byte the page leaves undefined; false otherwise.
bool read_from(std::string_view bytes, const Encoding& from, bool lost_98, bool replaced, std::string& utf8) {
  if (from.utf8) {
    bool inserted = false;
    return read_utf8_text(bytes, lost_98, inserted, utf8) && (!lost_98 || inserted || replaced);
  }
  utf8.resize(3 * bytes.size());  // every character of the pages here takes three bytes at most in UTF-8
  auto* out = reinterpret_cast<unsigned char*>(utf8.data());
  std::size_t n = 0;
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (p[i] < 0x80) {
      out[n++] = p[i];
      continue;
    }
    const char32_t c = from.upper[p[i] - 0x80u];
    if (c == U'\uFFFD') return false;
    n += conv::encode_utf8(c, out + n);
  }
  utf8.resize(n);
  return true;
}

const std::array<std::array<Encoding, 2>, kMisreadings.size()>& encodings() {
  static const auto* const all = [] {
    auto* e = new std::array<std::array<Encoding, 2>, kMisreadings.size()>;
    for (std::size_t k = 0; k < kMisreadings.size(); ++k)
      (*e)[k] = {make_encoding(kMisreadings[k].written), make_encoding(kMisreadings[k].read_as)};
    return e;
  }();
  return *all;
}

// Undoes one wrong reading of `text`: writes it back in the encoding it was read as and reads that in the one it was
// written in. When `judging`, an undoing that changes nothing fails, and so does the loss of 0x98 where none was.
bool undo(std::string_view text, const Step& step, std::string& scratch, std::string& out, bool judging = true) {
  const auto& [written, read_as] = encodings()[static_cast<std::size_t>(step.misreading)];
  const bool lost_98 = !step.lost.empty();
  if (!write_in(text, read_as, false, scratch)) {
    if (!lost_98 || !write_in(text, read_as, true, scratch)) return false;
    return read_from(scratch, written, true, true, out) && (!judging || out != text);
  }
  return read_from(scratch, written, lost_98, !judging, out) && (!judging || out != text);
}

// A text written back in each page that wrong readings read as, made once for all the readings that share the page
// (seven read as Windows-1251), when a reading is first undone on it. The buffers are kept from text to text.
class WrittenBack {
 public:
  void reset(std::string_view text) {
    text_ = text;
    state_.fill(kNotYet);
  }
  // undo(text, step, ...) with `judging`.
  bool undo(const Step& step, std::string& scratch, std::string& out) {
    const std::size_t m = static_cast<std::size_t>(step.misreading);
    const auto& [written, read_as] = encodings()[m];
    const std::size_t page = page_of()[m];
    if (state_[page] == kNotYet) state_[page] = write_in(text_, read_as, false, bytes_[page]) ? kWritten : kNotThere;
    if (state_[page] == kNotThere) return detect::undo(text_, step, scratch, out);  // only 0x98 lost may do
    return read_from(bytes_[page], written, !step.lost.empty(), false, out) && out != text_;
  }

 private:
  // Each wrong reading's page read as, numbered in the order of kMisreadings.
  static const std::array<std::size_t, kMisreadings.size()>& page_of() {
    static const auto pages = [] {
      std::array<std::size_t, kMisreadings.size()> out{};
      for (std::size_t k = 0; k < kMisreadings.size(); ++k) {
        out[k] = k;
        for (std::size_t j = 0; j < k; ++j)
          if (kMisreadings[j].read_as == kMisreadings[k].read_as) {
            out[k] = out[j];
            break;
          }
      }
      return out;
    }();
    return pages;
  }
  enum State : unsigned char { kNotYet, kWritten, kNotThere };
  std::string_view text_;
  std::array<State, kMisreadings.size()> state_{};
  std::array<std::string, kMisreadings.size()> bytes_;
};

// Undoes `chain` (in the order the wrong readings happened) on `text` into `out`; false when a step cannot be undone.
bool undo_chain(std::string_view text, const std::vector<Misreading>& chain, std::string& out) {
  std::string scratch, step_text(text);
  for (auto m = chain.rbegin(); m != chain.rend(); ++m) {
    if (!undo(step_text, kMisreadings[static_cast<std::size_t>(*m)], scratch, out, false)) return false;
    step_text = out;
  }
  return true;
}

// Characters that text which is fine hardly has in a letter's place, and that a wrong page puts there: box drawing,
// controls other than blanks, U+FFFD.
std::size_t odd_characters(std::string_view utf8) {
  std::size_t odd = 0;
  const auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
  for (std::size_t i = 0; i < utf8.size();) {
    char32_t c;
    const int length = utf8_sequence(p + i, utf8.size() - i, c);
    if (length <= 0) return utf8.size();
    i += static_cast<std::size_t>(length);
    odd += (c >= 0x2500 && c < 0x25A0) || (c < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != '\f') ||
           (c >= 0x7F && c < 0xA0) || c == U'\uFFFD';
  }
  return odd;
}

// The words of `utf8` that hold a character above U+007F, as a text of their own: each word (a run of such
// characters, ASCII letters and apostrophes) after a blank, or after ". " where the ASCII between two words ends a
// sentence. The wrong readings here read ASCII as ASCII and the rest as the rest, so the ASCII around the words is
// the same in every reading and tells nothing of which is right; while its cost (code, English, line ends after a
// word) would blur the judgement of the words, so it is left out. A word that comes again is taken once: every
// reading gives the same word in its every place, so its second time tells no more than its first ("ЖЕНЩ. ЖЕНЩ" is
// judged as "ЖЕНЩ" is).
//   letter_words("ЖЕНЩ\n")  ==  letter_words("ЖЕНЩ. ЖЕНЩ")  ==  "ЖЕНЩ";   letter_words("x = \"Ёж\"; // ёлка. Ель")
//   ==  "Ёж ёлка. Ель"
// A set of words for one call of letter_words(): open addressing over slots that are reused from call to call (repair
// calls it for every chain it tries), each marked with the call that filled it, so nothing is cleared or allocated
// between calls but when a text has more words than any before.
class WordSet {
 public:
  // Empties the set, for at most `most` words.
  void start(std::size_t most) {
    if (2 * most + 2 > slots_.size()) {
      std::size_t size = 64;
      while (size < 2 * most + 2) size *= 2;
      slots_.assign(size, Slot{});
      call_ = 0;
    }
    if (++call_ == 0) {
      std::fill(slots_.begin(), slots_.end(), Slot{});
      call_ = 1;
    }
  }
  // Adds `word`; false when it was there.
  bool insert(std::string_view word) {
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t k = std::hash<std::string_view>{}(word)&mask;; k = (k + 1) & mask) {
      Slot& slot = slots_[k];
      if (slot.call != call_) {
        slot = {call_, word};
        return true;
      }
      if (slot.word == word) return false;
    }
  }

 private:
  struct Slot {
    std::uint32_t call = 0;
    std::string_view word;
  };
  std::vector<Slot> slots_;
  std::uint32_t call_ = 0;
};

void letter_words(std::string_view utf8, std::string& words) {
  words.clear();
  thread_local WordSet seen;
  seen.start(utf8.size() / 2 + 1);  // a word and what ends it take two bytes at least
  const auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
  auto word_character = [](unsigned char b) {
    return b >= 0x80 || (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || b == '\'';
  };
  bool stop = false;  // since the last word taken
  for (std::size_t i = 0; i < utf8.size();) {
    if (!word_character(p[i])) {
      stop |= p[i] == '.' || p[i] == '!' || p[i] == '?';
      ++i;
      continue;
    }
    std::size_t end = i;
    bool upper = false;
    while (end < utf8.size() && word_character(p[end])) upper |= p[end++] >= 0x80;
    if (upper && seen.insert(utf8.substr(i, end - i))) {
      if (!words.empty()) words += stop ? ". " : " ";
      words.append(utf8.substr(i, end - i));
      stop = false;
    }
    i = end;
  }
}

// Whether every character of `utf8` above U+007F is a letter of Russian, Ukrainian or Belarusian, in a case pattern
// that text which is fine has: no upper-case letter right after a lower-case one in a word ("пРИВЕТ"), and no
// lower-case one right after two upper-case ones ("ПРивет"). Such text may well be fine as it is.
bool plain_cyrillic(std::string_view utf8) {
  enum { kNone, kUp, kLow };
  int before = kNone, last = kNone;
  const auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
  for (std::size_t i = 0; i < utf8.size();) {
    char32_t c;
    const int length = utf8_sequence(p + i, utf8.size() - i, c);
    if (length <= 0) return false;
    i += static_cast<std::size_t>(length);
    const bool upper = (c >= 0x400 && c < 0x430) || c == 0x490;
    const char32_t lower = c >= 0x410 && c < 0x430   ? c + 0x20
                           : c >= 0x400 && c < 0x410 ? c + 0x50
                           : c == 0x490              ? 0x491
                                                     : c;
    const bool letter = (lower >= 0x430 && lower < 0x450) || lower == 0x451 || lower == 0x454 || lower == 0x456 ||
                        lower == 0x457 || lower == 0x45E || lower == 0x491;
    if (c >= 0x80 && !letter) return false;
    if (c == '\'') continue;
    if (!letter && !(c < 0x80 && ((c | 0x20) >= 'a' && (c | 0x20) <= 'z'))) {
      before = last = kNone;
      continue;
    }
    const int now = c < 0x80 ? ((c >= 'A' && c <= 'Z') ? kUp : kLow) : upper ? kUp : kLow;
    if (last == kLow && now == kUp) return false;
    if (before == kUp && last == kUp && now == kLow) return false;
    before = last;
    last = now;
  }
  return true;
}

// How many characters `utf8` holds (its bytes that do not continue a character).
std::size_t characters_of(std::string_view utf8) {
  std::size_t n = 0;
  for (const char b : utf8) n += (static_cast<unsigned char>(b) & 0xC0) != 0x80;
  return n;
}

// The characters of `utf8`, each a code point (U+FFFD where it is not UTF-8).
void code_points(std::string_view utf8, std::vector<char32_t>& out) {
  out.clear();
  const auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
  for (std::size_t i = 0; i < utf8.size();) {
    char32_t c;
    const int length = utf8_sequence(p + i, utf8.size() - i, c);
    out.push_back(length > 0 ? c : U'\uFFFD');
    i += length > 0 ? static_cast<std::size_t>(length) : 1;
  }
}

bool cyrillic_upper(char32_t c) { return (c >= 0x400 && c < 0x430) || c == 0x490; }
bool cyrillic_lower(char32_t c) { return (c >= 0x430 && c < 0x460) || c == 0x491; }
bool letter(char32_t c) {
  return cyrillic_upper(c) || cyrillic_lower(c) || (c < 0x80 && (c | 0x20) >= 'a' && (c | 0x20) <= 'z');
}

// The letters of `words` (letter_words()) in words that the common words of the three languages hold, whatever
// their case (a word there runs from one ASCII character that is not a letter to the next): a reading that gives such
// words is likelier than the letter pairs alone tell ("Отключение", not "Этключение"), and text that holds them is
// likelier to be fine as it is. A word run together from capitalised ones, as names in code are, is known when each
// of them is ("ВобласцьАбоКрай"; but not "порЯ", where "пор" is a word and "я" too short to be one).
// `letters` (when given) gets the Cyrillic letters of `words`, known or not.
//   known_letters("ОТКЛЮЧЕНИЕ и Этключение")  ==  10;   known_letters("ВобласцьАбоКрай")  ==  15
constexpr double kKnownLetterGain = 1.0;
constexpr std::size_t kShortestKnownWord = 2;
static_assert(std::is_sorted(std::begin(kCommonWords), std::end(kCommonWords)), "the common words are sorted");
std::size_t known_letters(std::string_view words, std::size_t* all_letters = nullptr) {
  std::size_t known = 0, letters = 0, all = 0;
  thread_local std::string word;
  word.clear();
  bool cyrillic = true, word_lower = false, pieces_known = true;
  std::size_t piece_letters = 0;
  auto end_piece = [&] {
    pieces_known = pieces_known && cyrillic && letters >= kShortestKnownWord &&
                   std::binary_search(std::begin(kCommonWords), std::end(kCommonWords), word);
    piece_letters += letters;
    word.clear();
    letters = 0;
  };
  auto end_word = [&] {
    end_piece();
    if (pieces_known) known += piece_letters;
    piece_letters = 0;
    pieces_known = true;
    cyrillic = true;
  };
  const auto* p = reinterpret_cast<const unsigned char*>(words.data());
  for (std::size_t i = 0; i < words.size();) {
    char32_t c;
    const int length = utf8_sequence(p + i, words.size() - i, c);
    i += length > 0 ? static_cast<std::size_t>(length) : 1;
    if (length <= 0) c = U'\uFFFD';
    const char32_t lower = c >= 0x410 && c < 0x430   ? c + 0x20
                           : c >= 0x400 && c < 0x410 ? c + 0x50
                           : c == 0x490              ? 0x491
                                                     : c;
    if (lower != c && letters > 0 && word_lower) end_piece();  // a capital after a lower-case letter
    word_lower = lower == c && ((c >= 0x430 && c < 0x460) || c == 0x491);
    if (lower >= 0x430 && lower < 0x460 && lower != 0x450 && lower != 0x45D) {
      word += static_cast<char>(0xC0 | (lower >> 6));
      word += static_cast<char>(0x80 | (lower & 0x3F));
      ++letters;
      ++all;
    } else if (lower == 0x491) {
      word += "\xD2\x91";
      ++letters;
      ++all;
    } else if ((c == '\'' || c == 0x2019) && letters > 0) {
      word += '\'';
    } else if (c >= 0x80 || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z')) {
      // A word run together with Latin letters or with signs above U+007F is not one the list may hold: a sign
      // that damage put in a letter's place cuts a word into pieces ("парано»дальний").
      cyrillic = false;
    } else {
      if (!word.empty() && word.back() == '\'') word.pop_back();
      end_word();
    }
  }
  if (!word.empty() && word.back() == '\'') word.pop_back();
  end_word();
  if (all_letters != nullptr) *all_letters = all;
  return known;
}

// Signs above U+007F where text that is fine has none: stuck to a letter ("‚сегда", "парано»дальний"), where a page
// read as another put a sign in a capital's place, or in a letter's; or standing alone as a word where it is no
// sign that text sets apart between blanks ("‚ этих" for "В этих", "™ значэнне" for "ў значэнне"). The model takes
// them for punctuation before or after a word, which text that is fine has, so they cost this much more in a
// reading, and a reading that turns them into letters gains it. Guillemets around words ("«слово»") are where text
// that is fine has them: one that opens a quote, when one that closes it comes after it; one that closes, when no
// other closing one comes before it since the last that opened (the quote may have opened before the text began).
constexpr double kGluedSignCost = 4.0;
// Signs that text which is fine sets apart between blanks: dashes, bullets, the numero sign and the like.
constexpr std::array<char32_t, 21> kSignsApart = {
    U'\u00A0', U'\u00A7', U'\u00A9', U'\u00AB', U'\u00B0', U'\u00B1', U'\u00B7',
    U'\u00BB', U'\u00D7', U'\u00F7', U'\u2013', U'\u2014', U'\u2022', U'\u2026',
    U'\u2116', U'\u20AC', U'\u2190', U'\u2192', U'\u2248', U'\u2264', U'\u2265',
};
// A sign (Latin-1's, or among punctuation, letter-like signs, arrows and mathematical signs) that is odd on its own.
bool odd_alone(char32_t c) {
  return ((c >= 0xA1 && c < 0xC0) || (c >= 0x2010 && c < 0x2C00)) &&
         std::find(kSignsApart.begin(), kSignsApart.end(), c) == kSignsApart.end();
}
std::size_t glued_signs(const std::vector<char32_t>& text) {
  constexpr char32_t kOpens = U'\u00AB', kCloses = U'\u00BB';
  std::size_t glued = 0;
  for (std::size_t k = 0; k < text.size(); ++k) {
    if (text[k] < 0x80 || letter(text[k])) continue;
    const bool before = k > 0 && letter(text[k - 1]), after = k + 1 < text.size() && letter(text[k + 1]);
    const auto here = text.begin() + static_cast<std::ptrdiff_t>(k);
    if (text[k] == kOpens && after && !before && std::find(here, text.end(), kCloses) != text.end()) continue;
    if (text[k] == kCloses && before && !after) {
      const auto last = std::find_if(std::make_reverse_iterator(here), text.rend(),
                                     [](char32_t q) { return q == kOpens || q == kCloses; });
      if (last == text.rend() || *last == kOpens) continue;
    }
    glued += before || after || odd_alone(text[k]);
  }
  return glued;
}

// Whether a reading turns an upper-case letter of `text` into a lower-case one, or the other way round (the
// characters of a page read as another stand where they stood; where they do not, it may).
bool swaps_case(const std::vector<char32_t>& text, const std::vector<char32_t>& undone) {
  if (text.size() != undone.size()) return true;
  for (std::size_t k = 0; k < text.size(); ++k)
    if ((cyrillic_upper(text[k]) && cyrillic_lower(undone[k])) ||
        (cyrillic_lower(text[k]) && cyrillic_upper(undone[k])))
      return true;
  return false;
}

// The chain whose undoing gives the text the model likes best, each step costing `step_cost`, among those that give
// natural text with no more odd characters than `text` has; empty when that is the text as it is. With `singles`,
// chains of one step only, each costing `step_cost` even where the text may well be fine. The model judges the
// text's letter_words().
std::vector<Misreading> likeliest_chain(std::string_view text, double step_cost, double natural_cost, bool singles,
                                        std::string* undone_text = nullptr) {
  std::vector<Misreading> best;
  std::string words;
  letter_words(text, words);
  std::vector<char32_t> as_is_points, points;
  code_points(words, as_is_points);
  const TextCost as_is = text_cost(words);
  const std::size_t as_is_known = known_letters(words);
  double best_cost = as_is.cost + kGluedSignCost * static_cast<double>(glued_signs(as_is_points)) -
                     kKnownLetterGain * static_cast<double>(as_is_known);
  // Text whose characters above U+007F are all letters of the three languages, in the case pattern of text that is
  // fine, may well be fine as it is: a word in capitals may be another word in lower case read with a page that
  // swaps the cases, so a reading that swaps them needs more there.
  const bool plain = !singles && plain_cyrillic(words);
  const std::size_t odd = odd_characters(words);
  std::string scratch, once, twice, candidate_words;
  thread_local WrittenBack text_back, once_back;
  text_back.reset(text);
  auto consider = [&](const std::string& candidate, std::vector<Misreading> undone) {
    letter_words(candidate, candidate_words);
    // The cheap tests first: a reading that brings in odd characters never wins, whatever the model says.
    if (odd_characters(candidate_words) > odd) return;
    const TextCost judged = text_cost(candidate_words);
    // Bytes that read as strict UTF-8 are evidence enough that a UTF-8 reading is undone; a page read as another
    // can always be undone, so there the result must look natural (its common words counting there as they count
    // below: "Любая" is natural text, whatever its letter pairs cost).
    const bool through_utf8 = std::any_of(undone.begin(), undone.end(), [](Misreading m) {
      return kMisreadings[static_cast<std::size_t>(m)].written == "utf-8";
    });
    // Its common words gain at most a letter's worth for each of its characters: a reading that would not win even
    // so is not looked at further.
    const double most_known = kKnownLetterGain * static_cast<double>(characters_of(candidate_words));
    if (!through_utf8 && judged.cost - most_known > natural_cost * static_cast<double>(judged.characters)) return;
    if (judged.cost - most_known + step_cost * static_cast<double>(undone.size()) >= best_cost) return;
    std::size_t letters = 0;
    const std::size_t known_count = known_letters(candidate_words, &letters);
    const double known = kKnownLetterGain * static_cast<double>(known_count);
    if (!through_utf8 && judged.cost - known > natural_cost * static_cast<double>(judged.characters)) return;
    if (judged.cost - known + step_cost * static_cast<double>(undone.size()) >= best_cost) return;  // costs more
    code_points(candidate_words, points);
    // Where every word the reading gives is a common one and none of the text as it is, the doubt is gone.
    const bool all_common = as_is_known == 0 && known_count == letters && letters >= kShortestSureText;
    const double step = plain && !all_common && swaps_case(as_is_points, points) ? step_cost * kDoubtFactor : step_cost;
    const double cost = judged.cost - known + kGluedSignCost * static_cast<double>(glued_signs(points)) +
                        step * static_cast<double>(undone.size());
    if (cost < best_cost) {
      best_cost = cost;
      best = std::move(undone);
      if (undone_text != nullptr) *undone_text = candidate;
    }
  };
  for (const Step& last : kMisreadings) {
    if (!text_back.undo(last, scratch, once)) continue;
    consider(once, {last.misreading});
    if (singles || last.written != "utf-8") continue;
    once_back.reset(once);
    for (const Step& first : kMisreadings)
      if (once_back.undo(first, scratch, twice) && twice != text) consider(twice, {first.misreading, last.misreading});
  }
  return best;
}

// The fewest characters above U+007F in a row (in a word, blanks and ASCII between them ending a run) that text a
// page read as another damaged has.
constexpr std::size_t kShortestRun = 3;
bool has_run_above_ascii(std::string_view utf8, std::size_t run) {
  const auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
  std::size_t in_row = 0;
  for (std::size_t i = 0; i < utf8.size();) {
    char32_t c;
    const int length = utf8_sequence(p + i, utf8.size() - i, c);
    i += length > 0 ? static_cast<std::size_t>(length) : 1;
    const bool above = length <= 0 || c >= 0x80;
    in_row = above ? in_row + 1 : 0;
    if (in_row >= run) return true;
  }
  return false;
}

// What the model makes of `text`: the cost of its letter_words(), stuck signs included, in nats.
double judged_cost(std::string_view text) {
  thread_local std::string words;
  thread_local std::vector<char32_t> points;
  letter_words(text, words);
  code_points(words, points);
  return text_cost(words).cost + kGluedSignCost * static_cast<double>(glued_signs(points)) -
         kKnownLetterGain * static_cast<double>(known_letters(words));
}

// The chain to undo on `text`: the likeliest, when what it gives is not outdone by text that two pages read one as
// another would explain; else none, as the text's damage is then of a kind not modelled here (a page read as another
// that only looks like one of the readings above), or of more layers than it undoes. (A result that a reading
// undone in its turn would improve is one such case.)
std::vector<Misreading> best_chain(std::string_view text, double step_cost, double natural_cost) {
  std::string undone;
  std::vector<Misreading> chain = likeliest_chain(text, step_cost, natural_cost, false, &undone);
  // Bytes that read as strict UTF-8 are evidence enough for a chain that ends in a UTF-8 reading.
  if (chain.empty() || kMisreadings[static_cast<std::size_t>(chain.back())].written == "utf-8") return chain;
  // A page read as another turns every letter of a word into a character above U+007F, so the words of such
  // damage are runs of them; text in a Latin script has its accented letters among ASCII ones ("à jour", "Müller").
  if (!has_run_above_ascii(text, kShortestRun)) return {};
  const double outdone = judged_cost(undone) - step_cost;
  const std::size_t odd = odd_characters(text);
  std::string scratch, once, twice;
  thread_local WrittenBack text_back, once_back;
  text_back.reset(text);
  for (const Step& last : kMisreadings) {
    if (last.written == "utf-8" || !text_back.undo(last, scratch, once)) continue;
    once_back.reset(once);
    for (const Step& first : kMisreadings)
      if (first.written != "utf-8" && once_back.undo(first, scratch, twice) && twice != text &&
          odd_characters(twice) <= odd && judged_cost(twice) < outdone)
        return {};
  }
  return chain;
}

}  // namespace

MisreadingNames names_of(Misreading m) {
  const Step& step = kMisreadings[static_cast<std::size_t>(m)];
  return {step.written, step.read_as, step.lost};
}

Repair repair(std::string_view utf8, double step_cost, double natural_cost) {
  Repairer repairer(step_cost, natural_cost);
  Repair r;
  r.text.reserve(utf8.size());
  repairer.feed(utf8, r.text);
  repairer.finish(r.text);
  r.undone = repairer.undone();
  return r;
}

void Repairer::feed(std::string_view piece, std::string& out) {
  if (state_ == State::kPassing) {
    out.append(piece);
    return;
  }
  const std::size_t old_size = pending_.size();
  pending_.append(piece);
  if (state_ == State::kUndoing) {
    settle_blocks(false, out);
    return;
  }
  if (first_upper_ == std::string::npos) {
    for (std::size_t i = old_size; i < pending_.size(); ++i)
      if (static_cast<unsigned char>(pending_[i]) >= 0x80) {
        first_upper_ = i;
        break;
      }
  }
  // ASCII well before the first character above U+007F stays as it is whatever is undone.
  const std::size_t ascii = first_upper_ != std::string::npos ? first_upper_ : pending_.size();
  if (ascii > kContext) {
    const std::size_t settled = ascii - kContext;
    out.append(pending_, 0, settled);
    pending_.erase(0, settled);
    offset_ += settled;
    if (first_upper_ != std::string::npos) first_upper_ -= settled;
  }
  if (first_upper_ == std::string::npos || pending_.size() <= first_upper_ + kWindow) return;

  // The window ends after an ASCII byte where it has one, since there every layer of the damage ends a character;
  // else at a character of the text as it is.
  const auto* p = reinterpret_cast<const unsigned char*>(pending_.data());
  std::size_t end = first_upper_ + kWindow;
  std::size_t after_ascii = end;
  while (after_ascii > first_upper_ && p[after_ascii - 1] >= 0x80) --after_ascii;
  if (after_ascii > first_upper_) end = after_ascii;
  while (end > first_upper_ && (p[end] & 0xC0) == 0x80) --end;
  chain_ = best_chain(std::string_view(pending_).substr(0, end), step_cost_, natural_cost_);
  if (chain_.empty()) {
    state_ = State::kPassing;
    out.append(pending_);
    pending_.clear();
    pending_.shrink_to_fit();
    return;
  }
  state_ = State::kUndoing;
  settle_blocks(false, out);
}

void Repairer::finish(std::string& out) {
  if (state_ == State::kUndoing) {
    settle_blocks(true, out);
    return;
  }
  if (state_ == State::kChoosing && first_upper_ != std::string::npos) {
    chain_ = best_chain(pending_, step_cost_, natural_cost_);
    if (!chain_.empty() && undo_chain(pending_, chain_, scratch_)) {
      undone_ = chain_;
      out.append(scratch_);
      pending_.clear();
      return;
    }
  }
  out.append(pending_);
  pending_.clear();
}

// Blocks end at content, not at how the text came in pieces: at the first ASCII byte's end from each multiple of
// kBlock on (or kLongestRun further, at a character of the text as it is, when there is none).
void Repairer::settle_blocks(bool at_end, std::string& out) {
  for (;;) {
    const unsigned long long next = (offset_ / kBlock + 1) * kBlock;
    const std::size_t from = static_cast<std::size_t>(next - offset_);
    std::size_t cut = std::string::npos;
    for (std::size_t i = from; i <= pending_.size() && i <= from + kLongestRun; ++i)
      if (static_cast<unsigned char>(pending_[i - 1]) < 0x80) {
        cut = i;
        break;
      }
    if (cut == std::string::npos && pending_.size() >= from + kLongestRun + 4) {
      cut = from + kLongestRun;
      for (int k = 0; k < 3 && (static_cast<unsigned char>(pending_[cut]) & 0xC0) == 0x80; ++k) ++cut;
    }
    if (cut == std::string::npos) break;
    undo_block(std::string_view(pending_).substr(0, cut), out);
    pending_.erase(0, cut);
    offset_ += cut;
  }
  if (at_end) {
    undo_block(pending_, out);
    offset_ += pending_.size();
    pending_.clear();
  }
}

void Repairer::undo_block(std::string_view block, std::string& out) {
  if (undo_chain(block, chain_, scratch_)) {
    undone_ = chain_;
    out.append(scratch_);
  } else {
    out.append(block);
  }
}

std::string describe(std::span<const Misreading> steps) {
  std::string out;
  for (Misreading m : steps) {
    if (!out.empty()) out += ", then ";
    const MisreadingNames names = names_of(m);
    out.append(names.written).append(" read as ").append(names.read_as);
    if (!names.lost.empty()) out.append(", ").append(names.lost).append(" lost");
  }
  return out;
}

}  // namespace detect
