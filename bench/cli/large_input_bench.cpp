// SPDX-License-Identifier: MIT
// kestrelon-conv over large inputs in every mode: a file of 1 GiB and a single line of 100 MiB. Each run is a
// child process, and its peak resident memory (ru_maxrss) is reported beside its time, with the iconv command's
// on the same input in the same run (x_iconv: our time as a multiple of iconv's).
//
//   build/bin/kestrelon_large_input_bench            (inputs go to $TMPDIR: about 6 GiB at most, removed after)
//
// Counters: peak_rss_MiB (ours), iconv_rss_MiB, x_iconv. The goal is a flat peak, at most 64 MiB, whatever the
// input; utf8-norm to standard output holds the checked text in an unnamed temporary file, not in memory.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "conv/recode.h"
#include "conv/utf8_bridge.h"
#include "tests/support/russian_text.h"
#include "tests/support/temp_dir.h"

namespace {

constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;
constexpr std::uint64_t kFileSize = 1024 * kMiB;
constexpr std::uint64_t kLineSize = 100 * kMiB;

enum class Text { kWin, kKoi, kUtf8 };
enum class Shape { kFile, kLine };

// The inputs, made once on the disk (as a user's files are) and removed at the end.
class Inputs {
 public:
  Inputs() : dir_(std::filesystem::temp_directory_path()) {
    std::string chunk = testsupport::RussianText(kMiB, 77);
    chunk.resize(chunk.rfind("\r\n") + 2);
    std::string words = chunk;
    std::replace(words.begin(), words.end(), '\r', ' ');
    std::replace(words.begin(), words.end(), '\n', ' ');
    const std::string utf8_chunk = conv::Norm_Utf8Convert(chunk), utf8_words = conv::Norm_Utf8Convert(words);
    Repeat(Path(Text::kWin, Shape::kFile), chunk, kFileSize, "");
    Repeat(Path(Text::kKoi, Shape::kFile), conv::Win_KoiConvert(chunk), kFileSize, "");
    Repeat(Path(Text::kUtf8, Shape::kFile), utf8_chunk, kFileSize, "");
    Repeat(Path(Text::kWin, Shape::kLine), words, kLineSize, "\r\n");
    Repeat(Path(Text::kKoi, Shape::kLine), conv::Win_KoiConvert(words), kLineSize, "\r\n");
    Repeat(Path(Text::kUtf8, Shape::kLine), utf8_words, kLineSize, "\r\n");
  }
  std::string Path(Text text, Shape shape) const {
    static const char* const kNames[] = {"win", "koi", "utf8"};
    return dir_ / (std::string(kNames[static_cast<int>(text)]) + (shape == Shape::kFile ? "-file.txt" : "-line.txt"));
  }
  std::string Output() const { return dir_ / "out.txt"; }

 private:
  // `chunk` again and again up to `size` bytes, then `end`.
  static void Repeat(const std::string& path, const std::string& chunk, std::uint64_t size, const char* end) {
    std::ofstream out(path, std::ios::binary);
    for (std::uint64_t done = 0; done < size; done += chunk.size())
      out.write(chunk.data(), static_cast<std::streamsize>(std::min<std::uint64_t>(chunk.size(), size - done)));
    out << end;
  }
  testsupport::TempDir dir_;
};

const Inputs& TheInputs() {
  static const Inputs inputs;
  return inputs;
}

struct Measured {
  double seconds;
  double peak_mib;
  int status;
};

// Runs `argv` with standard output into `to`; its time and its peak resident memory.
Measured Measure(const std::vector<std::string>& argv, const std::string& to) {
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int in = ::open("/dev/null", O_RDONLY);
    const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(in, 0);
    ::dup2(out, 1);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  int status = 0;
  rusage usage{};
  ::wait4(pid, &status, 0, &usage);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return {seconds, static_cast<double>(usage.ru_maxrss) / 1024.0, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

struct Mode {
  const char* name;
  Text input;
  bool to_standard_output;
  const char* iconv_from;
  const char* iconv_to;
};

void BM_Tool(benchmark::State& state, Mode mode, Shape shape) {
  const Inputs& inputs = TheInputs();
  const std::string input = inputs.Path(mode.input, shape);
  const std::string output = inputs.Output();
  std::vector<std::string> ours = {KESTRELON_CONV_PROGRAM, mode.name, input};
  if (!mode.to_standard_output) ours.push_back(output);
  Measured us{}, iconv{};
  for (auto _ : state) {
    us = Measure(ours, "/dev/null");
    if (us.status != 0) state.SkipWithError("kestrelon-conv failed");
    state.SetIterationTime(us.seconds);
    std::filesystem::remove(output);
    iconv = Measure({"iconv", "-f", mode.iconv_from, "-t", mode.iconv_to, input},
                    mode.to_standard_output ? "/dev/null" : output);
    std::filesystem::remove(output);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(std::filesystem::file_size(input)));
  state.counters["peak_rss_MiB"] = us.peak_mib;
  state.counters["iconv_rss_MiB"] = iconv.peak_mib;
  state.counters["x_iconv"] = us.seconds / iconv.seconds;
}

const Mode kModes[] = {
    {"win-koi", Text::kWin, false, "CP1251", "KOI8-R//TRANSLIT"},
    {"koi-win", Text::kKoi, false, "KOI8-R", "CP1251//TRANSLIT"},
    {"norm-utf8", Text::kWin, false, "CP1251", "UTF-8"},
    {"utf8-norm", Text::kUtf8, false, "UTF-8", "CP1251//TRANSLIT"},
    {"utf8-norm", Text::kUtf8, true, "UTF-8", "CP1251//TRANSLIT"},
    {"encode", Text::kWin, false, "CP1251", "UTF-8"},
    {"decode", Text::kUtf8, false, "UTF-8", "CP1251//TRANSLIT"},
};

const int kRegistered = [] {
  for (const Shape shape : {Shape::kFile, Shape::kLine}) {
    for (const Mode& m : kModes) {
      const std::string name = std::string(m.name) + (m.to_standard_output ? "_to_stdout" : "") +
                               (shape == Shape::kFile ? "/file_1GiB" : "/line_100MiB");
      benchmark::RegisterBenchmark(name.c_str(), BM_Tool, m, shape)
          ->Iterations(1)
          ->UseManualTime()
          ->Unit(benchmark::kMillisecond);
    }
  }
  return 0;
}();

}  // namespace

BENCHMARK_MAIN();
