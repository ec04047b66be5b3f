// SPDX-License-Identifier: MIT
#pragma once
// Files of Russian text for the benchmarks: the same prose in normal text and in UTF-8, in a temporary folder
// on the disk (as a user's files are: every run syncs its output), with a place for an output beside them.

#include <cstddef>
#include <filesystem>
#include <string>

#include "conv/utf8_bridge.h"
#include "tests/support/russian_text.h"
#include "tests/support/temp_dir.h"

namespace testsupport {

class RussianFiles {
 public:
  // `size` bytes of normal text with CR LF ends, some lines with blanks around them.
  explicit RussianFiles(std::size_t size) : dir_(std::filesystem::temp_directory_path()) {
    const std::string text = RussianText(size, 2026, {.blanks_around = true});
    WriteBytes(win(), text);
    WriteBytes(utf(), conv::Norm_Utf8Convert(text));
  }
  std::string win() const { return dir_ / "win.txt"; }
  std::string utf() const { return dir_ / "utf.txt"; }
  std::string out() const { return dir_ / "out.txt"; }

 private:
  TempDir dir_;
};

}  // namespace testsupport
