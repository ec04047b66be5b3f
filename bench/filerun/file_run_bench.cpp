// SPDX-License-Identifier: MIT
// Encode and decode runs over a 64 MiB Russian text file on the disk, the window's way (128-byte records) and the
// tool's (64 KiB records), beside the iconv command on the same files. Each run reports MB/s of input and its time as a
// multiple of the iconv runs made between its iterations (x_iconv).

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "conv/utf8_bridge.h"
#include "filerun/file_run.h"
#include "tests/support/russian_files.h"

using namespace filerun;

namespace {

constexpr std::size_t kFileSize = std::size_t{64} << 20;

class Files : public testsupport::RussianFiles {
 public:
  Files() : RussianFiles(kFileSize) {}
  std::uint64_t size(const std::string& path) const { return std::filesystem::file_size(path); }
};

const Files& TheFiles() {
  static Files files;
  return files;
}

double Seconds(auto&& run) {
  const auto start = std::chrono::steady_clock::now();
  run();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::string IconvCommand(FileRunMode mode) {
  const Files& f = TheFiles();
  return mode == FileRunMode::kEncode ? "iconv -f CP1251 -t UTF-8 '" + f.win() + "' > '" + f.out() + "'"
                                      : "iconv -f UTF-8 -t CP1251 '" + f.utf() + "' > '" + f.out() + "'";
}

void BM_IconvCommand(benchmark::State& state, FileRunMode mode) {
  const std::string command = IconvCommand(mode);
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) state.SkipWithError("iconv failed");
  }
  const Files& f = TheFiles();
  state.SetBytesProcessed(state.iterations() *
                          static_cast<std::int64_t>(f.size(mode == FileRunMode::kEncode ? f.win() : f.utf())));
}

template <std::size_t Capacity>
void BM_Run(benchmark::State& state, FileRunMode mode) {
  const Files& f = TheFiles();
  const std::string input = mode == FileRunMode::kEncode ? f.win() : f.utf();
  const std::string command = IconvCommand(mode);
  double total = 0;
  double iconv = 0;
  std::uint64_t lines = 0;
  for (auto _ : state) {
    // The iconv command beside every run, so that both see the same machine.
    state.PauseTiming();
    iconv += Seconds([&] {
      if (std::system(command.c_str()) != 0) state.SkipWithError("iconv failed");
    });
    state.ResumeTiming();
    FileRunOutcome r;
    // The window's records are the small ones, and it reads through whatever happens to the output.
    const FileRunOptions options{.mode = mode, .read_through = Capacity == 128};
    total += Seconds([&] { r = FileRun<Capacity>(input, f.out(), options, [&](const FileRunText&) { ++lines; }); });
    if (!r.done() || r.summary.refused_lines != 0) state.SkipWithError("the run failed");
  }
  benchmark::DoNotOptimize(lines);
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(f.size(input)));
  state.counters["x_iconv"] = total / iconv;
}

void BM_Run64KiB(benchmark::State& state, FileRunMode mode) { BM_Run<65536>(state, mode); }
void BM_Run128(benchmark::State& state, FileRunMode mode) { BM_Run<128>(state, mode); }

const auto kEncode = FileRunMode::kEncode;
const auto kDecode = FileRunMode::kDecode;

BENCHMARK_CAPTURE(BM_IconvCommand, encode, kEncode)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Run64KiB, encode_tool, kEncode)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Run128, encode_window, kEncode)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_IconvCommand, decode, kDecode)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Run64KiB, decode_tool, kDecode)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Run128, decode_window, kDecode)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
