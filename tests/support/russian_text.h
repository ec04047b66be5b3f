// SPDX-License-Identifier: MIT
#pragma once
// Russian text for tests and benchmarks, the same every time for the same seed: prose in Windows-1251 (normal
// text) made of real words, in lines of some 20 to 100 bytes.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace testsupport {

struct TextShape {
  bool mixed_line_ends = false;  // LF, CR LF, CR CR LF and a last line without one, not CR LF alone
  bool blanks_around = false;    // blanks and tabs before and after some lines, which trimming takes away
};

namespace detail {

// Windows-1251 for the Russian letters of a UTF-8 literal, so that the words below stay readable; every other
// byte is copied. Kept apart from the conversion core on purpose: the generator must not depend on what it tests.
inline std::string Cp1251(std::string_view utf8) {
  std::string out;
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    const auto lead = static_cast<unsigned char>(utf8[i]);
    if ((lead == 0xD0 || lead == 0xD1) && i + 1 < utf8.size()) {
      const unsigned code = ((lead & 0x1Fu) << 6) | (static_cast<unsigned char>(utf8[++i]) & 0x3Fu);
      if (code == 0x401)
        out.push_back('\xA8');  // Ё
      else if (code == 0x451)
        out.push_back('\xB8');  // ё
      else
        out.push_back(static_cast<char>(0xC0 + (code - 0x410)));  // А..я
    } else {
      out.push_back(static_cast<char>(lead));
    }
  }
  return out;
}

}  // namespace detail

// About `size` bytes of Windows-1251 prose (the last line is cut at `size`).
inline std::string RussianText(std::size_t size, std::uint32_t seed = 2026, const TextShape& shape = {}) {
  static const std::string kWords[] = {
      detail::Cp1251("съешь"),     detail::Cp1251("же"),
      detail::Cp1251("ещё"),       detail::Cp1251("этих"),
      detail::Cp1251("мягких"),    detail::Cp1251("французских"),
      detail::Cp1251("булок"),     detail::Cp1251("да"),
      detail::Cp1251("выпей"),     detail::Cp1251("чаю"),
      detail::Cp1251("Привет"),    detail::Cp1251("мир"),
      detail::Cp1251("Широкая"),   detail::Cp1251("электрификация"),
      detail::Cp1251("южных"),     detail::Cp1251("губерний"),
      detail::Cp1251("даст"),      detail::Cp1251("мощный"),
      detail::Cp1251("толчок"),    detail::Cp1251("подъёму"),
      detail::Cp1251("сельского"), detail::Cp1251("хозяйства"),
      detail::Cp1251("В"),         detail::Cp1251("чащах"),
      detail::Cp1251("юга"),       detail::Cp1251("жил"),
      detail::Cp1251("бы"),        detail::Cp1251("цитрус"),
      detail::Cp1251("но"),        detail::Cp1251("фальшивый"),
      detail::Cp1251("экземпляр"), detail::Cp1251("ЁЖ"),
  };
  static const char* const kEnds[] = {"\r\n", "\n", "\r\r\n", "\r\n", "\n"};
  std::uint32_t state = seed;
  const auto next = [&state] { return (state = state * 1103515245u + 12345u) >> 16; };
  std::string text;
  text.reserve(size + 128);
  while (text.size() < size) {
    const std::size_t length = 20 + next() % 80;
    if (shape.blanks_around && next() % 4 == 0) text += next() % 2 ? "\t" : "   ";
    const std::size_t start = text.size();
    while (text.size() - start < length) {
      if (text.size() != start) text += next() % 9 == 0 ? ", " : " ";
      text += kWords[next() % (sizeof kWords / sizeof kWords[0])];
    }
    if (shape.blanks_around && next() % 5 == 0) text += " \t ";
    text += shape.mixed_line_ends ? kEnds[next() % 5] : "\r\n";
  }
  text.resize(size);
  return text;
}

}  // namespace testsupport
