// SPDX-License-Identifier: MIT
// Build-time generator: reads the model of text in other scripts (data/detect/foreign.txt, made by
// scripts/gen_detect_model.py) and writes it as C++ constants into <out_dir>/foreign_data.h:
//   kClassRanges             the code points of each class every language shares
//   kLanguages               per language: its name, prior, letters (code point, symbol, case), the letters beyond
//                            ASCII a page must have, the cost of a letter's case after a letter's, and the cost of
//                            each symbol after each symbol (64 by 64)
//   kPages                   the pages of other scripts the detector reads besides the program's own: name and
//                            the characters of bytes 0x80 to 0xFF
//   kMultibyte               per multi-byte form: its language, the cost of an ASCII byte, of each common two-byte
//                            character (sorted by code) and of any other
// Usage: gen_foreign foreign.txt out_dir

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "detect/model_line.h"

namespace {

[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "gen_foreign: %s\n", what.c_str());
  std::exit(1);
}

unsigned long hex_number(const std::string& field, int line_no) {
  char* end = nullptr;
  const unsigned long n = std::strtoul(field.c_str(), &end, 16);
  if (field.empty() || *end != '\0') die("line " + std::to_string(line_no) + ": not a hex number: " + field);
  return n;
}

struct Range {
  unsigned long first, last;
  unsigned cls;
};
struct Letter {
  unsigned long code;
  unsigned symbol;
  bool upper;
};
struct Language {
  std::string name;
  long prior = 0;
  std::vector<Letter> letters;
  std::vector<unsigned long> home;
  std::vector<std::vector<unsigned>> cost;
  std::vector<unsigned> cases;  // upper after upper, lower after upper, upper after lower, lower after lower
  unsigned symbols = 0;
};
struct Page {
  std::string name;
  std::vector<unsigned long> upper_half;
};
struct Multibyte {
  std::string form, language;
  long ascii = 0, floor = 0, prior = 0;
  std::vector<std::pair<unsigned long, unsigned long>> codes;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) die("usage: gen_foreign MODEL_FILE OUT_DIR");
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) die(std::string("cannot read ") + argv[1]);
  std::vector<std::string> classes;
  std::vector<Range> ranges;
  std::vector<Language> languages;
  std::vector<Multibyte> forms;
  std::vector<Page> pages;
  long scale = 0;
  bool versioned = false;
  detect::ModelLine line;
  while (detect::read_model_line(in, line)) {
    const std::string& tag = line.tag;
    std::istringstream& fields = line.fields;
    const int line_no = line.number;
    std::string field;
    if (tag == "kestrelon-detect-foreign") {
      int version = 0;
      versioned = (fields >> version) && version == 2;
      if (!versioned) die("unknown model version");
    } else if (tag == "scale") {
      fields >> scale;
    } else if (tag == "class") {
      std::string name;
      fields >> name;
      classes.push_back(name);
      while (fields >> field) {
        const auto dash = field.find('-');
        const unsigned long first = hex_number(field.substr(0, dash), line_no);
        const unsigned long last = dash == std::string::npos ? first : hex_number(field.substr(dash + 1), line_no);
        ranges.push_back({first, last, static_cast<unsigned>(classes.size() - 1)});
      }
    } else if (tag == "language") {
      forms.empty() ? void() : die("line " + std::to_string(line_no) + ": languages come before multi-byte forms");
      languages.push_back({});
      fields >> languages.back().name >> languages.back().prior;
      languages.back().symbols = static_cast<unsigned>(classes.size());
    } else if (tag == "home" && !languages.empty()) {
      while (fields >> field) languages.back().home.push_back(hex_number(field, line_no));
    } else if (tag == "letters" && !languages.empty()) {
      Language& l = languages.back();
      while (fields >> field) {
        std::istringstream forms_of(field);
        std::string code;
        // The first form is the lower-case (or caseless) one, the others upper-case.
        for (bool upper = false; std::getline(forms_of, code, '/'); upper = true)
          l.letters.push_back({hex_number(code, line_no), l.symbols, upper});
        ++l.symbols;
      }
      if (l.symbols > 64) die("line " + std::to_string(line_no) + ": more than 64 symbols");
    } else if (tag == "case" && !languages.empty()) {
      unsigned long cost = 0;
      while (fields >> cost) languages.back().cases.push_back(static_cast<unsigned>(cost));
      if (languages.back().cases.size() != 4) die("line " + std::to_string(line_no) + ": four case costs expected");
    } else if (tag == "page") {
      pages.push_back({});
      fields >> pages.back().name;
      while (fields >> field) pages.back().upper_half.push_back(hex_number(field, line_no));
      if (pages.back().upper_half.size() != 128)
        die("line " + std::to_string(line_no) + ": a page needs 128 characters");
    } else if (tag == "multibyte") {
      forms.push_back({});
      fields >> forms.back().form >> forms.back().language >> forms.back().ascii >> forms.back().floor >>
          forms.back().prior;
    } else if (!forms.empty()) {
      for (std::istringstream cells(line.text); cells >> field;) {
        const auto colon = field.find(':');
        if (colon == std::string::npos) die("line " + std::to_string(line_no) + ": CODE:COST expected");
        forms.back().codes.push_back(
            {hex_number(field.substr(0, colon), line_no), hex_number(field.substr(colon + 1), line_no)});
      }
    } else if (!languages.empty()) {
      Language& l = languages.back();
      if (tag.size() != 2 * l.symbols) die("line " + std::to_string(line_no) + ": a row needs one cost per symbol");
      std::vector<unsigned> row;
      for (std::size_t i = 0; i < tag.size(); i += 2)
        row.push_back(static_cast<unsigned>(hex_number(tag.substr(i, 2), line_no)));
      l.cost.push_back(row);
    } else {
      die("line " + std::to_string(line_no) + ": unknown tag " + tag);
    }
  }
  if (!versioned || scale <= 0 || classes.empty() || languages.empty()) die("the model lacks its header or languages");
  for (const Language& l : languages)
    if (l.cost.size() != l.symbols || l.cases.size() != 4) die("language " + l.name + " needs its case and rows");
  auto class_named = [&](const std::string& name) {
    for (std::size_t k = 0; k < classes.size(); ++k)
      if (classes[k] == name) return k;
    die("the model has no class " + name);
  };

  std::ofstream out(std::string(argv[2]) + "/foreign_data.h", std::ios::binary);
  out << "#pragma once\n// Generated from " << argv[1] << " by gen_foreign. Do not edit.\n\n"
      << "#include <cstdint>\n#include <span>\n#include <string_view>\n\nnamespace detect::foreign_data {\n\n"
      << "inline constexpr int kScale = " << scale << ";\n"
      << "inline constexpr std::uint8_t kClasses = " << classes.size() << ";\n";
  for (const char* name : {"space", "control", "alien", "other", "box"}) {
    std::string constant = name;
    constant[0] = static_cast<char>(constant[0] - 'a' + 'A');
    out << "inline constexpr std::uint8_t k" << constant << " = " << class_named(name) << ";\n";
  }
  out << "\nstruct ClassRange {\n  char32_t first, last;\n  std::uint8_t cls;\n};\n"
      << "inline constexpr ClassRange kClassRanges[] = {\n";
  for (const Range& r : ranges) out << "    {" << r.first << ", " << r.last << ", " << r.cls << "},\n";
  out << "};\n\nstruct Letter {\n  char32_t code;\n  std::uint8_t symbol;\n  bool upper;\n};\n"
      << "struct Language {\n  std::string_view name;\n  std::uint32_t prior;\n  std::uint8_t symbols;\n"
      << "  std::span<const Letter> letters;\n  std::span<const char32_t> home;\n"
      << "  const std::uint8_t (*cost)[64];  // [previous symbol][symbol], in 1/kScale nat\n"
      << "  // [case of the character before][case of a letter beyond ASCII]: 0 no letter, 1 upper, 2 lower\n"
      << "  std::uint8_t cases[4][4];\n};\n\n";
  for (const Language& l : languages) {
    out << "inline constexpr Letter kLetters_" << l.name << "[] = {";
    for (const Letter& x : l.letters) out << "{" << x.code << ", " << x.symbol << ", " << x.upper << "}, ";
    out << "};\ninline constexpr char32_t kHome_" << l.name << "[] = {";
    for (unsigned long h : l.home) out << h << ", ";
    if (l.home.empty()) out << "0";
    out << "};\ninline constexpr std::uint8_t kCost_" << l.name << "[64][64] = {\n";
    for (const auto& row : l.cost) {
      out << "    {";
      for (unsigned c : row) out << c << ",";
      out << "},\n";
    }
    out << "};\n";
  }
  out << "\ninline constexpr Language kLanguages[] = {\n";
  for (const Language& l : languages)
    out << "    {\"" << l.name << "\", " << l.prior << ", " << l.symbols << ", kLetters_" << l.name << ", "
        << (l.home.empty() ? "{}" : "kHome_" + l.name) << ", kCost_" << l.name << ", {{}, {0, " << l.cases[0] << ", "
        << l.cases[1] << "}, {0, " << l.cases[2] << ", " << l.cases[3] << "}, {}}},\n";
  out << "};\n\nstruct Page {\n  std::string_view name;\n  char16_t upper_half[128];\n};\n"
      << "inline constexpr Page kPages[] = {\n";
  for (const Page& p : pages) {
    out << "    {\"" << p.name << "\", {";
    for (unsigned long c : p.upper_half) out << c << ",";
    out << "}},\n";
  }
  out << "};\n\nstruct Code {\n  std::uint16_t code;\n  std::uint8_t cost;\n};\n"
      << "struct Multibyte {\n  std::string_view form, language;\n  std::uint8_t ascii, floor;\n  std::uint32_t prior; "
         " // what its readings pay up front\n"
      << "  std::span<const Code> codes;  // sorted by code\n};\n";
  for (std::size_t k = 0; k < forms.size(); ++k) {
    out << "inline constexpr Code kCodes" << k << "[] = {";
    unsigned long last = 0;
    for (const auto& [code, cost] : forms[k].codes) {
      if (code > 0xFFFF || code <= last) die("multi-byte codes must be two bytes, sorted");
      last = code;
      out << "{" << code << "," << cost << "},";
    }
    out << "};\n";
  }
  out << "inline constexpr Multibyte kMultibyte[] = {\n";
  for (std::size_t k = 0; k < forms.size(); ++k)
    out << "    {\"" << forms[k].form << "\", \"" << forms[k].language << "\", " << forms[k].ascii << ", "
        << forms[k].floor << ", " << forms[k].prior << ", kCodes" << k << "},\n";
  out << "};\n\n}  // namespace detect::foreign_data\n";
  if (!out) die(std::string("cannot write into ") + argv[2]);
  return 0;
}
