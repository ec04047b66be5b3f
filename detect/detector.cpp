#include <algorithm>
#include <cmath>
#include <cstring>

#include "detect/detect.h"
#include "detect/model.h"
#include "detect/scan.h"

namespace detect {

namespace {

using model::Packed;
using model::Score;

constexpr std::size_t kWholeInput = 64 * 1024;  // read whole up to this size
constexpr std::size_t kChunk = 4 * 1024;        // else in samples of this size
constexpr std::size_t kChunks = 16;             // at most this many
constexpr std::size_t kLeadIn = 64;             // a sample begins this much before the first unusual byte
// A reading this far ahead of every reading of other text settles a large input early.
constexpr std::int64_t kDecisive = 48 * model::kScale;
// Confidences are exp(-cost / kTemperature), normalised: a lead of two nats makes a reading e times likelier.
constexpr double kTemperature = 2.0 * model::kScale;

// Where a sample lies in the input, so that a reading knows whether its edges are the input's.
struct Region {
  std::size_t begin, end;
  bool starts_input, ends_input;
};

// A character sequence's next code point from a UTF-8 reader: its length in bytes, or 0 for a fault, or -1 for a
// sequence cut off by the end of the bytes.
int utf8_sequence(const unsigned char* p, std::size_t left, char32_t& c) {
  const unsigned char b = p[0];
  int length;
  unsigned char low = 0x80, high = 0xBF;  // the second byte's bounds, narrowed against overlongs and surrogates
  if (b < 0x80) {
    c = b;
    return 1;
  } else if (b < 0xC2) {
    return 0;
  } else if (b < 0xE0) {
    length = 2;
    c = b & 0x1Fu;
  } else if (b < 0xF0) {
    length = 3;
    c = b & 0x0Fu;
    if (b == 0xE0) low = 0xA0;
    if (b == 0xED) high = 0x9F;
  } else if (b < 0xF5) {
    length = 4;
    c = b & 0x07u;
    if (b == 0xF0) low = 0x90;
    if (b == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  for (int k = 1; k < length; ++k) {
    if (static_cast<std::size_t>(k) >= left) return -1;
    const unsigned char t = p[k];
    if (t < (k == 1 ? low : 0x80) || t > (k == 1 ? high : 0xBF)) return 0;
    c = (c << 6) | (t & 0x3Fu);
  }
  return length;
}

// Scores a region as UTF-8; false when it is not UTF-8. A region inside the input may begin inside a character and
// end inside one.
bool score_utf8(const unsigned char* p, const Region& r, std::size_t skip, Score& score) {
  std::size_t i = r.begin + skip;
  if (!r.starts_input)
    for (int k = 0; k < 3 && i < r.end && (p[i] & 0xC0) == 0x80; ++k) ++i;
  while (i < r.end) {
    if (p[i] < 0x80) {
      score.add(model::symbol_of(p[i]), p[i]);
      ++i;
      continue;
    }
    char32_t c;
    const int length = utf8_sequence(p + i, r.end - i, c);
    if (length == 0) return false;
    if (length < 0) return !r.ends_input;
    score.add(model::symbol_of(c), c);
    i += static_cast<std::size_t>(length);
  }
  return true;
}

// Scores a region as UTF-16 of the given byte order; false when it is not UTF-16. Counts U+0000 in nuls.
bool score_utf16(const unsigned char* p, const Region& r, std::size_t skip, bool big_endian, Score& score,
                 std::uint64_t& nuls) {
  const int hi = big_endian ? 0 : 1, lo = 1 - hi;
  auto unit = [&](std::size_t i) {
    return static_cast<char32_t>((p[i + static_cast<std::size_t>(hi)] << 8) | p[i + static_cast<std::size_t>(lo)]);
  };
  std::size_t i = r.begin + skip;
  if ((r.end - r.begin) % 2 != 0 && r.ends_input) return false;
  const std::size_t end = r.begin + ((r.end - r.begin) & ~std::size_t{1});
  if (!r.starts_input && i + 2 <= end && unit(i) >= 0xDC00 && unit(i) < 0xE000) i += 2;  // the tail of a pair
  for (; i + 2 <= end; i += 2) {
    char32_t c = unit(i);
    if (c >= 0xD800 && c < 0xE000) {
      if (c >= 0xDC00) return false;
      if (i + 4 > end) return !r.ends_input;
      const char32_t next = unit(i + 2);
      if (next < 0xDC00 || next >= 0xE000) return false;
      c = 0x10000 + ((c - 0xD800) << 10) + (next - 0xDC00);
      i += 2;
    }
    nuls += c == 0;
    score.add(model::symbol_of(c), c);
  }
  return true;
}

void score_single_byte(const unsigned char* p, const Region& r, const std::array<std::uint8_t, 256>& symbols,
                       Score& score) {
  for (std::size_t i = r.begin; i < r.end; ++i) score.add(symbols[p[i]], p[i]);
}

// The regions to read: the whole input, or samples spread from the first unusual byte to the end.
std::vector<Region> regions_of(const unsigned char* p, std::size_t n) {
  if (n <= kWholeInput) return {{0, n, true, true}};
  std::size_t start = first_unusual_byte(p, n);
  start = start == n ? 0 : (start > kLeadIn ? start - kLeadIn : 0) & ~std::size_t{1};
  std::vector<Region> regions;
  const std::size_t span = n - start;
  const std::size_t count = std::min(kChunks, (span + kChunk - 1) / kChunk);
  for (std::size_t k = 0; k < count; ++k) {
    // Evenly spaced, on even offsets (a UTF-16 code unit begins there); the last one ends with the input.
    std::size_t begin = count == 1 ? start : start + ((span - kChunk) / (count - 1) * k & ~std::size_t{1});
    if (span <= kChunks * kChunk) begin = start + k * kChunk;
    const std::size_t end = std::min(n, begin + kChunk);
    regions.push_back({begin, end, begin == 0, end == n});
  }
  return regions;
}

std::size_t bom_length(std::string_view bytes, Form form) {
  auto starts = [&](std::string_view mark) { return bytes.substr(0, mark.size()) == mark; };
  switch (form) {
    case Form::utf8:
      return starts("\xEF\xBB\xBF") ? 3 : 0;
    case Form::utf16le:
      return starts("\xFF\xFE") ? 2 : 0;
    case Form::utf16be:
      return starts("\xFE\xFF") ? 2 : 0;
    default:
      return 0;
  }
}

// A reading of the bytes in progress.
struct Reading {
  Reading(Form f, std::size_t p, std::size_t b) : form(f), page(p), bom(b) {}
  Form form;
  std::size_t page;
  std::size_t bom;  // bytes of byte-order mark skipped
  bool valid = true;
  Score score;
  std::uint64_t nuls = 0;
  std::int64_t cost = 0;
  int language = 0;
};

}  // namespace

Detector::Detector(std::span<const SingleBytePage> pages) {
  for (const SingleBytePage& page : pages) {
    Page p{page, {}};
    for (unsigned b = 0; b < 256; ++b)
      p.symbols[b] = model::symbol_of(b < 0x80 ? char32_t{b} : char32_t{page.upper_half[b - 0x80]});
    pages_.push_back(p);
  }
  differs_.resize(pages_.size() * pages_.size());
  for (std::size_t i = 0; i < pages_.size(); ++i)
    for (std::size_t j = 0; j < pages_.size(); ++j)
      for (unsigned k = 0; k < 128; ++k)
        if (pages_[i].page.upper_half[k] != pages_[j].page.upper_half[k])
          differs_[i * pages_.size() + j][k / 64] |= std::uint64_t{1} << (k % 64);
}

std::string_view Detector::name(const Candidate& candidate) const {
  switch (candidate.form) {
    case Form::ascii:
      return "ascii";
    case Form::utf8:
      return "utf-8";
    case Form::utf16le:
      return "utf-16le";
    case Form::utf16be:
      return "utf-16be";
    case Form::single_byte:
      break;
  }
  return pages_[candidate.page].page.name;
}

Detection Detector::detect(std::string_view bytes) const {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();

  std::vector<Reading> readings;
  for (Form form : {Form::utf8, Form::utf16le, Form::utf16be}) readings.emplace_back(form, 0, bom_length(bytes, form));
  for (std::size_t i = 0; i < pages_.size(); ++i) readings.emplace_back(Form::single_byte, i, 0);

  std::array<std::uint64_t, 2> seen{};  // the upper bytes met so far
  std::uint64_t byte_nuls = 0;
  // Readings of the same text: the same page characters for every upper byte met, or no upper byte at all.
  auto same_text = [&](const Reading& a, const Reading& b) {
    if (&a == &b) return true;
    const bool wide_a = a.form == Form::utf16le || a.form == Form::utf16be;
    const bool wide_b = b.form == Form::utf16le || b.form == Form::utf16be;
    if (wide_a || wide_b) return false;
    if (a.form != Form::single_byte || b.form != Form::single_byte) return (seen[0] | seen[1]) == 0;
    const auto& d = differs_[a.page * pages_.size() + b.page];
    return ((d[0] & seen[0]) | (d[1] & seen[1])) == 0;
  };
  auto settle = [&] {
    for (Reading& r : readings) {
      const Score::Best best = r.score.best();
      r.cost = best.cost;
      r.language = best.language;
    }
  };

  const std::vector<Region> regions = regions_of(p, n);
  for (const Region& region : regions) {
    for (std::size_t i = region.begin; i < region.end; ++i) {
      if (p[i] >= 0x80) seen[(p[i] - 0x80u) / 64] |= std::uint64_t{1} << ((p[i] - 0x80u) % 64);
      byte_nuls += p[i] == 0;
    }
    for (Reading& r : readings) {
      if (!r.valid) continue;
      r.score.restart();
      const std::size_t skip = region.starts_input ? r.bom : 0;
      switch (r.form) {
        case Form::utf8:
          r.valid = score_utf8(p, region, skip, r.score);
          break;
        case Form::utf16le:
        case Form::utf16be:
          r.valid = score_utf16(p, region, skip, r.form == Form::utf16be, r.score, r.nuls);
          break;
        default:
          score_single_byte(p, region, pages_[r.page].symbols, r.score);
      }
    }
    if (regions.size() == 1) break;
    // A large input is settled as soon as one reading is far ahead of every reading of other text.
    settle();
    const auto best = std::min_element(readings.begin(), readings.end(), [](const Reading& a, const Reading& b) {
      return a.valid && (!b.valid || a.cost < b.cost);
    });
    const bool decisive = std::all_of(readings.begin(), readings.end(), [&](const Reading& r) {
      return !r.valid || same_text(*best, r) || r.cost - best->cost >= kDecisive;
    });
    if (decisive) break;
  }
  settle();
  for (Reading& r : readings)
    if (r.form == Form::utf8 || r.form == Form::single_byte) r.nuls = byte_nuls;

  // Plain ASCII reads as UTF-8 does, when no byte is 0x80 or more.
  if ((seen[0] | seen[1]) == 0 && readings[0].valid && readings[0].bom == 0) {
    Reading ascii = readings[0];
    ascii.form = Form::ascii;
    readings.insert(readings.begin(), ascii);
  }
  std::erase_if(readings, [](const Reading& r) { return !r.valid; });

  // A byte-order mark whose form reads the rest decides; otherwise the cost does, and ties go in list order.
  std::stable_sort(readings.begin(), readings.end(), [](const Reading& a, const Reading& b) {
    if ((a.bom != 0) != (b.bom != 0)) return a.bom != 0;
    return a.cost < b.cost;
  });

  Detection detection{true, {}};
  if (readings.empty()) return detection;
  const Reading& best = readings[0];
  const std::uint64_t characters = best.score.characters();
  detection.text = best.bom != 0 || (best.nuls == 0 && best.score.controls() * 32 <= characters);

  // Confidence: each distinct text once, by exp(-cost / kTemperature); a byte-order mark takes all of it.
  std::vector<double> weight(readings.size(), 0.0);
  double total = 0;
  for (std::size_t i = 0; i < readings.size(); ++i) {
    const bool first_of_its_text = std::none_of(readings.begin(), readings.begin() + static_cast<std::ptrdiff_t>(i),
                                                [&](const Reading& r) { return same_text(r, readings[i]); });
    if (best.bom != 0)
      weight[i] = same_text(best, readings[i]) ? 1.0 : 0.0;
    else
      weight[i] = std::exp(-static_cast<double>(readings[i].cost - best.cost) / kTemperature);
    if (first_of_its_text) total += weight[i];
  }
  for (std::size_t i = 0; i < readings.size(); ++i) {
    const Reading& r = readings[i];
    detection.ranked.push_back({r.form, r.page, r.bom != 0, weight[i] / total,
                                static_cast<double>(r.cost) / model::kScale, static_cast<Language>(r.language)});
  }
  return detection;
}

TextCost text_cost(std::string_view utf8) {
  const auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
  Score score;
  for (std::size_t i = 0; i < utf8.size();) {
    char32_t c;
    const int length = utf8_sequence(p + i, utf8.size() - i, c);
    if (length <= 0) {
      score.add(model::kControl, U'\uFFFD');
      ++i;
    } else {
      score.add(model::symbol_of(c), c);
      i += static_cast<std::size_t>(length);
    }
  }
  const Score::Best best = score.best();
  return {static_cast<double>(best.cost) / model::kScale, static_cast<Language>(best.language),
          static_cast<std::size_t>(score.characters())};
}

std::string_view language_name(Language language) { return model::language_name(static_cast<int>(language)); }

}  // namespace detect
