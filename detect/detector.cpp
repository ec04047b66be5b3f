// SPDX-License-Identifier: MIT
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "detect/detect.h"
#include "detect/foreign.h"
#include "detect/model.h"
#include "detect/readings.h"
#include "detect/regions.h"

namespace detect {

namespace {

using model::Score;

// The foreign model's costs in the Cyrillic model's unit.
static_assert(foreign::kScale == model::kScale);
constexpr int kForeignLanguage0 = static_cast<int>(Language::english);
static_assert(foreign::kLanguages == static_cast<int>(Language::arabic) - kForeignLanguage0 + 1,
              "the foreign model's languages are those of detect::Language, in its order");
constexpr std::uint16_t kAllForeign = (1u << foreign::kLanguages) - 1;
constexpr unsigned kAllCyrillic = (1u << model::kLanguages) - 1;

// The letters that set each Cyrillic language apart, in the order of detect::Language: a page that lacks one of
// them, in either case, is not read as that language (KOI8-R holds no Ukrainian і, DOS 866 no Belarusian і, DOS 1125
// no Belarusian ў), so that its reading of a letter it does hold as another language's (866's ў for 1125's і) is
// not taken for that language's text.
constexpr std::array<std::u16string_view, model::kLanguages> kOwnLetters = {u"ёъыэ", u"іїє", u"іўёыэ"};

// The Cyrillic languages a page holds every letter of (all of them when it holds none's).
unsigned cyrillic_languages(const std::array<char16_t, 128>& upper_half) {
  auto holds = [&](char16_t c) { return std::find(upper_half.begin(), upper_half.end(), c) != upper_half.end(); };
  unsigned languages = 0;
  for (std::size_t l = 0; l < kOwnLetters.size(); ++l)
    if (std::all_of(kOwnLetters[l].begin(), kOwnLetters[l].end(), [&](char16_t c) {
          return holds(c) && holds(static_cast<char16_t>(c >= u'\u0450' ? c - 0x50 : c - 0x20));  // and its capital
        }))
      languages |= 1u << l;
  return languages != 0 ? languages : kAllCyrillic;
}

int language_of_form(int form) {
  const std::string_view name = foreign_data::kMultibyte[form].language;
  return static_cast<int>(name == "ja" ? Language::japanese : name == "ko" ? Language::korean : Language::chinese);
}

// A reading this far behind the best reading of other text is dropped; when every other is dropped, a large input
// is settled.
constexpr std::int64_t kHopeless = 48 * model::kScale;
// What a byte that goes on a UTF-8 sequence counts for the UTF-8 reading (see Reading::settle).
constexpr std::int64_t kContinuationBonus = 3 * model::kScale;
// What a byte of a UTF-8 character cut off at the input's edge costs the UTF-8 reading: a sample cut anywhere may
// have one at either end, and a text in a single-byte page that happens to be UTF-8 but for its last byte pays it.
constexpr std::int64_t kCutByte = 6 * model::kScale;
// What a reading as a language of another script may save on its ASCII text, a byte of 0x80 or more read (see
// foreign::Score::best).
constexpr std::int64_t kAsciiEvidence = 8 * model::kScale;
// The confidence is the readings' likelihoods over one another's, flattened by the power 1 / kTemperature where the
// model's costs would be surer than its answers are right. Measured on the evaluation part (bench/detect/accuracy.py
// --only calibration), the plain likelihoods already mean what they say: of the answers given with a confidence of
// c or more, at least c are right, for c from 0.5 to 0.999 and every size from 8 bytes.
constexpr double kTemperature = 1.0;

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

bool wide(Form form) { return form == Form::utf16le || form == Form::utf16be; }

// The least costs of the pages of other scripts are summed this many side by side; a byte's row of them
// (Detector::least_by_byte_) is padded to a multiple of it.
constexpr std::size_t kLeastLanes = 16;
std::size_t least_stride(std::size_t pages) { return (pages + kLeastLanes - 1) / kLeastLanes * kLeastLanes; }

// One way of reading the bytes, as far as it has got.
struct Reading {
  Reading(Form f, std::size_t p, std::size_t b, std::uint16_t languages)
      : form(f), page(p), bom(b), foreign(languages) {}
  Form form;
  std::size_t page;
  std::size_t bom;                // bytes of byte-order mark passed over
  bool valid = true;              // the form can read every byte read so far
  bool dropped = false;           // far behind: read no further
  std::size_t bytes = 0;          // bytes read
  Score score;                    // the Cyrillic languages (unless a page of another script)
  foreign::Score foreign;         // the languages of other scripts that can be read this way
  foreign::MultibyteScore multi;  // a multi-byte form
  bool cyrillic = true;           // scored by the Cyrillic model
  std::uint64_t nuls = 0;         // U+0000 read (UTF-16; the bytewise readings count NUL bytes for all of them)
  Utf8Edges edges;                // UTF-8: characters cut off at the input's edges
  // The Cyrillic languages it is scored as (bit l for language l): those whose letters its page holds.
  unsigned cyrillic_languages = kAllCyrillic;
  std::int64_t cost = 0;
  std::int64_t floor = 0;  // the least the cost can be: that of a reading passed over unread
  int language = 0;
  bool current = false;  // settled since the last region was read

  std::uint64_t characters() const {
    return form == Form::multibyte ? multi.characters : cyrillic ? score.characters() : foreign.characters();
  }
  std::uint64_t controls() const {
    return form == Form::multibyte ? multi.controls : cyrillic ? score.controls() : foreign.controls();
  }
  void restart() {
    score.restart();
    foreign.restart();
  }

  // ascii_steps: what the steps from ASCII to ASCII cost the Cyrillic model, which the models of other scripts take
  // for theirs, so that text in ASCII (the same in every reading) does not decide between them.
  void settle(std::int64_t ascii_steps, std::int64_t ascii_cap) {
    current = true;
    if (form == Form::multibyte) {
      const auto& m = foreign_data::kMultibyte[page];
      // A multi-byte form prices every ASCII byte alike, dearer than the Cyrillic model prices plain text: where it
      // would pay more for the ASCII than the Cyrillic readings do, it pays what they pay (a file of code or English
      // with a few Japanese words is not for its ASCII taken for Cyrillic garble); where less, it saves up to the cap.
      const std::int64_t saved = ascii_steps - static_cast<std::int64_t>(multi.ascii) * m.ascii;
      cost = multi.cost + (saved > ascii_cap ? saved - ascii_cap : std::min<std::int64_t>(saved, 0)) +
             kCutByte * static_cast<std::int64_t>(multi.cut) + m.prior;
      language = language_of_form(static_cast<int>(page));
      return;
    }
    cost = INT64_MAX;
    if (bytes == 0 && floor != 0) {
      cost = floor;
      return;
    }
    if (cyrillic) {
      const Score::Best best = score.best(cyrillic_languages);
      cost = best.cost;
      language = best.language;
    }
    if (foreign.languages() != 0) {
      // UTF-16's bytes are not its characters: its own steps count.
      const foreign::Score::Best best =
          wide(form) ? foreign.best(foreign.cyrillic_ascii_steps(), kAsciiEvidence * foreign.above_ascii())
                     : foreign.best(ascii_steps, ascii_cap);
      if (best.cost < cost) {
        cost = best.cost;
        language = kForeignLanguage0 + best.language;
      }
    }
    // Text in a single-byte page seldom happens to be UTF-8: each byte that goes on a UTF-8 sequence is evidence.
    if (form != Form::utf8) return;
    const auto continuations = static_cast<std::int64_t>(bytes - bom - edges.cut - characters());
    cost += kCutByte * static_cast<std::int64_t>(edges.cut) - kContinuationBonus * continuations;
  }
};

// What a call works in, kept for the next call on the same thread, so that a call allocates nothing but its answer
// once the first has made room. A call made while another is at work on the thread (mixed() judging the stretches of
// a file) takes scratch of its own.
// A reading's place in the ranking: what decides it.
struct Rank {
  bool no_bom;
  std::int64_t cost;
  const Reading* reading;
  bool before(const Rank& other) const { return no_bom != other.no_bom ? !no_bom : cost < other.cost; }
};

struct Scratch {
  std::vector<Reading> readings;
  std::vector<Rank> ranks;
  std::vector<Region> regions;
  std::vector<std::uint32_t> least_bytes;
  std::vector<const Reading*> order;
  std::vector<double> weight;
  std::vector<std::uint64_t> key;
  std::vector<std::uint8_t> none;
  bool busy = false;
};

}  // namespace

double implausible_cost(std::size_t bytes) {
  return 4.0 + 3.2 / std::log2(static_cast<double>(std::max<std::size_t>(bytes, 4)));
}

Detector::Detector(std::span<const SingleBytePage> pages) {
  for (const SingleBytePage& page : pages) {
    Page p{page, {}, {}, true, kAllCyrillic, 0, {}, {}, 0};
    for (unsigned b = 0; b < 256; ++b) {
      const char32_t c = b < 0x80 ? char32_t{b} : char32_t{page.upper_half[b - 0x80]};
      p.symbols[b] = model::symbol_of(c);
      p.character_costs[b] = model::character_cost(c);
    }
    // A page of another script is read by the languages whose letters it holds.
    p.cyrillic = std::count_if(page.upper_half.begin(), page.upper_half.end(),
                               [](char16_t c) { return c >= 0x410 && c < 0x450; }) >= 32;
    if (p.cyrillic) p.cyrillic_languages = cyrillic_languages(page.upper_half);
    if (!p.cyrillic) {
      p.least.fill(UINT8_MAX);
      p.least_prior = UINT32_MAX;
      for (int l = 0; l < foreign::kLanguages; ++l) {
        if (!foreign::fits(l, page.upper_half)) continue;
        p.languages |= static_cast<std::uint16_t>(1u << l);
        const auto& language = foreign_data::kLanguages[l];
        p.least_prior = std::min(p.least_prior, language.prior);
        for (unsigned b = 0; b < 256; ++b) {
          const std::uint8_t s = foreign::symbol_of(l, b < 0x80 ? char32_t{b} : char32_t{page.upper_half[b - 0x80]});
          p.foreign_symbols[static_cast<std::size_t>(l)][b] = s;
          for (unsigned a = 0; a < language.symbols; ++a)
            p.least[b] = std::min(p.least[b], language.cost[a][s & foreign::kSymbolMask]);
        }
      }
    }
    pages_.push_back(p);
  }
  differs_.resize(pages_.size() * pages_.size());
  for (std::size_t i = 0; i < pages_.size(); ++i)
    for (std::size_t j = 0; j < pages_.size(); ++j)
      for (unsigned k = 0; k < 128; ++k)
        if (pages_[i].page.upper_half[k] != pages_[j].page.upper_half[k])
          differs_[i * pages_.size() + j][k / 64] |= std::uint64_t{1} << (k % 64);
  for (std::size_t i = 0; i < pages_.size(); ++i)
    for (std::size_t j = i + 1; j < pages_.size(); ++j)
      if (pages_[i].cyrillic && pages_[j].cyrillic && (pages_[j].cyrillic_languages & ~pages_[i].cyrillic_languages))
        wider_after_.emplace_back(i, j);
  for (std::size_t i = 0; i < pages_.size(); ++i)
    if (!pages_[i].cyrillic) other_pages_.push_back(i);
  const std::size_t stride = least_stride(other_pages_.size());
  least_by_byte_.resize(256 * stride);
  for (std::size_t b = 0; b < 256; ++b)
    for (std::size_t k = 0; k < other_pages_.size(); ++k)
      least_by_byte_[b * stride + k] = pages_[other_pages_[k]].least[b];
  foreign_differs_.resize(foreign::kLanguages * pages_.size() * pages_.size());
  foreign_before_.resize(foreign::kLanguages * pages_.size());
  for (std::size_t l = 0; l < static_cast<std::size_t>(foreign::kLanguages); ++l)
    for (std::size_t i = 0; i < pages_.size(); ++i)
      for (std::size_t j = 0; j < i; ++j) {
        if (!((pages_[i].languages & pages_[j].languages) >> l & 1)) continue;
        foreign_before_[l * pages_.size() + i].push_back(j);
        for (unsigned k = 0; k < 128; ++k)
          if (pages_[i].foreign_symbols[l][0x80 + k] != pages_[j].foreign_symbols[l][0x80 + k])
            foreign_differs_[(l * pages_.size() + i) * pages_.size() + j][k / 64] |= std::uint64_t{1} << (k % 64);
      }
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
    case Form::multibyte:
      return foreign_data::kMultibyte[candidate.page].form;
    case Form::single_byte:
      break;
  }
  return pages_[candidate.page].page.name;
}

Detection Detector::detect(std::string_view bytes) const {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();

  thread_local Scratch kept;
  Scratch fresh;
  Scratch& scratch = kept.busy ? fresh : kept;
  scratch.busy = true;
  struct Release {
    Scratch& scratch;
    ~Release() { scratch.busy = false; }
  } release{scratch};

  std::vector<Reading>& readings = scratch.readings;
  readings.clear();
  readings.reserve(3 + pages_.size() + foreign::kForms);
  for (Form form : {Form::utf8, Form::utf16le, Form::utf16be})
    readings.emplace_back(form, 0, bom_length(bytes, form), kAllForeign);
  constexpr std::size_t kPagesFrom = 3;  // the pages' readings follow the three of Unicode, in the pages' order
  for (std::size_t i = 0; i < pages_.size(); ++i) {
    readings.emplace_back(Form::single_byte, i, 0, pages_[i].languages);
    readings.back().cyrillic = pages_[i].cyrillic;
    readings.back().cyrillic_languages = pages_[i].cyrillic_languages;
  }
  for (int k = 0; k < foreign::kForms; ++k) {
    readings.emplace_back(Form::multibyte, static_cast<std::size_t>(k), 0, 0);
    readings.back().cyrillic = false;
  }

  std::array<std::uint64_t, 2> seen{};  // the upper bytes met so far
  std::uint64_t byte_nuls = 0;
  std::int64_t ascii_steps = 0;  // the Cyrillic model's cost of the steps from an ASCII byte to another
  std::int64_t high_bytes = 0;   // bytes of 0x80 and more read
  unsigned char prev_byte = ' ';
  std::uint8_t case_state = 0;  // the Cyrillic model's case machine over the bytes, what is not ASCII a blank
  // Readings of the same text: nothing read by either; or bytewise, with the same page characters for every upper
  // byte met, or no upper byte at all.
  auto same_text = [&](const Reading& a, const Reading& b) {
    if (&a == &b || (a.characters() == 0 && b.characters() == 0)) return true;
    if (wide(a.form) || wide(b.form)) return false;
    if (a.form == Form::multibyte || b.form == Form::multibyte) return (seen[0] | seen[1]) == 0;
    if (a.form != Form::single_byte || b.form != Form::single_byte) return (seen[0] | seen[1]) == 0;
    const auto& d = differs_[a.page * pages_.size() + b.page];
    return ((d[0] & seen[0]) | (d[1] & seen[1])) == 0;
  };
  auto live = [](const Reading& r) { return r.valid && !r.dropped; };

  regions_of(p, n, scratch.regions);
  const std::vector<Region>& regions = scratch.regions;
  bool costs_current = false;  // every reading settled since the last region was read
  for (std::size_t read = 0; read < regions.size(); ++read) {
    const Region& region = regions[read];
    if (!region.continues) prev_byte = ' ', case_state = 0;
    for (Reading& r : readings) r.current = false;
    for (std::size_t i = region.begin; i < region.end; ++i) {
      if (p[i] >= 0x80) seen[(p[i] - 0x80u) / 64] |= std::uint64_t{1} << ((p[i] - 0x80u) % 64);
      high_bytes += p[i] >= 0x80;
      byte_nuls += p[i] == 0;
      if (p[i] < 0x80 && prev_byte < 0x80) ascii_steps += model::ascii_step(prev_byte, p[i]);
      // ... and what the case of ASCII letters costs it (ASCII in capitals after a word in lower case)
      const std::uint8_t step =
          model::cases::kSymbolSteps[case_state][p[i] < 0x80 ? model::symbol_of(p[i]) : model::kSpace];
      case_state = step & 0x1F;
      if (p[i] < 0x80)
        ascii_steps += (step & model::cases::kFlip ? model_data::kCaseFlip : 0) +
                       (step & model::cases::kBreak ? model_data::kCapsBreak : 0) +
                       (step & model::cases::kCapital ? model_data::kWordCapital : 0);
      prev_byte = p[i];
    }
    auto read_one = [&](Reading& r) {
      if (!live(r)) return;
      if (!region.continues) r.restart();
      const std::size_t skip = region.begin == 0 ? r.bom : 0;
      if (r.form == Form::utf8) {
        r.valid = read_utf8(p, region, skip, region.begin == 0, region.end == n, r.score, r.edges, &r.foreign);
      } else if (wide(r.form)) {
        r.valid = read_utf16(p, region, skip, r.form == Form::utf16be, r.score, r.nuls, &r.foreign);
      } else if (r.form == Form::multibyte) {
        r.valid = foreign::read_multibyte(static_cast<int>(r.page), p, region.begin, region.end,
                                          region.exact_start || region.begin == 0, !region.exact_end || region.end == n,
                                          r.multi);
      } else if (r.cyrillic) {
        // A page that has read every byte met so far as an earlier one has (KOI8-R and KOI8-U on most text) has its
        // score.
        const Reading* same = nullptr;
        for (std::size_t j = 0; j < r.page && same == nullptr; ++j) {
          const Reading& q = readings[kPagesFrom + j];
          const auto& d = differs_[j * pages_.size() + r.page];
          if (q.cyrillic && live(q) && ((d[0] & seen[0]) | (d[1] & seen[1])) == 0) same = &q;
        }
        if (same != nullptr)
          r.score = same->score;
        else
          read_single_byte(p, region, pages_[r.page].symbols, pages_[r.page].character_costs, r.score);
      } else {
        // A language another page has read the same way so far is taken from it: Western pages read most letters
        // alike.
        foreign::Score::Same same{};
        for (int l = 0; l < foreign::kLanguages; ++l) {
          if (!(r.foreign.languages() >> l & 1)) continue;
          const std::size_t at = static_cast<std::size_t>(l) * pages_.size() + r.page;
          for (std::size_t j : foreign_before_[at]) {
            const Reading& q = readings[kPagesFrom + j];
            const auto& d = foreign_differs_[at * pages_.size() + j];
            if (!live(q) || ((d[0] & seen[0]) | (d[1] & seen[1])) != 0) continue;
            same[static_cast<std::size_t>(l)] = &q.foreign;
            break;
          }
        }
        r.foreign.add_bytes(p + region.begin, region.end - region.begin, pages_[r.page].foreign_symbols, same);
      }
      r.bytes += region.end - region.begin;
    };
    // An input read in one piece reads the pages of other scripts last: one whose least possible cost is already
    // hopelessly behind another reading of other text is passed over (Cyrillic text in a Western page is a run of
    // rare accented letters), which is most of the time a short call takes.
    auto other_script = [](const Reading& r) { return r.form == Form::single_byte && !r.cyrillic; };
    const bool one_piece = regions.size() == 1;
    for (Reading& r : readings)
      if (!one_piece || !other_script(r)) read_one(r);
    if (one_piece) {
      // The yardstick: the likeliest reading that nothing read later can take back (not a multi-byte form, which
      // may lack a common character, nor UTF-8 with a character cut at an edge).
      const Reading* yardstick = nullptr;
      for (Reading& r : readings) {
        if (!live(r) || other_script(r) || r.form == Form::multibyte || r.edges.cut != 0) continue;
        r.settle(ascii_steps, kAsciiEvidence * high_bytes);
        if (yardstick == nullptr || r.cost < yardstick->cost) yardstick = &r;
      }
      // What each page of other scripts' bytes cost at the least, in a pass over the bytes for each kLeastLanes of
      // them.
      std::vector<std::uint32_t>& least_bytes = scratch.least_bytes;
      if (yardstick != nullptr) {
        const std::size_t stride = least_stride(other_pages_.size());
        least_bytes.resize(stride);
        for (std::size_t lane0 = 0; lane0 < stride; lane0 += kLeastLanes) {
          std::array<std::uint32_t, kLeastLanes> sum{};
          for (std::size_t i = region.begin; i < region.end; ++i) {
            const std::uint8_t* row = least_by_byte_.data() + p[i] * stride + lane0;
            for (std::size_t k = 0; k < kLeastLanes; ++k) sum[k] += row[k];
          }
          std::copy(sum.begin(), sum.end(), least_bytes.begin() + static_cast<std::ptrdiff_t>(lane0));
        }
      }
      for (std::size_t k = 0, next = 0; k < readings.size(); ++k) {
        Reading& r = readings[k];
        if (!other_script(r)) continue;
        const std::size_t slot = next++;  // the pages of other scripts come in the order of other_pages_
        if (yardstick != nullptr && !same_text(*yardstick, r)) {
          const Page& page = pages_[r.page];
          const std::int64_t least = std::int64_t{page.least_prior} + least_bytes[slot];
          if (least - yardstick->cost >= kHopeless) {
            r.dropped = true;
            r.floor = std::max(least, yardstick->cost + kHopeless);
            continue;
          }
        }
        read_one(r);
      }
    }
    // Readings far behind the best are dropped, once a large input's beginning and end are read; when no reading
    // of other text is left, a large input is settled.
    costs_current = false;
    if (read == 0 && n > kWholeInput) continue;
    for (Reading& r : readings)
      if (!r.current) r.settle(ascii_steps, kAsciiEvidence * high_bytes);
    costs_current = true;
    const auto best = std::min_element(readings.begin(), readings.end(), [&](const Reading& a, const Reading& b) {
      return live(a) && (!live(b) || a.cost < b.cost);
    });
    if (!live(*best)) break;
    bool settled = true;
    for (Reading& r : readings) {
      if (!live(r) || same_text(*best, r)) continue;
      r.dropped = r.cost - best->cost >= kHopeless;
      settled = settled && r.dropped;
    }
    if (settled && n > kWholeInput) break;
  }

  std::size_t most = 0;
  std::int64_t best_kept = INT64_MAX;
  for (Reading& r : readings) {
    // A cut character at the input's edge is a sample's edge only in text that has whole ones.
    if ((r.edges.cut != 0 && r.edges.wide == 0) || (r.multi.cut != 0 && r.multi.wide == 0)) r.valid = false;
    // A multi-byte form is an answer only for text that has one of its characters of two bytes or more.
    // and not for text none of whose characters is a common one (a stray pair of bytes in Latin or Cyrillic text).
    if (r.form == Form::multibyte && (r.multi.wide == 0 || r.multi.common == 0)) r.valid = false;
    if (!costs_current) r.settle(ascii_steps, kAsciiEvidence * high_bytes);
    most = std::max(most, r.bytes);
    if (!wide(r.form)) r.nuls = byte_nuls;
    if (live(r)) best_kept = std::min(best_kept, r.cost);
  }
  // A dropped reading's cost, for ranking: as if it had gone on as it began, and at least as far behind the best as
  // when it was dropped.
  for (Reading& r : readings) {
    if (!r.dropped || r.bytes == 0) continue;
    r.cost = static_cast<std::int64_t>(static_cast<double>(r.cost) * static_cast<double>(most) /
                                       static_cast<double>(r.bytes));
    if (best_kept != INT64_MAX) r.cost = std::max(r.cost, best_kept + kHopeless);
  }

  // A page that reads the same text as a later one, which may read it as a language the earlier does not hold the
  // letters of (KOI8-R and KOI8-RU before a Belarusian і or ў), reads it as well: the text is the same, and ties go
  // to the more common page.
  for (const auto& [i, j] : wider_after_) {
    Reading& r = readings[kPagesFrom + i];
    const Reading& q = readings[kPagesFrom + j];
    if (r.valid && q.valid && q.cost < r.cost && same_text(r, q)) r.cost = q.cost, r.language = q.language;
  }

  // Plain ASCII reads as UTF-8 does, when no byte is 0x80 or more.
  // The readings are ranked through pointers: a reading is large to move.
  std::vector<const Reading*>& order = scratch.order;
  order.clear();
  order.reserve(readings.size() + 1);
  std::optional<Reading> ascii;
  if ((seen[0] | seen[1]) == 0 && readings[0].valid && readings[0].bom == 0) {
    ascii = readings[0];
    ascii->form = Form::ascii;
    order.push_back(&*ascii);
  }
  for (const Reading& r : readings)
    if (r.valid) order.push_back(&r);

  // A byte-order mark whose form reads the rest decides; otherwise the cost does, and ties go in list order. A few
  // dozen readings: a stable insertion sort of what decides, side by side, with no buffer to allocate.
  std::vector<Rank>& ranks = scratch.ranks;
  ranks.clear();
  for (const Reading* r : order) ranks.push_back({r->bom == 0, r->cost, r});
  for (std::size_t i = 1; i < ranks.size(); ++i) {
    const Rank r = ranks[i];
    std::size_t j = i;
    for (; j > 0 && r.before(ranks[j - 1]); --j) ranks[j] = ranks[j - 1];
    ranks[j] = r;
  }
  for (std::size_t i = 0; i < ranks.size(); ++i) order[i] = ranks[i].reading;

  Detection detection{false, false, {}, std::nullopt};
  if (order.empty()) return detection;
  const Reading& best = *order[0];
  // Text may hold a stray control or two (a Ctrl-Z at the end of a DOS file); binary data holds NUL bytes or many.
  detection.text = best.bom != 0 || (best.nuls == 0 && best.controls() <= 1 + best.characters() / 32);
  // Judged on what was read: all of a small input, the samples of a large one.
  const std::size_t read_bytes = best.bytes;
  // Valid UTF-8 with characters of two bytes or more is UTF-8 by its shape, however odd its characters (mojibake
  // saved as UTF-8 is still UTF-8, and repair's to undo).
  const bool utf8_shaped = best.form == Form::utf8 && best.edges.wide >= 2;
  detection.unknown =
      best.bom == 0 && !utf8_shaped && read_bytes >= 8 && (seen[0] | seen[1]) != 0 &&
      static_cast<double>(best.cost) / model::kScale > implausible_cost(read_bytes) * static_cast<double>(read_bytes);

  // Confidence: the likelihood exp(-cost) of each reading, over that of each distinct text once; a byte-order mark
  // takes all of it.
  std::vector<double>& weight = scratch.weight;
  weight.assign(order.size(), 0.0);
  // Readings of the same text share a key (the key of a page's reading is made of the characters it reads for the
  // upper bytes met), or both read no characters at all: only such pairs need a closer look.
  std::vector<std::uint64_t>& key = scratch.key;
  key.assign(order.size(), 0);
  std::vector<std::uint8_t>& none = scratch.none;
  none.assign(order.size(), 0);
  const bool any_upper = (seen[0] | seen[1]) != 0;
  std::array<std::size_t, 4> upper_bytes{};
  std::size_t upper_count = 0;
  for (std::size_t half = 0; half < 2; ++half)
    for (std::uint64_t bits = seen[half]; bits != 0 && upper_count < upper_bytes.size(); bits &= bits - 1)
      upper_bytes[upper_count++] = half * 64 + static_cast<std::size_t>(std::countr_zero(bits));
  const std::span<const std::size_t> upper_met(upper_bytes.data(), upper_count);
  for (std::size_t i = 0; i < order.size(); ++i) {
    const Reading& r = *order[i];
    none[i] = r.characters() == 0 ? 1 : 0;
    const std::uint64_t own = std::uint64_t{1} << 63 | i;  // the same text as no other reading
    if (wide(r.form)) {
      key[i] = own;
    } else if (!any_upper) {
      key[i] = 0;
    } else if (r.form != Form::single_byte) {
      key[i] = own;
    } else {
      // The characters of the first few upper bytes met tell most pages apart.
      std::uint64_t h = 0;
      for (std::size_t k = 0; k < 4 && k < upper_met.size(); ++k)
        h = h << 16 | pages_[r.page].page.upper_half[upper_met[k]];
      key[i] = h >> 1;
    }
  }
  double total = 0;
  for (std::size_t i = 0; i < order.size(); ++i) {
    // Readings of the same text are one answer: each has the chance of the likeliest of them, which comes first. A
    // reading with a key of its own that reads characters is the same text as no other.
    std::size_t first = key[i] >> 63 != 0 && !none[i] ? i : 0;
    for (;; ++first) {
      if (none[i])
        while (first < i && key[first] != key[i] && !none[first]) ++first;
      else
        while (first < i && key[first] != key[i]) ++first;
      if (first >= i || same_text(*order[first], *order[i])) break;
    }
    if (first != i) {
      weight[i] = weight[first];
      continue;
    }
    if (best.bom != 0)
      weight[i] = same_text(best, *order[i]) ? 1.0 : 0.0;
    else
      weight[i] = std::exp(-static_cast<double>(order[i]->cost - best.cost) / (model::kScale * kTemperature));
    total += weight[i];
  }
  detection.ranked.reserve(order.size());
  for (std::size_t i = 0; i < order.size(); ++i) {
    const Reading& r = *order[i];
    detection.ranked.push_back({r.form, r.page, r.bom != 0, weight[i] / total,
                                static_cast<double>(r.cost) / model::kScale, static_cast<Language>(r.language)});
  }
  // Lines of two kinds: some strict UTF-8 and some not, so the UTF-8 reading failed.
  // The whole input's likeliest reading may take one stretch for binary data; each stretch is judged on its own.
  if (best.bom == 0 && byte_nuls == 0 && n <= kWholeInput && !readings[0].valid &&
      high_bytes >= 2 * static_cast<std::int64_t>(kMixedBytes)) {
    detection.mixed = mixed(bytes);
    if (detection.mixed) detection.text = true;
  }
  return detection;
}

std::optional<Mixed> Detector::mixed(std::string_view bytes) const {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  // Each line with bytes of 0x80 or more: strict UTF-8 or not. The kind may change once, at `cut`.
  std::size_t cut = 0, line = 1, cut_line = 0, changes = 0;
  std::size_t high[2] = {0, 0};  // bytes of 0x80 or more before the cut and after it
  int kind = -1;                 // of the lines so far: 1 UTF-8, 0 not, -1 none yet
  for (std::size_t begin = 0; begin < n; ++line) {
    const void* nl = std::memchr(p + begin, '\n', n - begin);
    const std::size_t end = nl ? static_cast<std::size_t>(static_cast<const unsigned char*>(nl) - p) + 1 : n;
    std::size_t above = 0;
    bool utf8 = true;
    for (std::size_t i = begin; i < end;) {
      if (p[i] < 0x80) {
        ++i;
        continue;
      }
      char32_t c;
      const int length = utf8_sequence(p + i, end - i, c);
      if (length <= 0) {  // the rest of the line is only counted, as far as it matters
        utf8 = false;
        for (; i < end && above < kMixedBytes; ++i) above += p[i] >= 0x80;
        break;
      }
      above += static_cast<std::size_t>(length);
      i += static_cast<std::size_t>(length);
    }
    if (above != 0) {
      const int this_kind = utf8 ? 1 : 0;
      if (kind >= 0 && this_kind != kind) {
        if (++changes > 1) return std::nullopt;
        cut = begin;
        cut_line = line;
      }
      kind = this_kind;
      high[changes] += above;
    }
    begin = end;
  }
  if (changes != 1 || high[0] < kMixedBytes || high[1] < kMixedBytes) return std::nullopt;
  const Detection a = detect(bytes.substr(0, cut)), b = detect(bytes.substr(cut));
  if (!a.text || !b.text || a.ranked.empty() || b.ranked.empty() || name(a.ranked[0]) == name(b.ranked[0]))
    return std::nullopt;
  return Mixed{a.ranked[0], b.ranked[0], cut_line};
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

std::string_view language_name(Language language) {
  const int l = static_cast<int>(language);
  if (l < kForeignLanguage0) return model::language_name(l);
  if (l < kForeignLanguage0 + foreign::kLanguages) return foreign_data::kLanguages[l - kForeignLanguage0].name;
  return language == Language::japanese ? "ja" : language == Language::korean ? "ko" : "zh";
}

}  // namespace detect
