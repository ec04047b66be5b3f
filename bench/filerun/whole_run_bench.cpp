// SPDX-License-Identifier: MIT
// The whole-text loop's block size: each conversion over a 100 MiB Russian text file with blocks of 128 KiB, 256 KiB
// (the tool's), 512 KiB and 1 MiB, written into a file (through the page cache, not synced) and into /dev/null.
// Every iteration runs the 128 KiB loop beside the timed one, so x_128KiB is the time against 128 KiB blocks on the
// same machine.
//
//   build/release/bench/filerun/kestrelon_whole_run_bench

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "conv/recode.h"
#include "conv/utf8_bridge.h"
#include "filerun/whole_modes.h"
#include "filerun/whole_run.h"
#include "tests/support/russian_files.h"

using namespace filerun;

namespace {

constexpr std::size_t kFileSize = std::size_t{100} << 20;

const testsupport::RussianFiles& TheFiles() {
  static const testsupport::RussianFiles files(kFileSize);
  return files;
}

enum class Mode { kWinKoi, kNormUtf8, kUtf8Norm };

// One run into `to` (truncated first); its seconds.
double Run(Mode mode, std::size_t block, const std::string& to) {
  const testsupport::RussianFiles& f = TheFiles();
  const int fd = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  Recoder<conv::win_koi_into> win_koi;
  NormToUtf8 norm_utf8;
  Utf8ToNorm utf8_norm;
  BlockConverter& converter = mode == Mode::kWinKoi     ? static_cast<BlockConverter&>(win_koi)
                              : mode == Mode::kNormUtf8 ? static_cast<BlockConverter&>(norm_utf8)
                                                        : static_cast<BlockConverter&>(utf8_norm);
  const std::string input = mode == Mode::kUtf8Norm ? f.utf() : f.win();
  const auto start = std::chrono::steady_clock::now();
  const FileRunOutcome r = WholeRun({.name = input}, {.name = {}, .fd = fd}, converter, {.block = block});
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  ::close(fd);
  return r.done() ? seconds : -1;
}

void BM_Block(benchmark::State& state, Mode mode, bool to_file) {
  const std::string to = to_file ? TheFiles().out() : "/dev/null";
  const auto block = static_cast<std::size_t>(state.range(0));
  double total = 0, base = 0;
  for (auto _ : state) {
    const double base_run = Run(mode, std::size_t{128} << 10, to), run = Run(mode, block, to);
    if (run < 0 || base_run < 0) state.SkipWithError("the run failed");
    total += run;
    base += base_run;
    state.SetIterationTime(run);
  }
  const auto& f = TheFiles();
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(std::filesystem::file_size(
                                                   mode == Mode::kUtf8Norm ? f.utf() : f.win())));
  state.counters["x_128KiB"] = total / base;
}

#define KESTRELON_BLOCKS(mode, to_file)                                                              \
  BENCHMARK_CAPTURE(BM_Block, mode##_##to_file, Mode::k##mode, std::string_view(#to_file) == "file") \
      ->Arg(128 << 10)                                                                               \
      ->Arg(256 << 10)                                                                               \
      ->Arg(512 << 10)                                                                               \
      ->Arg(1 << 20)                                                                                 \
      ->UseManualTime()                                                                              \
      ->Unit(benchmark::kMillisecond)

KESTRELON_BLOCKS(WinKoi, file);
KESTRELON_BLOCKS(NormUtf8, file);
KESTRELON_BLOCKS(Utf8Norm, file);
KESTRELON_BLOCKS(WinKoi, null);
KESTRELON_BLOCKS(NormUtf8, null);
KESTRELON_BLOCKS(Utf8Norm, null);

}  // namespace

BENCHMARK_MAIN();
