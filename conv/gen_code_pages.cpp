// SPDX-License-Identifier: MIT
// Build-time generator: reads the list of encodings (conv/encodings.txt) and the data file of each single-byte code
// page it names, and writes the program's tables as C++:
//   <out_dir>/code_pages_data.h    conv::pages::k<Name>, one CodePage record per page
//   <out_dir>/code_pages_data.cpp  the records (bytes -> UTF-16, the way back in blocks of 256), conv::encodings()
//                                  and the look-alike table of DATA_DIR/look-alikes.txt (conv/look_alike.h)
// A page's data file is either a best-fit file (MBTABLE byte -> UTF-16, WCTABLE UTF-16 -> byte, look-alikes
// included) or a table whose line "N 0xUUUU" maps byte 0x80 + N; the way back of such a table is its exact inverse.
// Usage: gen_code_pages ENCODINGS_FILE DATA_DIR OUT_DIR

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "gen_code_pages: %s\n", what.c_str());
  std::exit(1);
}

// A number in C's notation (0x for hexadecimal), or in decimal with `base` 10 (leading zeros and all).
unsigned long parse_number(const std::string& field, const std::string& where, int base = 0) {
  char* end = nullptr;
  const unsigned long value = std::strtoul(field.c_str(), &end, base);
  if (field.empty() || end == field.c_str() || *end != '\0') die(where + ": not a number: " + field);
  return value;
}

struct Page {
  std::array<long, 256> to_wide;  // -1 where the data names nothing
  std::array<int, 65536> to_byte;
  Page() {
    to_wide.fill(-1);
    to_byte.fill(-1);
  }
};

// MBTABLE and WCTABLE of a best-fit file.
void read_best_fit(std::istream& in, const std::string& file, Page& page) {
  enum class Section { kNone, kMb, kWc } section = Section::kNone;
  std::size_t mb_count = 0, wc_count = 0, mb_declared = 0, wc_declared = 0;
  std::string line;
  int line_no = 0;
  bool ended = false;
  while (!ended && std::getline(in, line)) {
    const std::string where = file + ":" + std::to_string(++line_no);
    if (auto semi = line.find(';'); semi != std::string::npos) line.erase(semi);
    std::istringstream fields(line);
    std::string first, second;
    if (!(fields >> first)) continue;  // blank line, comment, CR or Ctrl-Z only
    fields >> second;
    if (first == "CODEPAGE" || first == "CPINFO") {
      section = Section::kNone;
    } else if (first == "MBTABLE") {
      section = Section::kMb;
      mb_declared = parse_number(second, where);
    } else if (first == "WCTABLE") {
      section = Section::kWc;
      wc_declared = parse_number(second, where);
    } else if (first == "ENDCODEPAGE") {
      ended = true;
    } else if (first.rfind("0x", 0) == 0) {
      const unsigned long from = parse_number(first, where), to = parse_number(second, where);
      if (section == Section::kMb) {
        if (from > 0xFF || to > 0xFFFF) die(where + ": MBTABLE record out of range");
        page.to_wide[from] = static_cast<long>(to);
        ++mb_count;
      } else if (section == Section::kWc) {
        if (from > 0xFFFF || to > 0xFF) die(where + ": WCTABLE record out of range");
        page.to_byte[from] = static_cast<int>(to);
        ++wc_count;
      } else {
        die(where + ": record outside a table");
      }
    } else if (first.find_first_not_of("\r\x1A") != std::string::npos) {
      die(where + ": unknown tag " + first);
    }
  }
  if (!ended) die(file + ": no ENDCODEPAGE");
  if (mb_count != 256 || mb_declared != 256) die(file + ": MBTABLE must have 256 records");
  if (wc_count != wc_declared) die(file + ": WCTABLE record count differs from its header");
}

// "N 0xUUUU" lines for the upper half; the way back is the exact inverse, the first byte winning.
void read_index(std::istream& in, const std::string& file, Page& page) {
  std::string line;
  int line_no = 0;
  while (std::getline(in, line)) {
    const std::string where = file + ":" + std::to_string(++line_no);
    if (auto hash = line.find('#'); hash != std::string::npos) line.erase(hash);
    std::istringstream fields(line);
    std::string pointer, code;
    if (!(fields >> pointer)) continue;
    fields >> code;
    const unsigned long k = parse_number(pointer, where, 10), u = parse_number(code, where);
    if (k > 127 || u > 0xFFFF || (u >= 0xD800 && u <= 0xDFFF)) die(where + ": record out of range");
    if (page.to_wide[0x80 + k] >= 0) die(where + ": byte given twice");
    page.to_wide[0x80 + k] = static_cast<long>(u);
  }
  for (int b = 0; b < 0x80; ++b) page.to_wide[static_cast<std::size_t>(b)] = b;
  // A byte the table leaves out (Greek and Baltic pages have a few) stands for a private-use character of its own,
  // U+F700 + the byte, so that every byte comes back as it was.
  for (int b = 0x80; b < 256; ++b)
    if (page.to_wide[static_cast<std::size_t>(b)] < 0) page.to_wide[static_cast<std::size_t>(b)] = 0xF700 + b;
  for (int b = 0; b < 256; ++b) {
    const long u = page.to_wide[static_cast<std::size_t>(b)];
    if (u >= 0 && page.to_byte[static_cast<std::size_t>(u)] < 0) page.to_byte[static_cast<std::size_t>(u)] = b;
  }
}

struct Entry {
  std::string name, form, data, description, id;
  std::vector<std::string> aliases;
};

// "windows-1251" -> "Windows1251"
std::string identifier(const std::string& name) {
  std::string id;
  bool upper = true;
  for (char c : name) {
    const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!alnum) {
      upper = true;
      continue;
    }
    id += upper && c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    upper = false;
  }
  return id;
}

std::vector<Entry> read_list(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) die("cannot read " + file);
  std::vector<Entry> entries;
  std::string line;
  int line_no = 0;
  while (std::getline(in, line)) {
    const std::string where = file + ":" + std::to_string(++line_no);
    if (auto hash = line.find('#'); hash != std::string::npos) line.erase(hash);
    std::istringstream fields(line);
    Entry e;
    std::string aliases;
    if (!(fields >> e.name)) continue;
    if (!(fields >> e.form >> aliases)) die(where + ": a line needs a name, a form and aliases");
    std::getline(fields >> std::ws, e.description);
    while (!e.description.empty() && (e.description.back() == ' ' || e.description.back() == '\r'))
      e.description.pop_back();
    if (e.form.rfind("page:", 0) == 0) {
      e.data = e.form.substr(5);
      e.form = "page";
    } else if (e.form != "utf-8" && e.form != "utf-16" && e.form != "utf-16le" && e.form != "utf-16be" &&
               e.form != "ucs-2le" && e.form != "ucs-2be") {
      die(where + ": unknown form " + e.form);
    }
    if (aliases != "-") {
      std::istringstream list(aliases);
      for (std::string alias; std::getline(list, alias, ',');)
        if (!alias.empty()) e.aliases.push_back(alias);
    }
    e.id = identifier(e.name);
    entries.push_back(e);
  }
  if (entries.empty()) die(file + ": no encodings");
  return entries;
}

std::string hex(unsigned long value, int digits) {
  char cell[16];
  std::snprintf(cell, sizeof cell, "0x%0*lX", digits, value);
  return cell;
}

// The page's tables as C++ in namespace conv::pages.
void write_page(std::ostream& out, const Entry& e, const Page& page) {
  std::vector<std::array<unsigned char, 256>> blocks(1);
  blocks[0].fill('?');  // block 0: nothing of these 256 code units has a byte
  std::array<std::size_t, 256> index{};
  for (std::size_t high = 0; high < 256; ++high) {
    std::array<unsigned char, 256> block;
    for (std::size_t low = 0; low < 256; ++low) {
      const int b = page.to_byte[high << 8 | low];
      block[low] = static_cast<unsigned char>(b < 0 ? '?' : b);
    }
    std::size_t at = 0;
    while (at < blocks.size() && blocks[at] != block) ++at;
    if (at == blocks.size()) blocks.push_back(block);
    index[high] = at;
  }
  if (blocks.size() > 256) die(e.name + ": too many blocks in the way back");

  out << "// " << e.name << " (" << e.description << "), from " << e.data << ".\n"
      << "// clang-format off\n"
      << "constexpr std::array<char16_t, 128> k" << e.id << "Upper = {\n";
  for (std::size_t k = 0; k < 128; ++k)
    out << (k % 16 == 0 ? "    " : " ") << hex(static_cast<unsigned long>(page.to_wide[0x80 + k]), 4) << ','
        << (k % 16 == 15 ? "  // " + hex(0x80 + k - 15, 2) + "\n" : "");
  out << "};\n"
      << "constexpr unsigned char k" << e.id << "ReverseIndex[256] = {\n";
  for (std::size_t high = 0; high < 256; ++high)
    out << (high % 32 == 0 ? "    " : " ") << index[high] << ',' << (high % 32 == 31 ? "\n" : "");
  out << "};\n"
      << "alignas(64) constexpr std::array<unsigned char, 256> k" << e.id << "ReverseBlocks[" << blocks.size()
      << "] = {\n";
  for (const auto& block : blocks) {
    out << "    {{\n";
    for (std::size_t low = 0; low < 256; ++low)
      out << (low % 16 == 0 ? "        " : " ") << hex(block[low], 2) << ',' << (low % 16 == 15 ? "\n" : "");
    out << "    }},\n";
  }
  out << "};\n// clang-format on\n"
      << "constexpr CodePage k" << e.id << " = make_code_page(\"" << e.name << "\", k" << e.id << "Upper, k" << e.id
      << "ReverseIndex, k" << e.id << "ReverseBlocks);\n\n";
}

Page read_page(const Entry& e, const std::string& data_dir) {
  const std::string file = data_dir + "/" + e.data;
  std::ifstream in(file, std::ios::binary);
  if (!in) die("cannot read " + file);
  std::stringstream all;
  all << in.rdbuf();
  Page page;
  if (all.str().find("MBTABLE") != std::string::npos) {
    read_best_fit(all, file, page);
  } else {
    read_index(all, file, page);
  }
  for (int b = 0; b < 256; ++b) {
    const long u = page.to_wide[static_cast<std::size_t>(b)];
    if (u < 0) die(file + ": byte " + hex(static_cast<unsigned long>(b), 2) + " stands for nothing");
    if (b < 0x80 && u != b) die(file + ": byte " + hex(static_cast<unsigned long>(b), 2) + " is not ASCII");
    // The way back of a character of the page must be its own byte: only look-alikes may share a byte.
    if (page.to_byte[static_cast<std::size_t>(u)] < 0 ||
        page.to_wide[static_cast<std::size_t>(page.to_byte[static_cast<std::size_t>(u)])] != u)
      die(file + ": the character of byte " + hex(static_cast<unsigned long>(b), 2) + " does not come back");
  }
  return page;
}

// data/look-alikes.txt: "CODE<TAB>CODE CODE...<TAB>step" (or "-" for no characters), in the order they are tried.
void write_look_alikes(std::ostream& out, const std::string& data_dir) {
  const std::string file = data_dir + "/look-alikes.txt";
  std::ifstream in(file, std::ios::binary);
  if (!in) die("cannot read " + file);
  out << "// clang-format off\nconstexpr LookAlikeRow kLookAlikes[] = {\n";
  std::string line;
  int line_no = 0;
  unsigned long last = 0;
  while (std::getline(in, line)) {
    const std::string where = file + ":" + std::to_string(++line_no);
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string code_field, text_field;
    std::getline(fields, code_field, '\t');
    std::getline(fields, text_field, '\t');
    const unsigned long code = parse_number(code_field, where, 16);
    if (code > 0xFFFF || code < last) die(where + ": out of range or out of order");
    last = code;
    std::vector<unsigned long> text;
    if (text_field != "-") {
      std::istringstream units(text_field);
      for (std::string unit; units >> unit;) text.push_back(parse_number(unit, where, 16));
    }
    if (text.size() > 4) die(where + ": a look-alike of more than 4 characters");
    out << "    {" << hex(code, 4) << ", " << text.size() << ", {";
    for (unsigned long unit : text) {
      if (unit > 0xFFFF || (unit >= 0xD800 && unit <= 0xDFFF)) die(where + ": not a character of the BMP");
      out << hex(unit, 4) << ", ";
    }
    out << "}},\n";
  }
  out << "};\n// clang-format on\n\n";
}

const char* form_name(const std::string& form) {
  if (form == "page") return "Form::kPage";
  if (form == "utf-8") return "Form::kUtf8";
  if (form == "utf-16") return "Form::kUtf16";
  if (form == "utf-16le") return "Form::kUtf16Le";
  if (form == "ucs-2le") return "Form::kUcs2Le";
  if (form == "ucs-2be") return "Form::kUcs2Be";
  return "Form::kUtf16Be";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) die("usage: gen_code_pages ENCODINGS_FILE DATA_DIR OUT_DIR");
  const std::vector<Entry> entries = read_list(argv[1]);
  const std::string data_dir = argv[2], dir = argv[3];

  std::ofstream header(dir + "/code_pages_data.h", std::ios::binary);
  header << "#pragma once\n// Generated from " << argv[1] << " by gen_code_pages. Do not edit.\n\n"
         << "#include \"conv/code_page.h\"\n\nnamespace conv::pages {\n\n";
  for (const Entry& e : entries)
    if (e.form == "page") header << "extern const CodePage k" << e.id << ";  // " << e.name << "\n";
  header << "\n}  // namespace conv::pages\n";

  std::ofstream source(dir + "/code_pages_data.cpp", std::ios::binary);
  source << "// Generated from " << argv[1] << " and the data files it names by gen_code_pages. Do not edit.\n"
         << "#include \"code_pages_data.h\"\n#include \"conv/look_alike.h\"\n#include \"conv/registry.h\"\n\n"
         << "namespace conv {\nnamespace pages {\n\n";
  for (const Entry& e : entries)
    if (e.form == "page") write_page(source, e, read_page(e, data_dir));
  source << "}  // namespace pages\n\nnamespace {\n\n";
  for (const Entry& e : entries) {
    if (e.aliases.empty()) continue;
    source << "constexpr std::string_view k" << e.id << "Aliases[] = {";
    for (const std::string& alias : e.aliases) source << '"' << alias << "\", ";
    source << "};\n";
  }
  source << "\nconstexpr Encoding kEncodings[] = {\n";
  for (const Entry& e : entries) {
    source << "    {\"" << e.name << "\", \"" << e.description << "\", ";
    source << (e.aliases.empty() ? "{}" : "k" + e.id + "Aliases") << ", " << form_name(e.form) << ", "
           << (e.form == "page" ? "&pages::k" + e.id : std::string("nullptr")) << "},\n";
  }
  source << "};\n\n";
  write_look_alikes(source, data_dir);
  source << "}  // namespace\n\nstd::span<const Encoding> encodings() { return kEncodings; }\n"
         << "std::span<const LookAlikeRow> look_alike_rows() { return kLookAlikes; }\n\n"
         << "}  // namespace conv\n";
  if (!header || !source) die("cannot write into " + dir);
  return 0;
}
