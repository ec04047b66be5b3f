#include "detect/repair.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "conv/registry.h"
#include "conv/unicode.h"
#include "detect/detect.h"
#include "detect/readings.h"

namespace detect {

namespace {

// The most bytes of a text that its chain is chosen on.
constexpr std::size_t kWindow = 16 * 1024;

// Windows-1252's signs at 0x80-0x9F (U+0000 where it leaves a byte undefined; Latin-1 has C1 controls there, and
// both are taken). Source: the code page's published table.
constexpr std::array<char16_t, 32> kSigns1252 = {
    u'\u20AC', 0,         u'\u201A', u'\u0192', u'\u201E', u'\u2026', u'\u2020', u'\u2021',  // 0x80
    u'\u02C6', u'\u2030', u'\u0160', u'\u2039', u'\u0152', 0,         u'\u017D', 0,          // 0x88
    0,         u'\u2018', u'\u2019', u'\u201C', u'\u201D', u'\u2022', u'\u2013', u'\u2014',  // 0x90
    u'\u02DC', u'\u2122', u'\u0161', u'\u203A', u'\u0153', 0,         u'\u017E', u'\u0178',  // 0x98
};

// An encoding a wrong reading involves: UTF-8, Latin-1 (with 1252's signs), or one of conv's code pages.
struct Encoding {
  std::string_view name;
  const conv::CodePage* page;  // nullptr for UTF-8 and Latin-1
};

struct Step {
  Misreading misreading;
  std::string_view written, read_as;
};
// The wrong readings, by the names of their encodings: bytes written in the first, read as the second.
constexpr std::array<Step, 6> kMisreadings = {{
    {Misreading::utf8_as_1251, "utf-8", "windows-1251"},
    {Misreading::utf8_as_koi8r, "utf-8", "koi8-r"},
    {Misreading::utf8_as_latin1, "utf-8", "latin-1"},
    {Misreading::koi8r_as_1251, "koi8-r", "windows-1251"},
    {Misreading::cp1251_as_koi8r, "windows-1251", "koi8-r"},
    {Misreading::cp1251_as_866, "windows-1251", "ibm866"},
}};
static_assert(
    [] {
      for (std::size_t k = 0; k < kMisreadings.size(); ++k)
        if (static_cast<std::size_t>(kMisreadings[k].misreading) != k) return false;
      return true;
    }(),
    "a wrong reading's row is its number");

Encoding encoding(std::string_view name) {
  const conv::Encoding* e = conv::find_encoding(name);
  return {name, e != nullptr ? e->page : nullptr};
}

// The characters of `utf8` written in `to`, each exactly; false when one is not there.
bool write_in(std::string_view utf8, const Encoding& to, std::string& bytes) {
  bytes.clear();
  if (to.page == nullptr && to.name == "utf-8") {
    bytes = utf8;
    return true;
  }
  const auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
  for (std::size_t i = 0; i < utf8.size();) {
    char32_t c;
    const int length = utf8_sequence(p + i, utf8.size() - i, c);
    if (length <= 0) return false;
    i += static_cast<std::size_t>(length);
    unsigned b;
    if (c < 0x80) {
      b = c;
    } else if (to.page != nullptr) {
      b = to.page->from_unicode(c);
      if (b < 0x80 || !to.page->is_exact(c, static_cast<unsigned char>(b))) return false;
    } else if (c <= 0xFF) {
      b = c;
    } else {
      b = 0;
      for (unsigned k = 0; k < kSigns1252.size(); ++k)
        if (kSigns1252[k] == c) b = 0x80 + k;
      if (b == 0) return false;
    }
    bytes += static_cast<char>(b);
  }
  return true;
}

// `bytes` read as `from`, in UTF-8: strict UTF-8, or no byte the page leaves undefined; false otherwise.
bool read_from(std::string_view bytes, const Encoding& from, std::string& utf8) {
  utf8.clear();
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  if (from.page == nullptr && from.name == "utf-8") {
    for (std::size_t i = 0; i < bytes.size();) {
      char32_t c;
      const int length = utf8_sequence(p + i, bytes.size() - i, c);
      if (length <= 0) return false;
      i += static_cast<std::size_t>(length);
    }
    utf8 = bytes;
    return true;
  }
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    char32_t c = p[i];
    if (p[i] >= 0x80) {
      c = from.page != nullptr                           ? from.page->to_unicode[p[i]]
          : p[i] < 0xA0 && kSigns1252[p[i] - 0x80u] != 0 ? kSigns1252[p[i] - 0x80u]
                                                         : c;
      if (c == U'\uFFFD') return false;
    }
    unsigned char form[4];
    utf8.append(reinterpret_cast<const char*>(form), conv::encode_utf8(c, form));
  }
  return true;
}

// Undoes one wrong reading of `text`: writes it back in the encoding it was read as and reads that in the one it was
// written in.
bool undo(std::string_view text, const Step& step, std::string& scratch, std::string& out) {
  static const std::array<std::array<Encoding, 2>, kMisreadings.size()> encodings = [] {
    std::array<std::array<Encoding, 2>, kMisreadings.size()> e;
    for (std::size_t k = 0; k < kMisreadings.size(); ++k)
      e[k] = {encoding(kMisreadings[k].written), encoding(kMisreadings[k].read_as)};
    return e;
  }();
  const auto& [written, read_as] = encodings[static_cast<std::size_t>(step.misreading)];
  return write_in(text, read_as, scratch) && read_from(scratch, written, out) && out != text;
}

// Undoes `chain` (in the order the wrong readings happened) on `text` into `out`; false when a step cannot be undone.
bool undo_chain(std::string_view text, const std::vector<Misreading>& chain, std::string& out) {
  std::string scratch, step_text(text);
  for (auto m = chain.rbegin(); m != chain.rend(); ++m) {
    if (!undo(step_text, kMisreadings[static_cast<std::size_t>(*m)], scratch, out)) return false;
    step_text = out;
  }
  return true;
}

// The chain whose undoing gives the text the model likes best, each step costing `step_cost`; empty when that is
// the text as it is.
std::vector<Misreading> best_chain(std::string_view text, double step_cost) {
  std::vector<Misreading> best;
  double best_cost = text_cost(text).cost;
  std::string scratch, once, twice;
  auto consider = [&](const std::string& candidate, std::vector<Misreading> undone) {
    const double cost = text_cost(candidate).cost + step_cost * static_cast<double>(undone.size());
    if (cost < best_cost) {
      best_cost = cost;
      best = std::move(undone);
    }
  };
  for (const Step& last : kMisreadings) {
    if (!undo(text, last, scratch, once)) continue;
    consider(once, {last.misreading});
    for (const Step& first : kMisreadings)
      if (undo(once, first, scratch, twice) && twice != text) consider(twice, {first.misreading, last.misreading});
  }
  return best;
}

}  // namespace

MisreadingNames names_of(Misreading m) {
  const Step& step = kMisreadings[static_cast<std::size_t>(m)];
  return {step.written, step.read_as};
}

Repair repair(std::string_view utf8, double step_cost) {
  Repair best{std::string(utf8), {}};
  const auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
  std::size_t first_upper = utf8.size();
  for (std::size_t i = 0; i < utf8.size();) {
    char32_t c;
    const int length = utf8_sequence(p + i, utf8.size() - i, c);
    if (length <= 0) return best;
    if (c >= 0x80 && first_upper == utf8.size()) first_upper = i;
    i += static_cast<std::size_t>(length);
  }
  if (first_upper == utf8.size()) return best;

  // A long text is judged on a window from its first character above U+007F (mojibake seldom damages only part of
  // a text); the whole text must then undo the chain the window chose. The window ends after an ASCII byte where it
  // has one, since there every layer of the damage ends a character; else at a character of the text as it is.
  if (utf8.size() > kWindow) {
    std::size_t end = std::min(first_upper + kWindow, utf8.size());
    std::size_t after_ascii = end;
    while (after_ascii > first_upper && p[after_ascii - 1] >= 0x80) --after_ascii;
    if (end < utf8.size() && after_ascii > first_upper) end = after_ascii;
    while (end < utf8.size() && (p[end] & 0xC0) == 0x80) --end;
    const std::vector<Misreading> chain = best_chain(utf8.substr(first_upper, end - first_upper), step_cost);
    if (chain.empty()) return best;
    if (undo_chain(utf8, chain, best.text)) {
      best.undone = chain;
      return best;
    }
    best.text = utf8;
  }
  best.undone = best_chain(utf8, step_cost);
  if (!best.undone.empty()) undo_chain(utf8, best.undone, best.text);
  return best;
}

std::string describe(std::span<const Misreading> steps) {
  std::string out;
  for (Misreading m : steps) {
    if (!out.empty()) out += ", then ";
    const MisreadingNames names = names_of(m);
    out.append(names.written).append(" read as ").append(names.read_as);
  }
  return out;
}

}  // namespace detect
