// SPDX-License-Identifier: MIT
#pragma once
// One table of inputs for the tests that hold the window's file run and the tool's line modes to the same
// output bytes.

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "conv/utf8_bridge.h"
#include "filerun/file_run.h"
#include "tests/support/russian_text.h"

namespace testsupport {

// A named input: `bytes` is the whole content of a file, NUL and Ctrl-Z bytes included.
struct SharedInput {
  const char* name;
  std::string bytes;
};

// Built once, on the first call, and the same vector every call after; each input is fixed by its
// seed, so every run sees the same bytes.
inline const std::vector<SharedInput>& SharedInputs() {
  using namespace std::string_literals;
  static const std::vector<SharedInput> inputs = [] {
    const std::string privet_win = "\xCF\xF0\xE8\xE2\xE5\xF2";
    const std::string privet_utf8 = "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82";
    const std::string prose = RussianText(100'000, 11, {.mixed_line_ends = true, .blanks_around = true});
    std::string every_byte;  // every byte value, in lines of all lengths up to a few hundred bytes
    for (int i = 0; i < 3000; ++i) {
      for (int j = 0; j < i % 300; ++j) every_byte += static_cast<char>((i * 7 + j * 13) % 256);
      every_byte += "\r\n";
    }
    std::mt19937 rng(7);
    // The s suffix keeps the embedded NUL in the alphabet; a plain literal would stop the string
    // at it.
    const std::string alphabet = " \t\r\n\x1A\0aZ\xCF\xE8\xA0\x98\xD0\x9F\xD1\x80\xC3\xFF"s;
    std::string mixed(300'000, ' ');
    for (char& ch : mixed) ch = alphabet[rng() % alphabet.size()];
    std::string mixed_no_ctrl_z = mixed;
    // The same mixture with every Ctrl-Z turned into LF, so no Ctrl-Z ends the data early and all
    // 300000 bytes are read as lines.
    std::replace(mixed_no_ctrl_z.begin(), mixed_no_ctrl_z.end(), '\x1A', '\n');
    // Longer than a run's piece, so that a run takes it in pieces.
    std::string long_line =
        RussianText(filerun::kFileRunPiece + filerun::kFileRunPiece / 4, 5, {.blanks_around = true});
    // With LF turned into a blank and CR into a tab, the prose stays one line, and the one CR LF
    // written after it is its only line end.
    std::replace(long_line.begin(), long_line.end(), '\n', ' ');
    std::replace(long_line.begin(), long_line.end(), '\r', '\t');
    return std::vector<SharedInput>{
        {"empty", ""},
        {"trimmed lines", "  " + privet_win + "  \r\n\t" + privet_utf8 + "\t\r\n"},
        {"blank lines, no final line end", "a\r\n \t \r\n\r\n\n b "},
        {"LF only", "a\nb\nc\n"},
        {"lone CR and LF CR", "a\rb\r\nc\n\rd\r"},
        {"byte-order mark", "\xEF\xBB\xBF" + privet_utf8 + "\r\n"},
        {"NUL bytes", "a\0b\r\n\0\r\n \0 \r\n"s},
        {"Ctrl-Z ends a line, then the data",
         "ab\x1A"
         "cd\r\nef\r\n\x1A"
         "rest\r\n"},
        {"lines not in UTF-8 among good ones",
         "ok\r\n\xD0\r\n\xD0\x90\r\n\xE0\x80\r\nx\xFFy\r\n" + privet_utf8 + "\n\xE2\x82\n"},
        {"Russian prose, normal text", prose},
        {"Russian prose, UTF-8", conv::Norm_Utf8Convert(prose)},
        {"a line of 100000 bytes", std::string(100'000, '\xC0') + "\r\n" + std::string(99'999, 'a')},
        {"lines longer than 64 KiB",
         std::string(70'000, '\xE8') + "\r\n" + std::string(200'000, 'a') + "\n" + std::string(65'536, '\xD0') + "\n"},
        {"lines across 64 KiB blocks", std::string(65'535, 'x') + "\r\n" + std::string(65'534, 'y') + "\r\n\r\n"},
        {"every byte value", every_byte},
        {"mixed bytes, Ctrl-Z included", mixed},
        {"mixed bytes", mixed_no_ctrl_z},
        {"a line longer than a run's piece, both forms", long_line + "\r\n" + conv::Norm_Utf8Convert(long_line)},
    };
  }();
  return inputs;
}

}  // namespace testsupport
