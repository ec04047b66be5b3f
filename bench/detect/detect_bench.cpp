// SPDX-License-Identifier: MIT
// Speed of the detector beside ICU's charset detector and uchardet, on the same inputs in the same run.
//
// Inputs (made once, then reused: no page faults are measured): Russian prose in Windows-1251 and in UTF-8 from 8
// bytes to 16 MiB; 64 MiB of ASCII, the worst case for us (every byte is looked at); 64 MiB of ASCII that ends in a
// line of 1251 text. The peers read their whole input, as they are meant to be used; we read samples of large
// inputs. Every benchmark reports bytes of input per second; the summary at the end gives the median of the
// repetitions, the time of one call, the ratio of ours to the faster peer, and the allocations one call of ours makes.
// Mojibake repair's speed follows (repair/...: text as it is, and UTF-8 read as 1251, in bytes of the text given to
// repair per second).
// Run: build/release/bench/detect/kestrelon_detect_bench  (5 repetitions by default; --benchmark_filter=... as usual)

#include <benchmark/benchmark.h>
#include <uchardet.h>
#include <unicode/ucsdet.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <new>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "detect/detect.h"
#include "detect/repair.h"
#include "detect/standard.h"
#include "tests/conv/oracle.h"

// Every allocation of the program is counted, so that a benchmark of ours can say how many one call makes.
namespace {
std::atomic<std::uint64_t> allocations{0};
}  // namespace

void* operator new(std::size_t size) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

std::string iconv_once(const char* from, const char* to, const std::string& in) {
  const auto out = iconv_convert(from, to, in);
  if (!out) throw std::runtime_error(std::string("iconv ") + from + " -> " + to);
  return *out;
}

// Russian prose in UTF-8: words drawn with a fixed seed, commas and full stops, lines of about 70 characters.
std::string russian_utf8(std::size_t size) {
  static const char* const kWords[] = {
      "и",      "в",       "не",     "на",      "что",    "он",     "с",       "как",   "это",    "по",
      "но",     "из",      "к",      "у",       "за",     "от",     "так",     "же",    "было",   "только",
      "время",  "человек", "сказал", "который", "жизнь",  "между",  "вдруг",   "глаза", "дело",   "рука",
      "слово",  "место",   "день",   "ничего",  "теперь", "голова", "сторона", "лицо",  "друг",   "дом",
      "работа", "вопрос",  "свой",   "всё",     "Москва", "ёлка",   "подъезд", "щука",  "жёлтый", "юность"};
  std::mt19937 rng(1251);
  std::string text;
  std::size_t line = 0;
  while (text.size() < size + 64) {
    const std::string word = kWords[rng() % std::size(kWords)];
    text += word;
    line += word.size() / 2 + 1;
    const auto p = rng() % 100;
    text += p < 8 ? ", " : p < 14 ? ". " : " ";
    if (line > 70) {
      text += "\r\n";
      line = 0;
    }
  }
  text.resize(text.rfind(' ', size - 1) + 1);  // a blank: the end of a whole character
  return text;
}

std::string ascii_text(std::size_t size) {
  std::string text;
  while (text.size() < size) text += "The quick brown fox jumps over the lazy dog, 2024.\r\n";
  text.resize(size);
  return text;
}

const std::string& input(const std::string& kind, std::size_t size) {
  static std::map<std::pair<std::string, std::size_t>, std::string> made;
  std::string& in = made[{kind, size}];
  if (in.empty()) {
    if (kind == "utf-8") {
      in = russian_utf8(size);
    } else if (kind == "1251") {
      in = iconv_once("UTF-8", "CP1251", russian_utf8(size * 2)).substr(0, size);
    } else if (kind == "ascii") {
      in = ascii_text(size);
    } else {  // "ascii+1251": the Cyrillic only in the last line
      in = ascii_text(size - 256) + iconv_once("UTF-8", "CP1251", russian_utf8(256)).substr(0, 256);
    }
  }
  return in;
}

// The program's detector: every code page of the registry, and the multi-byte forms.
const detect::Detector& detector() {
  static const detect::Detector& instance = detect::standard_detector();
  return instance;
}

void report(benchmark::State& state, std::size_t bytes) {
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes));
}

void BM_ours(benchmark::State& state, const std::string& kind, std::size_t size) {
  const std::string& in = input(kind, size);
  const std::uint64_t before = allocations.load();
  for (auto _ : state) {
    const detect::Detection d = detector().detect(in);
    benchmark::DoNotOptimize(d.ranked.data());
  }
  state.counters["allocs/call"] =
      static_cast<double>(allocations.load() - before) / static_cast<double>(state.iterations());
  report(state, in.size());
}

void BM_icu(benchmark::State& state, const std::string& kind, std::size_t size) {
  const std::string& in = input(kind, size);
  UErrorCode status = U_ZERO_ERROR;
  UCharsetDetector* detector = ucsdet_open(&status);
  for (auto _ : state) {
    ucsdet_setText(detector, in.data(), static_cast<std::int32_t>(in.size()), &status);
    const UCharsetMatch* match = ucsdet_detect(detector, &status);
    benchmark::DoNotOptimize(match);
  }
  ucsdet_close(detector);
  if (U_FAILURE(status)) state.SkipWithError("ICU failed");
  report(state, in.size());
}

void BM_uchardet(benchmark::State& state, const std::string& kind, std::size_t size) {
  const std::string& in = input(kind, size);
  uchardet_t detector = uchardet_new();
  for (auto _ : state) {
    uchardet_reset(detector);
    uchardet_handle_data(detector, in.data(), in.size());
    uchardet_data_end(detector);
    benchmark::DoNotOptimize(uchardet_get_charset(detector));
  }
  uchardet_delete(detector);
  report(state, in.size());
}

// Mojibake repair on Russian prose in UTF-8, as it is ("fine": every chain is tried and refused) and read as 1251.
void BM_repair(benchmark::State& state, bool damaged, std::size_t size) {
  const std::string& fine = input("utf-8", size);
  const std::string in = damaged ? iconv_once("CP1251", "UTF-8", fine) : fine;
  for (auto _ : state) {
    const detect::Repair r = detect::repair(in);
    benchmark::DoNotOptimize(r.text.data());
  }
  report(state, in.size());
}

struct Case {
  const char* kind;
  std::size_t size;
};
constexpr std::size_t KiB = 1024, MiB = 1024 * KiB;
const Case kCases[] = {
    {"1251", 8},         {"1251", 16},
    {"1251", 64},        {"1251", 1 * KiB},
    {"1251", 64 * KiB},  {"1251", 1 * MiB},
    {"1251", 16 * MiB},  {"utf-8", 16},
    {"utf-8", 64},       {"utf-8", 1 * KiB},
    {"utf-8", 64 * KiB}, {"utf-8", 16 * MiB},
    {"ascii", 64 * MiB}, {"ascii+1251", 64 * MiB},
};

std::string label(const Case& c) {
  const std::string size = c.size >= MiB   ? std::to_string(c.size / MiB) + "MiB"
                           : c.size >= KiB ? std::to_string(c.size / KiB) + "KiB"
                                           : std::to_string(c.size) + "B";
  return std::string(c.kind) + "/" + size;
}

// Medians of the repetitions, per benchmark name: rate in MiB/s (as Google Benchmark's own lines print bytes per
// second, in units of 2^20) and CPU time of one call in microseconds.
class Summary : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration || run.error_occurred) continue;
      const auto rate = run.counters.find("bytes_per_second");
      if (rate == run.counters.end()) continue;
      rates_[run.run_name.function_name].push_back(rate->second.value / (1024.0 * 1024.0));
      calls_[run.run_name.function_name].push_back(run.GetAdjustedCPUTime() * 1e-3);  // ns -> us
      const auto allocs = run.counters.find("allocs/call");
      if (allocs != run.counters.end()) allocs_[run.run_name.function_name].push_back(allocs->second.value);
    }
  }
  void print() {
    std::printf("\nMedian of the repetitions (CPU time); ratio = ours / the faster of ICU and uchardet\n");
    std::printf("%-22s %12s %12s %12s %7s %14s %12s\n", "input", "ICU MiB/s", "uchardet", "ours MiB/s", "ratio",
                "ours us/call", "allocs/call");
    for (const Case& c : kCases) {
      const std::string base = label(c);
      if (rates_[base + "/ours"].empty()) continue;  // not run (--benchmark_filter)
      const double ours = median(rates_[base + "/ours"]), icu = median(rates_[base + "/icu"]),
                   uchardet = median(rates_[base + "/uchardet"]);
      std::printf("%-22s %12.1f %12.1f %12.1f %7.1f %14.2f %12.1f\n", base.c_str(), icu, uchardet, ours,
                  ours / std::max(icu, uchardet), median(calls_[base + "/ours"]), median(allocs_[base + "/ours"]));
    }
  }

 private:
  static double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  }
  std::map<std::string, std::vector<double>> rates_, calls_, allocs_;
};

}  // namespace

int main(int argc, char** argv) {
  for (const Case& c : kCases) {
    const std::string base = label(c);
    benchmark::RegisterBenchmark((base + "/icu").c_str(), BM_icu, c.kind, c.size);
    benchmark::RegisterBenchmark((base + "/uchardet").c_str(), BM_uchardet, c.kind, c.size);
    benchmark::RegisterBenchmark((base + "/ours").c_str(), BM_ours, c.kind, c.size);
  }
  for (const std::size_t size : {std::size_t{64}, 64 * KiB, 1 * MiB}) {
    const std::string base = label({"", size});
    benchmark::RegisterBenchmark(("repair/fine" + base).c_str(), BM_repair, false, size);
    benchmark::RegisterBenchmark(("repair/utf-8-as-1251" + base).c_str(), BM_repair, true, size);
  }
  std::vector<char*> args(argv, argv + argc);
  std::string repetitions = "--benchmark_repetitions=5";
  if (std::none_of(args.begin(), args.end(),
                   [](const char* a) { return std::string(a).find("repetitions") != std::string::npos; }))
    args.push_back(repetitions.data());
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  Summary summary;
  benchmark::RunSpecifiedBenchmarks(&summary);
  summary.print();
  benchmark::Shutdown();
  return 0;
}
