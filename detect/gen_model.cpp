// SPDX-License-Identifier: MIT
// Build-time generator: reads the language model (data/detect/model.txt, made by scripts/gen_detect_model.py) and
// writes it as C++ constants into <out_dir>/model_data.h:
//   kCost               the cost of each symbol after each symbol, one table per language
//   kBlockOf, kBlocks   the packed symbol of every code point below U+10000, 256 at a time; above, all is 'other'
//   kCharacterBlockOf, kCharacterBlocks   the same for what each character costs on top of its symbol
// A packed symbol is the symbol's number with kUpper or kLower added for a letter of that case.
// Usage: gen_model model.txt out_dir

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "detect/model_line.h"

namespace {

constexpr unsigned kUpper = 0x40, kLower = 0x80, kMaxSymbols = 64;

[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "gen_model: %s\n", what.c_str());
  std::exit(1);
}

struct Range {
  unsigned long first, last;
  unsigned packed;
};

struct Language {
  std::string name;
  long prior = -1;
  std::vector<std::vector<unsigned>> cost;
};

// "0041-005A" or "0430" as a range of code points.
Range parse_range(const std::string& field, unsigned packed, int line_no) {
  char* end = nullptr;
  Range r{std::strtoul(field.c_str(), &end, 16), 0, packed};
  r.last = r.first;
  if (*end == '-') r.last = std::strtoul(end + 1, &end, 16);
  if (*end != '\0' || r.last < r.first || r.last > 0x10FFFF)
    die("line " + std::to_string(line_no) + ": not a code point or range: " + field);
  return r;
}

std::vector<unsigned> parse_row(const std::string& hex, std::size_t symbols, int line_no) {
  if (hex.size() != 2 * symbols) die("line " + std::to_string(line_no) + ": a row needs one cost per symbol");
  std::vector<unsigned> row;
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    char* end = nullptr;
    const std::string cell = hex.substr(i, 2);
    row.push_back(static_cast<unsigned>(std::strtoul(cell.c_str(), &end, 16)));
    if (*end != '\0') die("line " + std::to_string(line_no) + ": not a hex cost: " + cell);
  }
  return row;
}

// Values of every code point below U+10000 in blocks of 256, each distinct block once; a block all `fill` is block 0.
struct Blocks {
  std::vector<std::vector<unsigned>> blocks;
  std::vector<std::size_t> block_of;
};
Blocks blocks_of(const std::vector<unsigned>& values, unsigned fill) {
  Blocks b{{std::vector<unsigned>(256, fill)}, std::vector<std::size_t>(256)};
  for (std::size_t high = 0; high < 256; ++high) {
    const std::vector<unsigned> block(values.begin() + static_cast<long>(high * 256),
                                      values.begin() + static_cast<long>(high * 256 + 256));
    const auto it = std::find(b.blocks.begin(), b.blocks.end(), block);
    b.block_of[high] = static_cast<std::size_t>(it - b.blocks.begin());
    if (it == b.blocks.end()) b.blocks.push_back(block);
  }
  return b;
}

void write_blocks(std::ostream& out, const Blocks& b, const std::string& block_of, const std::string& blocks) {
  out << "inline constexpr std::array<std::uint8_t, 256> " << block_of << " = {\n";
  for (std::size_t high = 0; high < 256; ++high)
    out << (high % 32 == 0 ? "    " : "") << b.block_of[high] << "," << (high % 32 == 31 ? "\n" : "");
  out << "};\ninline constexpr std::uint8_t " << blocks << "[" << b.blocks.size() << "][256] = {\n";
  for (const auto& block : b.blocks) {
    out << "  {\n";
    for (std::size_t low = 0; low < 256; ++low)
      out << (low % 32 == 0 ? "    " : "") << block[low] << "," << (low % 32 == 31 ? "\n" : "");
    out << "  },\n";
  }
  out << "};\n";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) die("usage: gen_model MODEL_FILE OUT_DIR");
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) die(std::string("cannot read ") + argv[1]);

  std::vector<std::string> symbols;
  std::vector<Range> ranges;
  std::vector<Range> character_costs;  // .packed holds the cost
  std::vector<Language> languages;
  long scale = 0, case_flip = -1, caps_break = -1, word_capital = -1, box_repeat = -1;
  bool versioned = false;
  detect::ModelLine line;
  while (detect::read_model_line(in, line)) {
    const std::string& tag = line.tag;
    std::istringstream& fields = line.fields;
    const int line_no = line.number;
    if (tag == "kestrelon-detect-model") {
      int version = 0;
      if (!(fields >> version) || version != 1) die("line " + std::to_string(line_no) + ": unknown model version");
      versioned = true;
    } else if (tag == "scale") {
      fields >> scale;
    } else if (tag == "case-flip") {
      fields >> case_flip;
    } else if (tag == "caps-break") {
      fields >> caps_break;
    } else if (tag == "word-capital") {
      fields >> word_capital;
    } else if (tag == "box-repeat") {
      fields >> box_repeat;
    } else if (tag == "character") {
      long cost = -1;
      std::string field;
      fields >> cost;
      if (cost <= 0 || cost > 255) die("line " + std::to_string(line_no) + ": a character cost is 1 to 255");
      while (fields >> field) character_costs.push_back(parse_range(field, static_cast<unsigned>(cost), line_no));
    } else if (tag == "symbol") {
      std::string name, field;
      fields >> name;
      const unsigned number = static_cast<unsigned>(symbols.size());
      symbols.push_back(name);
      unsigned letter_case = kLower;  // until "upper"; caseless when the symbol has no upper-case forms
      while (fields >> field) {
        if (field == "upper") {
          letter_case = kUpper;
        } else {
          ranges.push_back(parse_range(field, number, line_no));
          ranges.back().packed |= letter_case;
        }
      }
    } else if (tag == "language") {
      languages.push_back({});
      long characters = 0;
      fields >> languages.back().name >> characters >> languages.back().prior;
      if (languages.back().prior < 0) die("line " + std::to_string(line_no) + ": a language needs its prior");
    } else if (!languages.empty()) {
      languages.back().cost.push_back(parse_row(tag, symbols.size(), line_no));
    } else {
      die("line " + std::to_string(line_no) + ": unknown tag " + tag);
    }
  }
  if (!versioned || scale <= 0 || case_flip < 0 || caps_break < 0 || word_capital < 0 || box_repeat < 0)
    die("the model lacks its version, scale, case-flip, caps-break, word-capital or box-repeat line");
  if (symbols.empty() || symbols.size() > kMaxSymbols) die("the model needs 1 to 64 symbols");
  if (languages.empty()) die("the model has no language");
  for (const Language& l : languages)
    if (l.cost.size() != symbols.size()) die("language " + l.name + " needs one row per symbol");

  // A letter of both cases is packed with its case; a member of a symbol without upper-case forms is caseless.
  std::vector<bool> has_upper(symbols.size());
  for (const Range& r : ranges)
    if (r.packed & kUpper) has_upper[r.packed & (kMaxSymbols - 1)] = true;
  for (Range& r : ranges)
    if (!has_upper[r.packed & (kMaxSymbols - 1)]) r.packed &= ~kLower;

  auto symbol_named = [&](const std::string& name) {
    const auto it = std::find(symbols.begin(), symbols.end(), name);
    if (it == symbols.end()) die("the model has no symbol " + name);
    return static_cast<unsigned>(it - symbols.begin());
  };
  const unsigned other = symbol_named("other");

  // Every code point below U+10000 in blocks of 256; a block that is all 'other' is block 0.
  std::vector<unsigned> packed(0x10000, other);
  for (const Range& r : ranges) {
    if (r.last >= packed.size()) die("a code point above U+FFFF in a symbol");
    for (unsigned long c = r.first; c <= r.last; ++c) {
      if (packed[c] != other) die("code point " + std::to_string(c) + " is in two symbols");
      packed[c] = r.packed;
    }
  }
  std::vector<unsigned> cost_of(0x10000, 0);
  for (const Range& r : character_costs) {
    if (r.last >= cost_of.size()) die("a code point above U+FFFF has a cost");
    for (unsigned long c = r.first; c <= r.last; ++c) {
      if (cost_of[c] != 0) die("code point " + std::to_string(c) + " has two costs");
      cost_of[c] = r.packed;
    }
  }
  const Blocks symbol_blocks = blocks_of(packed, other), cost_blocks = blocks_of(cost_of, 0);

  std::ofstream out(std::string(argv[2]) + "/model_data.h", std::ios::binary);
  out << "#pragma once\n// Generated from " << argv[1] << " by gen_model. Do not edit.\n\n"
      << "#include <array>\n#include <cstdint>\n#include <string_view>\n\n"
      << "namespace detect::model_data {\n\n"
      << "inline constexpr int kScale = " << scale << ";\n"
      << "inline constexpr int kSymbols = " << symbols.size() << ";\n"
      << "inline constexpr int kLanguages = " << languages.size() << ";\n"
      << "inline constexpr std::uint8_t kUpper = " << kUpper << ", kLower = " << kLower << ";\n"
      << "inline constexpr std::uint32_t kCaseFlip = " << case_flip << ";\n"
      << "inline constexpr std::uint32_t kCapsBreak = " << caps_break << ";\n"
      << "inline constexpr std::uint32_t kWordCapital = " << word_capital << ";\n"
      << "inline constexpr std::uint32_t kBoxRepeat = " << box_repeat << ";\n";
  for (const char* name : {"space", "stop", "apostrophe", "control", "box", "other"}) {
    std::string constant = name;
    constant[0] = static_cast<char>(constant[0] - 'a' + 'A');
    out << "inline constexpr std::uint8_t k" << constant << " = " << symbol_named(name) << ";\n";
  }
  out << "inline constexpr std::array<std::string_view, kLanguages> kLanguageNames = {";
  for (const Language& l : languages) out << "\"" << l.name << "\", ";
  out << "};\n// What each language's reading pays up front, in 1/kScale nat.\n"
      << "inline constexpr std::array<std::uint32_t, kLanguages> kPrior = {";
  for (const Language& l : languages) out << l.prior << ", ";
  out << "};\n\n// kCost[language][previous symbol][symbol], in 1/kScale nat.\n"
      << "inline constexpr std::uint8_t kCost[kLanguages][kSymbols][kSymbols] = {\n";
  for (const Language& l : languages) {
    out << "  {  // " << l.name << "\n";
    for (std::size_t a = 0; a < l.cost.size(); ++a) {
      out << "    {";
      for (unsigned c : l.cost[a]) out << c << ",";
      out << "},  // " << symbols[a] << "\n";
    }
    out << "  },\n";
  }
  out << "};\n\n// The packed symbol of code point c below U+10000: kBlocks[kBlockOf[c >> 8]][c & 0xFF].\n";
  write_blocks(out, symbol_blocks, "kBlockOf", "kBlocks");
  out << "\n// What code point c below U+10000 costs on top of its symbol, in 1/kScale nat:\n"
      << "// kCharacterBlocks[kCharacterBlockOf[c >> 8]][c & 0xFF].\n";
  write_blocks(out, cost_blocks, "kCharacterBlockOf", "kCharacterBlocks");
  out << "\n}  // namespace detect::model_data\n";
  if (!out) die(std::string("cannot write into ") + argv[2]);
  return 0;
}
