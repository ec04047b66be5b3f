// Build-time generator: reads a Windows best-fit code page file (MBTABLE byte -> UTF-16, WCTABLE UTF-16 -> byte)
// and writes the program's Windows-1251 tables as C++:
//   <out_dir>/cp1251_data.h    kCp1251ToWide, 256 code units, constexpr
//   <out_dir>/cp1251_data.cpp  kWideToCp1251, one byte for each of the 65536 code units ('?' where the file has none)
// Usage: gen_cp1251 bestfit1251.txt out_dir

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace {

[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "gen_cp1251: %s\n", what.c_str());
  std::exit(1);
}

unsigned long parse_number(const std::string& field, int line_no) {
  char* end = nullptr;
  const unsigned long value = std::strtoul(field.c_str(), &end, 0);
  if (end == field.c_str() || *end != '\0') die("line " + std::to_string(line_no) + ": not a number: " + field);
  return value;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) die("usage: gen_cp1251 BESTFIT_FILE OUT_DIR");
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) die(std::string("cannot read ") + argv[1]);

  std::array<long, 256> to_wide{};
  to_wide.fill(-1);
  std::array<int, 65536> to_byte{};
  to_byte.fill(-1);

  enum class Section { kNone, kMb, kWc } section = Section::kNone;
  std::size_t mb_count = 0, wc_count = 0, mb_declared = 0, wc_declared = 0;
  std::string line;
  int line_no = 0;
  bool ended = false;
  while (!ended && std::getline(in, line)) {
    ++line_no;
    if (auto semi = line.find(';'); semi != std::string::npos) line.erase(semi);
    std::istringstream fields(line);
    std::string first, second;
    if (!(fields >> first)) continue;  // blank line, comment, CR or Ctrl-Z only
    fields >> second;
    if (first == "CODEPAGE" || first == "CPINFO") {
      section = Section::kNone;
    } else if (first == "MBTABLE") {
      section = Section::kMb;
      mb_declared = parse_number(second, line_no);
    } else if (first == "WCTABLE") {
      section = Section::kWc;
      wc_declared = parse_number(second, line_no);
    } else if (first == "ENDCODEPAGE") {
      ended = true;
    } else if (first.rfind("0x", 0) == 0) {
      if (second.empty()) die("line " + std::to_string(line_no) + ": record without a second field");
      const unsigned long from = parse_number(first, line_no), to = parse_number(second, line_no);
      if (section == Section::kMb) {
        if (from > 0xFF || to > 0xFFFF) die("line " + std::to_string(line_no) + ": MBTABLE record out of range");
        to_wide[from] = static_cast<long>(to);
        ++mb_count;
      } else if (section == Section::kWc) {
        if (from > 0xFFFF || to > 0xFF) die("line " + std::to_string(line_no) + ": WCTABLE record out of range");
        to_byte[from] = static_cast<int>(to);
        ++wc_count;
      } else {
        die("line " + std::to_string(line_no) + ": record outside a table");
      }
    } else if (first.find_first_not_of("\r\x1A") != std::string::npos) {
      die("line " + std::to_string(line_no) + ": unknown tag " + first);
    }
  }
  if (!ended) die("no ENDCODEPAGE");
  if (mb_count != 256 || mb_declared != 256) die("MBTABLE must have 256 records");
  if (wc_count != wc_declared) die("WCTABLE record count differs from its header");
  for (int b = 0; b < 256; ++b)
    if (to_wide[static_cast<std::size_t>(b)] < 0) die("MBTABLE lacks byte " + std::to_string(b));

  const std::string dir = argv[2];
  std::ofstream header(dir + "/cp1251_data.h", std::ios::binary);
  header << "#pragma once\n// Generated from " << argv[1] << " by gen_cp1251. Do not edit.\n\n"
         << "#include <array>\n\n"
         << "// Windows-1251 byte -> UTF-16 code unit.\n"
         << "inline constexpr std::array<char16_t, 256> kCp1251ToWide = {\n";
  for (int b = 0; b < 256; ++b) {
    char cell[16];
    std::snprintf(cell, sizeof cell, "0x%04lX,", to_wide[static_cast<std::size_t>(b)]);
    header << (b % 16 == 0 ? "    " : " ") << cell << (b % 16 == 15 ? "\n" : "");
  }
  header << "};\n\n// UTF-16 code unit -> Windows-1251 byte: the exact byte, the best-fit look-alike, or '?'.\n"
         << "extern const std::array<unsigned char, 65536> kWideToCp1251;\n";

  std::ofstream source(dir + "/cp1251_data.cpp", std::ios::binary);
  source << "// Generated from " << argv[1] << " by gen_cp1251. Do not edit.\n#include \"cp1251_data.h\"\n\n"
         << "alignas(64) const std::array<unsigned char, 65536> kWideToCp1251 = {\n";
  for (int u = 0; u < 65536; ++u) {
    const int b = to_byte[static_cast<std::size_t>(u)] < 0 ? 0x3F : to_byte[static_cast<std::size_t>(u)];
    char cell[16];
    std::snprintf(cell, sizeof cell, "0x%02X,", b);
    source << (u % 32 == 0 ? "" : " ") << cell << (u % 32 == 31 ? "\n" : "");
  }
  source << "};\n";
  if (!header || !source) die("cannot write into " + dir);
  return 0;
}
