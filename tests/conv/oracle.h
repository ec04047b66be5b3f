// SPDX-License-Identifier: MIT
#pragma once
// Independent oracles for the conversion tests: the system's iconv(3), Python's codecs and the published mapping
// files in data/.

#include <iconv.h>
#include <stdlib.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>

#include "conv/result.h"

namespace conv {
// How a result reads in a test's failure message.
inline void PrintTo(const Result& r, std::ostream* out) {
  static const char* const kNames[] = {"ok", "malformed", "unmappable"};
  *out << "{" << kNames[static_cast<int>(r.status)] << " at " << r.position << "}";
}
}  // namespace conv

// Converts `in` with glibc iconv from one encoding to another; nothing when iconv refuses the input.
inline std::optional<std::string> iconv_convert(const char* from, const char* to, const std::string& in) {
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error(std::string("iconv_open ") + from + " -> " + to);
  std::string out(in.size() * 4 + 16, '\0');
  char* src = const_cast<char*>(in.data());
  std::size_t src_left = in.size();
  char* dst = out.data();
  std::size_t dst_left = out.size();
  const std::size_t r = iconv(cd, &src, &src_left, &dst, &dst_left);
  iconv_close(cd);
  if (r == static_cast<std::size_t>(-1)) return std::nullopt;
  out.resize(out.size() - dst_left);
  return out;
}

// glibc iconv's name of an encoding of the registry.
inline const char* iconv_name(std::string_view encoding) {
  static const std::map<std::string_view, const char*> kNames = {{"windows-1251", "CP1251"},
                                                                 {"koi8-r", "KOI8-R"},
                                                                 {"koi8-u", "KOI8-U"},
                                                                 {"ibm866", "CP866"},
                                                                 {"cp1125", "CP1125"},
                                                                 {"iso-8859-5", "ISO-8859-5"},
                                                                 {"mac-cyrillic", "MAC-CYRILLIC"},
                                                                 {"koi8-ru", "KOI8-RU"},
                                                                 {"windows-1252", "CP1252"},
                                                                 {"iso-8859-1", "ISO-8859-1"},
                                                                 {"iso-8859-15", "ISO-8859-15"},
                                                                 {"windows-1250", "CP1250"},
                                                                 {"iso-8859-2", "ISO-8859-2"},
                                                                 {"windows-1253", "CP1253"},
                                                                 {"iso-8859-7", "ISO-8859-7"},
                                                                 {"windows-1254", "CP1254"},
                                                                 {"windows-1257", "CP1257"},
                                                                 {"iso-8859-13", "ISO-8859-13"},
                                                                 {"utf-8", "UTF-8"},
                                                                 {"utf-16", "UTF-16"},
                                                                 {"utf-16le", "UTF-16LE"},
                                                                 {"utf-16be", "UTF-16BE"},
                                                                 {"ucs-2", "UCS-2"},
                                                                 {"ucs-2be", "UCS-2BE"}};
  return kNames.at(encoding);
}

inline std::string read_data_file(const std::string& name) {
  std::ifstream in(std::string(KESTRELON_DATA_DIR) + "/" + name, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read data file " + name);
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

// The records "0xAA<blank>0xBBBB" of a mapping file, from the line after `start_tag` up to the next tag; with an
// empty tag, the whole file. Comments after '#' or ';' are ignored.
inline std::map<unsigned long, unsigned long> read_mapping(const std::string& name, const std::string& start_tag = "") {
  std::istringstream lines(read_data_file(name));
  std::map<unsigned long, unsigned long> mapping;
  std::string line;
  bool inside = start_tag.empty();
  while (std::getline(lines, line)) {
    line = line.substr(0, line.find_first_of("#;"));
    std::istringstream fields(line);
    std::string a, b;
    if (!(fields >> a)) continue;
    if (a.rfind("0x", 0) != 0) {  // a tag
      if (!start_tag.empty()) inside = a == start_tag;
      continue;
    }
    if (!inside || !(fields >> b) || b.rfind("0x", 0) != 0) continue;
    mapping[std::stoul(a, nullptr, 16)] = std::stoul(b, nullptr, 16);
  }
  return mapping;
}

// Runs a Python script (Debian's /usr/bin/python3) with `input` as the bytes of the file named by sys.argv[1], and
// gives what it prints on standard output.
inline std::string python_run(const std::string& script, const std::string& input = "") {
  char name[] = "/tmp/kestrelon-oracle-XXXXXX";
  const int fd = mkstemp(name);
  if (fd < 0) throw std::runtime_error("mkstemp");
  const bool written = write(fd, input.data(), input.size()) == static_cast<ssize_t>(input.size());
  close(fd);
  std::string code = script, quoted = "'";
  for (char c : code) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  quoted += "'";
  std::string output;
  if (written) {
    FILE* pipe = popen(("/usr/bin/python3 -c " + quoted + " " + name).c_str(), "r");
    if (!pipe) throw std::runtime_error("popen");
    char buffer[65536];
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, got);
    if (pclose(pipe) != 0) output = "python failed";
  }
  unlink(name);
  return output;
}
