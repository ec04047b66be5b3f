// SPDX-License-Identifier: MIT
#pragma once
// The conversions of the whole-text modes, as WholeRun takes them: the tool runs them, and the benchmarks time
// these very ones.
//   Recoder<conv::win_koi_into> win_koi;   WholeRun({.name = "in.txt"}, {.fd = 1}, win_koi, {});

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "conv/utf8_bridge.h"
#include "filerun/whole_run.h"

namespace filerun {

// A recoding byte for byte through one of conv's tables (conv::win_koi_into, conv::koi_win_into).
template <void (*Recode)(std::string_view, char*)>
class Recoder final : public BlockConverter {
 public:
  std::size_t MaxOut(std::size_t in) const override { return in; }
  std::size_t Convert(std::string_view block, char* out) override {
    Recode(block, out);
    return block.size();
  }
  bool ConvertsInPlace() const override { return true; }
};

// Windows-1251 to UTF-8.
class NormToUtf8 final : public BlockConverter {
 public:
  std::size_t MaxOut(std::size_t in) const override { return 3 * in; }
  std::size_t Convert(std::string_view block, char* out) override { return conv::norm_utf8_into(block, out); }
};

// UTF-8 to Windows-1251; what is not well-formed UTF-8 refuses the whole input.
class Utf8ToNorm final : public BlockConverter {
 public:
  std::size_t MaxOut(std::size_t in) const override { return in + 2; }
  std::size_t Convert(std::string_view block, char* out) override { return stream_.feed(block, out); }
  bool MayRefuse() const override { return true; }
  bool CanRestart() const override { return true; }
  void Restart() override {
    stream_ = conv::Utf8NormStream();
    check_ = conv::Utf8NormCheck();
  }
  // Only checked, the text is not converted at all.
  void Check(std::string_view block, char* /*scratch*/) override { check_.feed(block); }
  bool Refused() const override { return stream_.fault() || check_.fault(); }
  std::optional<std::uint64_t> Finish() override {
    stream_.finish();
    check_.finish();
    if (check_.fault()) return check_.fault();
    return stream_.fault();
  }

 private:
  conv::Utf8NormStream stream_;
  conv::Utf8NormCheck check_;
};

}  // namespace filerun
