// SPDX-License-Identifier: MIT
// --in-place -r over many small files, as the disk sees it: 10,000 Russian text files of 2 to 20 KiB in one
// folder on the system's temporary file system, converted in place by the tool's own run, once with every sync
// and once with syncs turned off (a seam whose fsync does nothing). Each iteration runs both on the same files,
// alternating the direction (Windows-1251 to KOI8-R and back) so that every run changes every file; the counters
// give files per second of each and `synced_share`, the synced run's files per second as a share of the other's.
//
//   build/release/bench/cli/kestrelon_in_place_bench [--benchmark_min_time=...]

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <sstream>
#include <string>

#include "cli/conv_tool.h"
#include "tests/support/russian_text.h"
#include "tests/support/temp_dir.h"
#include "textfile/sys.h"

using textfile::PosixSys;
using textfile::SetSys;
using textfile::Sys;

namespace {

constexpr int kFiles = 10'000;

// The tree, made once: sizes drawn evenly from 2 to 20 KiB.
const testsupport::TempDir& Tree() {
  static const testsupport::TempDir dir(std::filesystem::temp_directory_path());
  static const bool made = [] {
    std::mt19937 sizes(2026);
    std::uniform_int_distribution<std::size_t> size(2 << 10, 20 << 10);
    const std::string text = testsupport::RussianText(20 << 10);
    for (int i = 0; i < kFiles; ++i)
      testsupport::WriteBytes(dir / ("f" + std::to_string(i) + ".txt"), text.substr(0, size(sizes)));
    return true;
  }();
  (void)made;
  return dir;
}

// One run of the tool over the tree; gives its seconds.
double RunOnce(bool forward) {
  std::ostringstream err;
  const auto start = std::chrono::steady_clock::now();
  const int status = cli::run({"-f", forward ? "cp1251" : "koi8-r", "-t", forward ? "koi8-r" : "cp1251", "--in-place",
                               "-r", Tree().path().string()},
                              0, 1, err);
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  if (status != 0) throw std::runtime_error(err.str());
  return took.count();
}

void BM_InPlaceManySmallFiles(benchmark::State& state) {
  Sys no_sync = PosixSys();
  no_sync.fsync = [](int) { return 0; };
  Tree();
  bool forward = true;
  double synced = 0, unsynced = 0;
  for (auto _ : state) {
    const double with = RunOnce(forward);
    forward = !forward;
    const Sys* previous = SetSys(&no_sync);
    const double without = RunOnce(forward);
    SetSys(previous);
    forward = !forward;
    synced += with;
    unsynced += without;
    state.SetIterationTime(with);
  }
  const double runs = static_cast<double>(state.iterations());
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kFiles);
  state.counters["files_per_s_synced"] = kFiles * runs / synced;
  state.counters["files_per_s_unsynced"] = kFiles * runs / unsynced;
  state.counters["synced_share"] = unsynced / synced;
}
BENCHMARK(BM_InPlaceManySmallFiles)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
