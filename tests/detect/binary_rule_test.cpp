// SPDX-License-Identifier: MIT
// The rule that tells text from binary data: a NUL byte, or more than one control in 32 characters (and one more),
// makes binary data; a byte-order mark makes text whatever follows. Controls here are bytes below 0x20 other than
// tab, LF and CR.

#include <gtest/gtest.h>

#include <string>

#include "detect/standard.h"

namespace {

// `n` characters of Russian text in Windows-1251, with `controls` controls (a Ctrl-A each) spread through it.
std::string Text(std::size_t n, std::size_t controls, char control = '\x01') {
  const std::string word = "\xEF\xF0\xE8\xE2\xE5\xF2 ";  // "привет "
  std::string text;
  while (text.size() < n) text += word;
  text.resize(n);
  for (std::size_t i = 0; i < controls; ++i) text[(i + 1) * n / (controls + 1)] = control;
  return text;
}

TEST(BinaryRule, ControlsNulsAndByteOrderMarks) {
  struct Case {
    const char* name;
    std::string bytes;
    bool text;
  };
  const Case cases[] = {
      {"text without controls", Text(640, 0), true},
      {"one stray control in a short text", Text(20, 1), true},
      {"a Ctrl-Z at the end of a DOS file", Text(20, 0) + "\x1A", true},
      {"one control in 32 characters, and one more", Text(640, 1 + 640 / 32), true},
      {"a few controls more than that", Text(640, 1 + 640 / 32 + 3), false},
      {"many controls", Text(640, 200), false},
      {"a single NUL byte", Text(640, 1, '\0'), false},
      {"a NUL byte as the last byte", Text(640, 0) + std::string(1, '\0'), false},
      {"UTF-16 with its byte-order mark, NULs and all", std::string("\xFF\xFE\x1F\x04\x40\x04", 6), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(detect::standard_detector().detect(c.bytes).text, c.text);
  }
}

}  // namespace
