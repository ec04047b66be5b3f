// Encode and decode runs over a 64 MiB Russian text file with the window's 128-byte records and the tool's
// 64 KiB ones, beside the iconv command on the same files. Each run reports MB/s of input and its time as a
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

namespace {

constexpr std::size_t kFileSize = std::size_t{64} << 20;

class Files {
 public:
  Files() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kestrelon-run-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    dir_ = pattern;
    // Words of Windows-1251 letters with blanks and commas, lines of 20 to 99 bytes, some indented, CR LF ends.
    std::string text;
    text.reserve(kFileSize + 256);
    unsigned seed = 2026;
    auto next = [&seed] { return (seed = seed * 1103515245u + 12345u) >> 16; };
    while (text.size() < kFileSize) {
      const std::size_t length = 20 + next() % 80;
      if (next() % 8 == 0) text += "    ";
      for (std::size_t i = 0; i < length; ++i) {
        const unsigned r = next() % 40;
        text.push_back(r < 32 ? static_cast<char>(0xE0 + r) : r < 38 ? ' ' : r == 38 ? ',' : static_cast<char>(0xC0 + next() % 32));
      }
      text += "\r\n";
    }
    Write(win(), text);
    Write(utf(), conv::Norm_Utf8Convert(text));
  }
  ~Files() { std::filesystem::remove_all(dir_); }
  std::string win() const { return (dir_ / "win.txt").string(); }
  std::string utf() const { return (dir_ / "utf.txt").string(); }
  std::string out() const { return (dir_ / "out.txt").string(); }
  std::uint64_t size(const std::string& path) const { return std::filesystem::file_size(path); }

 private:
  static void Write(const std::string& path, const std::string& bytes) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) std::abort();
    std::fclose(f);
  }
  std::filesystem::path dir_;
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
void BM_Run(benchmark::State& state, FileRunMode mode, FileRunOutput how) {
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
    total += Seconds([&] { r = FileRun<Capacity>(input, f.out(), mode, how, [&](const FileRunLine&) { ++lines; }); });
    if (!r.done() || r.summary.refused_lines != 0) state.SkipWithError("the run failed");
  }
  benchmark::DoNotOptimize(lines);
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(f.size(input)));
  state.counters["x_iconv"] = total / iconv;
}

void BM_Run64KiB(benchmark::State& state, FileRunMode mode, FileRunOutput how) { BM_Run<65536>(state, mode, how); }
void BM_Run128(benchmark::State& state, FileRunMode mode, FileRunOutput how) { BM_Run<128>(state, mode, how); }

const auto kEncode = FileRunMode::kEncode;
const auto kDecode = FileRunMode::kDecode;
const auto kDirect = FileRunOutput::kDirect;
const auto kReplace = FileRunOutput::kReplaceAtEnd;

BENCHMARK_CAPTURE(BM_IconvCommand, encode, kEncode)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Run64KiB, encode_replacing, kEncode, kReplace)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Run128, encode_direct, kEncode, kDirect)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_IconvCommand, decode, kDecode)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Run64KiB, decode_replacing, kDecode, kReplace)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Run128, decode_direct, kDecode, kDirect)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
