// SPDX-License-Identifier: MIT
#pragma once
// What the detector tests share: the detector over the published code pages, and glibc iconv as the oracle that
// encodes the samples and decodes what the detector picked.

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <string_view>

#include "detect/detect.h"
#include "tests/conv/oracle.h"
#include "tests/detect/code_pages.h"

namespace detect_test {

// The bytes of a string literal, NUL bytes included: bytes("a\0b") has three.
template <std::size_t N>
std::string bytes(const char (&literal)[N]) {
  return std::string(literal, N - 1);
}

inline const detect::Detector& detector() {
  static const auto pages = published_pages(KESTRELON_DATA_DIR);
  static const detect::Detector instance(pages);
  return instance;
}

// The iconv name of each reading the detector reports.
inline const char* iconv_name(std::string_view reading) {
  static const std::map<std::string_view, const char*> names = {
      {"ascii", "ASCII"},
      {"utf-8", "UTF-8"},
      {"utf-16le", "UTF-16LE"},
      {"utf-16be", "UTF-16BE"},
      {"windows-1251", "CP1251"},
      {"koi8-r", "KOI8-R"},
      {"koi8-u", "KOI8-U"},
      {"ibm866", "CP866"},
      {"cp1125", "CP1125"},
      {"iso-8859-5", "ISO-8859-5"},
      {"x-mac-cyrillic", "MAC-CYRILLIC"},
      {"shift_jis", "CP932"},
      {"euc-jp", "EUC-JP"},
      {"gb18030", "GB18030"},
      {"big5", "BIG5"},
      {"euc-kr", "EUC-KR"},
  };
  return names.at(reading);
}

inline std::string encode(std::string_view utf8, const char* encoding) {
  const auto bytes = iconv_convert("UTF-8", encoding, std::string(utf8));
  if (!bytes) throw std::runtime_error(std::string("iconv cannot write the sample in ") + encoding);
  return *bytes;
}

// The text that the detector's likeliest reading makes of the bytes, in UTF-8 ("<none>" when iconv refuses it).
inline std::string best_reading(std::string_view bytes) {
  const detect::Detection d = detector().detect(bytes);
  if (d.ranked.empty()) return "<no reading>";
  const detect::Candidate& best = d.ranked.front();
  const std::size_t bom = !best.bom ? 0 : best.form == detect::Form::utf8 ? 3 : 2;
  const auto text = iconv_convert(iconv_name(detector().name(best)), "UTF-8", std::string(bytes.substr(bom)));
  return text ? *text : "<none>";
}

// The text a candidate reads from the bytes, character by character, through the published tables.
inline std::u32string reading_of(std::string_view bytes, const detect::Candidate& c) {
  static const auto pages = published_pages(KESTRELON_DATA_DIR);
  if (c.form == detect::Form::single_byte) {
    std::u32string text;
    for (char ch : bytes) {
      const auto b = static_cast<unsigned char>(ch);
      text += b < 0x80 ? char32_t{b} : char32_t{pages[c.page].upper_half[b - 0x80u]};
    }
    return text;
  }
  const std::size_t bom = !c.bom ? 0 : c.form == detect::Form::utf8 ? 3 : 2;
  const auto utf32 = iconv_convert(iconv_name(detector().name(c)), "UTF-32LE", std::string(bytes.substr(bom)));
  if (!utf32) {  // a multi-byte form that iconv does not read whole: a text of its own
    std::u32string refused = U"<refused by ";
    for (char ch : detector().name(c)) refused += static_cast<char32_t>(ch);
    return refused + U">";
  }
  std::u32string text(utf32->size() / 4, U'\0');
  std::memcpy(text.data(), utf32->data(), text.size() * 4);
  return text;
}

}  // namespace detect_test
