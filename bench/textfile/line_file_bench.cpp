// SPDX-License-Identifier: MIT
// Copying a 64 MiB text file line by line through the record, beside a plain read/write copy of the same
// file in 64 KiB blocks. Each loop run reports MB/s and its time as a multiple of the plain copies made
// between its iterations (x_plain).

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/russian_text.h"
#include "tests/support/temp_dir.h"
#include "textfile/line_file.h"
#include "textfile/sys.h"

using namespace textfile;

namespace {

constexpr std::size_t kFileSize = std::size_t{64} << 20;

class Files {
 public:
  // dir_ is declared before input_ and output_, so it is built first and the two paths can be made
  // from it; the input is generated once, with seed 12345, so every benchmark reads the same
  // bytes.
  Files() : dir_(std::filesystem::temp_directory_path()), input_(dir_ / "in.txt"), output_(dir_ / "out.txt") {
    testsupport::WriteBytes(input_, testsupport::RussianText(kFileSize, 12345));
  }
  const std::string& input() const { return input_; }
  const std::string& output() const { return output_; }

 private:
  testsupport::TempDir dir_;
  std::string input_;
  std::string output_;
};

// A function-local static: the files are made on the first call, which happens before any timed
// loop, and are shared by every benchmark in the run.
const Files& TheFiles() {
  static Files files;
  return files;
}

// The baseline copy: 64 KiB reads until read gives 0 (end) or fails, and any short write aborts
// the program.
void PlainCopy(const std::string& from, const std::string& to) {
  const int in = ::open(from.c_str(), O_RDONLY);
  const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
  // Static, so the block is allocated once and no allocation falls inside a timed copy.
  static std::vector<char> block(std::size_t{64} << 10);
  for (;;) {
    const ssize_t got = ::read(in, block.data(), block.size());
    if (got <= 0) break;
    if (::write(out, block.data(), static_cast<std::size_t>(got)) != got) std::abort();
  }
  ::close(in);
  ::close(out);
}

double Seconds(auto&& run) {
  const auto start = std::chrono::steady_clock::now();
  run();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_PlainCopy64KiB(benchmark::State& state) {
  const Files& files = TheFiles();
  for (auto _ : state) PlainCopy(files.input(), files.output());
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kFileSize));
}

// The read loop as the file commands run it: at-end test, read line, skip line, write, line end. With
// `kTake`, read line and skip line are one call that hands out a view of the buffer.
template <bool kTake, class File>
void CopyLines(File& in, File& out, std::string& line) {
  while (!LineFileAtEnd(in)) {
    if constexpr (kTake) {
      LineFileWrite(out, LineFileTakeLine(in, line));
    } else {
      LineFileReadLine(in, line);
      LineFileSkipLine(in);
      LineFileWrite(out, line);
    }
    LineFileWriteLineEnd(out);
  }
}

template <std::size_t Capacity, bool kTake = false>
void BM_LineLoop(benchmark::State& state) {
  const Files& files = TheFiles();
  auto in = std::make_unique<BasicLineFile<Capacity>>();
  auto out = std::make_unique<BasicLineFile<Capacity>>();
  std::string line;
  double total = 0;
  double plain = 0;
  for (auto _ : state) {
    // A plain copy beside every run, so that both see the same machine.
    state.PauseTiming();
    // The plain copy runs with timing paused, but its own seconds are kept: x_plain = total /
    // plain, so 1.5 means the line loop took one and a half times as long as the plain copies made
    // beside it.
    plain += Seconds([&] { PlainCopy(files.input(), files.output()); });
    state.ResumeTiming();
    total += Seconds([&] {
      LineFileAssign(*in, files.input());
      LineFileOpenRead(*in);
      LineFileAssign(*out, files.output());
      LineFileCreate(*out);
      CopyLines<kTake>(*in, *out, line);
      LineFileClose(*in);
      LineFileClose(*out);
    });
    // Errors are checked only after both files are closed, so a failure in any step of the run
    // shows here.
    if (LineFileError(*in) || LineFileError(*out)) state.SkipWithError("a file operation failed");
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kFileSize));
  state.counters["x_plain"] = total / plain;
}

// The record's own work, without the kernel: reads come from memory and writes go nowhere.
struct MemorySys {
  // The hooks are plain static functions stored in Sys, so the shared state they read must be
  // static too.
  static inline std::string data;
  static inline std::size_t offset = 0;
  static int Open(const char* path, int, mode_t) {
    // The path's first character tells the two files apart: "in" rewinds the data and gets
    // descriptor 1000; any other path gets 1001.
    if (path[0] == 'i') offset = 0;
    return path[0] == 'i' ? 1000 : 1001;
  }
  static ssize_t Read(int, void* buf, std::size_t n) {
    // At the end of the data n becomes 0, and a read of 0 bytes ends the file.
    n = std::min(n, data.size() - offset);
    std::memcpy(buf, data.data() + offset, n);
    offset += n;
    return static_cast<ssize_t>(n);
  }
  static ssize_t Write(int, const void*, std::size_t n) { return static_cast<ssize_t>(n); }
  static int Close(int) { return 0; }
  // Every descriptor is reported as a regular file whose inode number is the descriptor, so "in"
  // and "out" get different inode numbers.
  static int Kind(int fd, struct stat* st) {
    *st = {};
    st->st_mode = S_IFREG;
    st->st_ino = static_cast<ino_t>(fd);
    return 0;
  }
  static int Truncate(int, off_t) { return 0; }
  static int Nonblocking(int, bool) { return 0; }
  // Starts from the real calls and replaces only the ones the line loop uses here.
  static inline const Sys kSys = [] {
    Sys sys = PosixSys();
    sys.open = Open;
    sys.read = Read;
    sys.write = Write;
    sys.close = Close;
    sys.fstat = Kind;
    sys.ftruncate = Truncate;
    sys.set_nonblocking = Nonblocking;
    return sys;
  }();
};

template <std::size_t Capacity, bool kTake = false>
void BM_LineLoopInMemory(benchmark::State& state) {
  // Loaded once, on the first call, outside the timed loop; the file must hold at least kFileSize
  // bytes, or the program aborts.
  if (MemorySys::data.empty()) {
    std::FILE* f = std::fopen(TheFiles().input().c_str(), "rb");
    MemorySys::data.resize(kFileSize);
    if (std::fread(MemorySys::data.data(), 1, kFileSize, f) != kFileSize) std::abort();
    std::fclose(f);
  }
  // The previous table is restored after the loop, so benchmarks that run later use the real calls
  // again.
  const Sys* previous = SetSys(&MemorySys::kSys);
  auto in = std::make_unique<BasicLineFile<Capacity>>();
  auto out = std::make_unique<BasicLineFile<Capacity>>();
  std::string line;
  for (auto _ : state) {
    LineFileAssign(*in, "in");
    LineFileOpenRead(*in);
    LineFileAssign(*out, "out");
    LineFileCreate(*out);
    CopyLines<kTake>(*in, *out, line);
    LineFileClose(*in);
    LineFileClose(*out);
  }
  SetSys(previous);
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kFileSize));
}

BENCHMARK(BM_PlainCopy64KiB)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LineLoop<65536>)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LineLoop<65536, true>)->Unit(benchmark::kMillisecond)->UseRealTime();
// With 128-byte records this benchmark runs a single iteration.
BENCHMARK(BM_LineLoop<128>)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_LineLoopInMemory<65536>)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LineLoopInMemory<65536, true>)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LineLoopInMemory<128>)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
