// SPDX-License-Identifier: MIT
// The four conversions beside glibc iconv(3) and ICU on the same deterministic input, in the same run.
//
// Inputs: realistic Russian text (words, blanks, punctuation, guillemets and dashes, CR LF line ends) of 1 MiB and
// 64 MiB in each source encoding, and pure ASCII of the same sizes.
// Each conversion runs as
//   ours/reused   into an output buffer allocated once (the way the command-line tool works)
//   ours/fresh    through the std::string functions, a new result each time (includes the kernel's page faults)
//   ours/<variant> each variant of the loops the processor runs (portable, avx2, avx512), reused buffer, beside a
//                 memcpy of the same input (1 MiB inputs only)
//   utf8-check    each variant's check of the UTF-8 input by the lenient rules, converting nothing (the first read of
//                 utf8-norm from a file to standard output), beside the same memcpy
//   iconv, icu    into an output buffer allocated once
// Every benchmark reports bytes of input per second of CPU time; the summary at the end gives the median of the
// repetitions and the ratio of ours to the faster peer. Run with --benchmark_repetitions=5 and
// --benchmark_enable_random_interleaving=true (the defaults of this program): repetitions in turn with the other
// benchmarks, so that a busy spell of the machine does not fall on one benchmark's repetitions alone and skew the
// ratios between them.

#include <benchmark/benchmark.h>
#include <iconv.h>
#include <time.h>
#include <unicode/ucnv.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "conv/converter.h"
#include "conv/kernels.h"
#include "conv/recode.h"
#include "conv/registry.h"
#include "conv/utf8_bridge.h"
#include "tests/conv/oracle.h"

using namespace conv;

namespace {

const CodePage& kNormal = *find_encoding("windows-1251")->page;
const ByteMap kWinKoi = make_byte_map(Win_KoiTable), kKoiWin = make_byte_map(Koi_WinTable);

// ---- inputs -----------------------------------------------------------------------------------------------------

std::string iconv_once(const char* from, const char* to, const std::string& in) {
  iconv_t cd = iconv_open(to, from);
  std::string out(in.size() * 3 + 16, '\0');
  char* src = const_cast<char*>(in.data());
  std::size_t src_left = in.size(), dst_left = out.size();
  char* dst = out.data();
  if (iconv(cd, &src, &src_left, &dst, &dst_left) == static_cast<std::size_t>(-1))
    throw std::runtime_error(std::string("iconv ") + from + " -> " + to);
  iconv_close(cd);
  out.resize(out.size() - dst_left);
  return out;
}

// Russian prose in UTF-8: words drawn with a fixed seed, sentences with commas, now and then a quotation in
// guillemets or a dash, lines of about 70 characters ended by CR LF.
std::string russian_utf8(std::size_t size) {
  static const char* const kWords[] = {
      "и",          "в",        "не",      "на",         "что",          "он",     "с",
      "как",        "это",      "по",      "но",         "из",           "к",      "у",
      "за",         "от",       "так",     "же",         "было",         "только", "время",
      "человек",    "сказал",   "который", "жизнь",      "между",        "вдруг",  "глаза",
      "дело",       "рука",     "слово",   "место",      "день",         "ничего", "теперь",
      "голова",     "сторона",  "лицо",    "друг",       "дом",          "ещё",    "работа",
      "вопрос",     "свой",     "всё",     "Москва",     "Россия",       "ёлка",   "подъезд",
      "объявление", "щука",     "жёлтый",  "шесть",      "юность",       "эхо",    "Ярослав",
      "Фёдор",      "Цветаева", "хорошо",  "пожалуйста", "здравствуйте", "2024"};
  std::mt19937 rng(1251);
  std::string text;
  text.reserve(size + 256);
  std::size_t line = 0;
  bool sentence_start = true;
  while (text.size() < size) {
    std::string word = kWords[rng() % std::size(kWords)];
    const auto r = rng() % 100;
    if (r < 3) word = "\xC2\xAB" + word + "\xC2\xBB";  // «word»
    text += word;
    line += word.size() / 2 + 1;
    sentence_start = false;
    const auto p = rng() % 100;
    if (p < 8) {
      text += ", ";
    } else if (p < 14) {
      text += ". ";
      sentence_start = true;
    } else if (p < 16) {
      text += " \xE2\x80\x94 ";  // an em dash between blanks
    } else {
      text += ' ';
    }
    if (line > 70) {
      text += "\r\n";
      line = 0;
    }
  }
  (void)sentence_start;
  // Cut at a line end, so that the text is whole UTF-8.
  text.resize(text.rfind("\r\n", size) + 2);
  return text;
}

std::string ascii_text(std::size_t size) {
  static const char* const kWords[] = {"the",  "quick", "brown",  "fox",   "jumps",  "over",  "lazy", "dog", "and",
                                       "runs", "into",  "forest", "while", "people", "watch", "2024", "it"};
  std::mt19937 rng(7);
  std::string text;
  while (text.size() < size) {
    text += kWords[rng() % std::size(kWords)];
    text += rng() % 12 == 0 ? ".\r\n" : " ";
  }
  text.resize(size);
  return text;
}

struct Inputs {
  std::string utf8, win, koi;
};

const Inputs& inputs(const std::string& kind, std::size_t size) {
  static std::map<std::pair<std::string, std::size_t>, Inputs> made;
  auto& in = made[{kind, size}];
  if (in.win.empty()) {
    if (kind == "ascii") {
      in.utf8 = in.win = in.koi = ascii_text(size);
    } else {
      // Sized so that the Windows-1251 text has about `size` bytes; each direction measures its own input.
      in.utf8 = russian_utf8(size * 19 / 10);
      in.win = iconv_once("UTF-8", "CP1251", in.utf8);
      in.koi = iconv_once("CP1251", "KOI8-R//TRANSLIT", in.win);  // guillemets and dashes have no KOI8-R form
    }
  }
  return in;
}

// ---- the peers --------------------------------------------------------------------------------------------------

class IconvPeer {
 public:
  IconvPeer(const char* from, const char* to) : cd_(iconv_open(to, from)) {}
  ~IconvPeer() { iconv_close(cd_); }
  std::size_t run(const std::string& in, char* out, std::size_t room) {
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    char* src = const_cast<char*>(in.data());
    std::size_t src_left = in.size(), dst_left = room;
    char* dst = out;
    if (iconv(cd_, &src, &src_left, &dst, &dst_left) == static_cast<std::size_t>(-1)) throw std::runtime_error("iconv");
    return room - dst_left;
  }

 private:
  iconv_t cd_;
};

class IcuPeer {
 public:
  IcuPeer(const char* from, const char* to) {
    UErrorCode e = U_ZERO_ERROR;
    from_ = ucnv_open(from, &e);
    to_ = ucnv_open(to, &e);
    if (U_FAILURE(e)) throw std::runtime_error("ucnv_open");
  }
  ~IcuPeer() {
    ucnv_close(from_);
    ucnv_close(to_);
  }
  std::size_t run(const std::string& in, char* out, std::size_t room) {
    UErrorCode e = U_ZERO_ERROR;
    const char* src = in.data();
    char* dst = out;
    UChar pivot[16384];
    UChar* pivot_source = pivot;
    UChar* pivot_target = pivot;
    ucnv_convertEx(to_, from_, &dst, out + room, &src, in.data() + in.size(), pivot, &pivot_source, &pivot_target,
                   pivot + std::size(pivot), true, true, &e);
    if (U_FAILURE(e)) throw std::runtime_error("ucnv_convertEx");
    return static_cast<std::size_t>(dst - out);
  }

 private:
  UConverter* from_;
  UConverter* to_;
};

// ---- the measured runs --------------------------------------------------------------------------------------------

struct Direction {
  const char* name;
  std::string Inputs::*source;
  const char* iconv_from;
  const char* iconv_to;
  const char* icu_from;
  const char* icu_to;
  std::size_t room_per_byte;
  std::size_t (*into)(const std::string&, char*);
  std::size_t (*fresh)(const std::string&);
  std::size_t (*with)(const kernels::Kernels&, const std::string&, char*);  // through one variant of the loops
};

const Direction kDirections[] = {
    {"win-koi", &Inputs::win, "CP1251", "KOI8-R//TRANSLIT", "windows-1251", "KOI8-R", 1,
     [](const std::string& in, char* out) { return win_koi_into(in, out), in.size(); },
     [](const std::string& in) { return Win_KoiConvert(in).size(); },
     [](const kernels::Kernels& k, const std::string& in, char* out) {
       return k.recode(kWinKoi, in.data(), in.size(), out).written;
     }},
    {"koi-win", &Inputs::koi, "KOI8-R", "CP1251", "KOI8-R", "windows-1251", 1,
     [](const std::string& in, char* out) { return koi_win_into(in, out), in.size(); },
     [](const std::string& in) { return Koi_WinConvert(in).size(); },
     [](const kernels::Kernels& k, const std::string& in, char* out) {
       return k.recode(kKoiWin, in.data(), in.size(), out).written;
     }},
    {"norm-utf8", &Inputs::win, "CP1251", "UTF-8", "windows-1251", "UTF-8", 3,
     [](const std::string& in, char* out) { return norm_utf8_into(in, out); },
     [](const std::string& in) { return Norm_Utf8Convert(in).size(); },
     [](const kernels::Kernels& k, const std::string& in, char* out) {
       return k.page_to_utf8(kNormal, in.data(), in.size(), out);
     }},
    {"utf8-norm", &Inputs::utf8, "UTF-8", "CP1251", "UTF-8", "windows-1251", 1,
     [](const std::string& in, char* out) {
       const auto step =
           kernels::best().utf8_to_page(kNormal, kernels::Utf8Rules::kLenient, true, in.data(), in.size(), out, true);
       if (!step.result.ok()) throw std::runtime_error("refused");
       return step.written;
     },
     [](const std::string& in) { return Utf8_NormConvert(in).size(); },
     [](const kernels::Kernels& k, const std::string& in, char* out) {
       const auto step = k.utf8_to_page(kNormal, kernels::Utf8Rules::kLenient, true, in.data(), in.size(), out, true);
       if (!step.result.ok()) throw std::runtime_error("refused");
       return step.written;
     }},
};

// Rates of every repetition, by "direction/input/runner".
std::map<std::string, std::vector<double>>& rates() {
  static std::map<std::string, std::vector<double>> all;
  return all;
}

// CPU time of the process, page faults included: on a shared machine this is steadier than wall time.
double cpu_seconds() {
  timespec t;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

template <typename Body>
void measure(benchmark::State& state, const std::string& key, std::size_t bytes, Body body) {
  const double start = cpu_seconds();
  std::size_t out = 0;
  for (auto _ : state) {
    out = body();
    benchmark::DoNotOptimize(out);
    benchmark::ClobberMemory();
  }
  const double seconds = cpu_seconds() - start;
  const double processed = static_cast<double>(state.iterations()) * static_cast<double>(bytes);
  state.SetBytesProcessed(static_cast<std::int64_t>(processed));
  state.counters["out_bytes"] = static_cast<double>(out);
  rates()[key].push_back(processed / seconds / 1e6);
}

void register_all() {
  for (const Direction& d : kDirections) {
    for (const char* kind : {"russian", "ascii"}) {
      for (std::size_t mib : {1u, 64u}) {
        const std::string input = std::string(kind) + "/" + std::to_string(mib) + "MiB";
        const std::string base = std::string(d.name) + "/" + input;
        const auto source = [&d, kind = std::string(kind), mib]() -> const std::string& {
          return inputs(kind, mib << 20).*(d.source);
        };
        benchmark::RegisterBenchmark((base + "/iconv").c_str(), [=](benchmark::State& state) {
          const std::string& in = source();
          std::vector<char> out(in.size() * 3 + 64);
          IconvPeer peer(d.iconv_from, d.iconv_to);
          measure(state, base + "/iconv", in.size(), [&] { return peer.run(in, out.data(), out.size()); });
        });
        benchmark::RegisterBenchmark((base + "/icu").c_str(), [=](benchmark::State& state) {
          const std::string& in = source();
          std::vector<char> out(in.size() * 3 + 64);
          IcuPeer peer(d.icu_from, d.icu_to);
          measure(state, base + "/icu", in.size(), [&] { return peer.run(in, out.data(), out.size()); });
        });
        benchmark::RegisterBenchmark((base + "/ours-reused").c_str(), [=](benchmark::State& state) {
          const std::string& in = source();
          std::vector<char> out(in.size() * d.room_per_byte + 64);
          d.into(in, out.data());  // touch the buffer once, as a reused one is
          measure(state, base + "/ours-reused", in.size(), [&] { return d.into(in, out.data()); });
        });
        benchmark::RegisterBenchmark((base + "/ours-fresh").c_str(), [=](benchmark::State& state) {
          const std::string& in = source();
          measure(state, base + "/ours-fresh", in.size(), [&] { return d.fresh(in); });
        });
        if (mib == 1) {
          for (const kernels::Kernels* k : kernels::available()) {
            const std::string key = base + "/ours-" + k->name;
            benchmark::RegisterBenchmark(key.c_str(), [=](benchmark::State& state) {
              const std::string& in = source();
              std::vector<char> out(in.size() * d.room_per_byte + 64);
              d.with(*k, in, out.data());
              measure(state, key, in.size(), [&] { return d.with(*k, in, out.data()); });
            });
          }
        }
      }
    }
  }
  // The check that reads the UTF-8 input and writes nothing.
  for (const char* kind : {"russian", "ascii"}) {
    for (const kernels::Kernels* k : kernels::available()) {
      const std::string key = std::string("utf8-check/") + kind + "/1MiB/ours-" + k->name;
      benchmark::RegisterBenchmark(key.c_str(), [=](benchmark::State& state) {
        const std::string& in = inputs(kind, 1 << 20).utf8;
        measure(state, key, in.size(), [&] {
          if (k->lenient_utf8_fault(in.data(), in.size()) != in.size()) throw std::runtime_error("refused");
          return in.size();
        });
      });
    }
  }
  // The floor for a conversion of the same input into the same kind of reused buffer.
  for (const char* kind : {"russian", "ascii"}) {
    const std::string key = std::string("memcpy/") + kind + "/1MiB";
    benchmark::RegisterBenchmark(key.c_str(), [=](benchmark::State& state) {
      const std::string& in = inputs(kind, 1 << 20).win;
      std::vector<char> out(in.size());
      measure(state, key, in.size(), [&] {
        std::memcpy(out.data(), in.data(), in.size());
        return in.size();
      });
    });
  }
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

void print_summary() {
  std::printf("\nMedian MB/s of the repetitions (input bytes); ratio = ours / the faster of iconv and ICU\n");
  std::printf("%-28s %9s %9s %12s %7s %11s %7s\n", "conversion/input", "iconv", "icu", "ours-reused", "ratio",
              "ours-fresh", "ratio");
  for (const Direction& d : kDirections) {
    for (const char* kind : {"russian", "ascii"}) {
      for (std::size_t mib : {1u, 64u}) {
        const std::string base = std::string(d.name) + "/" + kind + "/" + std::to_string(mib) + "MiB";
        if (!rates().count(base + "/ours-reused")) continue;
        const double iconv_rate = median(rates()[base + "/iconv"]), icu_rate = median(rates()[base + "/icu"]);
        const double reused = median(rates()[base + "/ours-reused"]), fresh = median(rates()[base + "/ours-fresh"]);
        const double peer = std::max(iconv_rate, icu_rate);
        std::printf("%-28s %9.0f %9.0f %12.0f %6.1fx %11.0f %6.1fx\n", base.c_str(), iconv_rate, icu_rate, reused,
                    peer > 0 ? reused / peer : 0, fresh, peer > 0 ? fresh / peer : 0);
      }
    }
  }
  std::printf(
      "\nEach variant of the loops, 1 MiB in cache, reused buffer: median MB/s of input; memcpy = a copy of the\n"
      "Windows-1251 text of the same kind in this run; vs = the variant before the last / the last\n");
  std::printf("%-24s", "conversion/input");
  for (const kernels::Kernels* k : kernels::available()) std::printf(" %9s", k->name);
  std::printf(" %9s %7s %9s\n", "memcpy", "vs", "% memcpy");
  const auto row = [](const std::string& base, const char* kind) {
    if (!rates().count(base + "/ours-" + kernels::best().name)) return;
    std::printf("%-24s", base.c_str());
    std::vector<double> by_kernel;
    for (const kernels::Kernels* k : kernels::available()) {
      by_kernel.push_back(median(rates()[base + "/ours-" + k->name]));
      std::printf(" %9.0f", by_kernel.back());
    }
    const double copy = median(rates()[std::string("memcpy/") + kind + "/1MiB"]);
    const double before = by_kernel.size() > 1 ? by_kernel[by_kernel.size() - 2] : 0;
    std::printf(" %9.0f %6.2fx %8.0f%%\n", copy, before > 0 ? by_kernel.back() / before : 0,
                copy > 0 ? 100 * by_kernel.back() / copy : 0);
  };
  for (const Direction& d : kDirections)
    for (const char* kind : {"russian", "ascii"}) row(std::string(d.name) + "/" + kind + "/1MiB", kind);
  for (const char* kind : {"russian", "ascii"}) row(std::string("utf8-check/") + kind + "/1MiB", kind);
}

// ---- every encoding through the streaming converter -------------------------------------------------------------
// 1 MiB of the Russian text in each encoding, converted in pieces of 128 KiB (as the command-line tool reads) into one
// reused buffer, beside iconv on the same input. Each page's text is made from the UTF-8 text with look-alikes or '?'
// for what the page lacks, so every path runs to the end; page -> page runs with '?' for what the target lacks
// (counted) and with such characters dropped (counted), since Russian text in one page often holds characters
// (guillemets, dashes) that another lacks.
//   kestrelon_conv_bench --benchmark_filter='russian/1MiB|path/'   the figures of this table alone

constexpr std::size_t kPiece = 1 << 17;

std::size_t convert_all(const Encoding& from, const Encoding& to, Unmappable unmappable, std::string_view in,
                        char* out) {
  Converter c(from, to, {.unmappable = unmappable, .malformed = Malformed::kFail});
  std::size_t total = 0;
  for (std::size_t at = 0; at < in.size(); at += kPiece) {
    const Converter::Output r = c.feed(in.substr(at, kPiece), out + total);
    if (!r.result.ok()) throw std::runtime_error("refused");
    total += r.written;
  }
  return total + c.finish(out + total).written;
}

std::vector<char> room_for(std::string_view in) {
  return std::vector<char>(3 * in.size() + 16 * (in.size() / kPiece + 2));
}

// The Russian text in `e`, by way of the UTF-8 text.
const std::string& text_in(const Encoding& e) {
  static std::map<std::string_view, std::string> made;
  std::string& text = made[e.name];
  if (text.empty()) {
    const std::string& utf8 = inputs("russian", 1 << 20).utf8;
    std::vector<char> out = room_for(utf8);
    text.assign(out.data(), convert_all(*find_encoding("utf-8"), e, Unmappable::kSubstitute, utf8, out.data()));
  }
  return text;
}

// The same text with only what `page` holds, in UTF-8: what UTF-8 -> page converts without a loss.
const std::string& utf8_held_by(const Encoding& page) {
  static std::map<std::string_view, std::string> made;
  std::string& text = made[page.name];
  if (text.empty()) {
    const std::string& held = text_in(page);
    std::vector<char> out = room_for(held);
    text.assign(out.data(), convert_all(page, *find_encoding("utf-8"), Unmappable::kFail, held, out.data()));
  }
  return text;
}

struct PathRun {
  std::string key;
  const Encoding* from;
  const Encoding* to;
  Unmappable unmappable;
  bool with_iconv;
};

std::vector<PathRun>& path_runs() {
  static std::vector<PathRun> runs;
  return runs;
}

std::string path_key(std::string_view from, std::string_view to, Unmappable unmappable) {
  const std::string policy = unmappable == Unmappable::kSubstitute ? ""
                             : unmappable == Unmappable::kSkip     ? "/skip"
                                                                   : "/fail";
  return std::string(from) + ">" + std::string(to) + policy;
}

void register_path(const Encoding& from, const Encoding& to, Unmappable unmappable, bool with_iconv) {
  const std::string key = path_key(from.name, to.name, unmappable);
  path_runs().push_back({key, &from, &to, unmappable, with_iconv});
  // UTF-8 into a page reads the text that the page holds; the rest read the text in their source encoding.
  const auto source = [&from, &to]() -> const std::string& {
    return from.form == Form::kUtf8 && to.form == Form::kPage ? utf8_held_by(to) : text_in(from);
  };
  benchmark::RegisterBenchmark(("path/" + key + "/ours").c_str(), [=](benchmark::State& state) {
    const std::string& in = source();
    std::vector<char> out = room_for(in);
    convert_all(from, to, unmappable, in, out.data());
    measure(state, key + "/ours", in.size(), [&] { return convert_all(from, to, unmappable, in, out.data()); });
  })->MinTime(0.05);
  if (!with_iconv) return;
  benchmark::RegisterBenchmark(("path/" + key + "/iconv").c_str(), [=](benchmark::State& state) {
    const std::string& in = source();
    std::vector<char> out = room_for(in);
    IconvPeer peer(iconv_name(from.name), iconv_name(to.name));
    measure(state, key + "/iconv", in.size(), [&] { return peer.run(in, out.data(), out.size()); });
  })->MinTime(0.05);
}

void register_paths() {
  const Encoding& utf8 = *find_encoding("utf-8");
  std::vector<const Encoding*> pages;
  for (const Encoding& e : encodings())
    if (e.form == Form::kPage) pages.push_back(&e);
  for (const Encoding* p : pages) register_path(*p, utf8, Unmappable::kFail, true);
  for (const Encoding* p : pages) register_path(utf8, *p, Unmappable::kFail, true);
  for (const Encoding* p : pages)
    for (const Encoding* q : pages)
      if (p != q) register_path(*p, *q, Unmappable::kSubstitute, false);
  for (const Encoding* p : pages)
    for (const Encoding* q : pages)
      if (p != q) register_path(*p, *q, Unmappable::kSkip, false);
  const Encoding& le = *find_encoding("utf-16le");
  register_path(le, utf8, Unmappable::kFail, true);
  register_path(utf8, le, Unmappable::kFail, true);
  register_path(*find_encoding("windows-1251"), le, Unmappable::kFail, true);
}

void print_paths_summary() {
  const double norm_utf8 = median(rates()["norm-utf8/russian/1MiB/ours-reused"]);
  std::printf(
      "\nEvery encoding through the converter, 1 MiB of Russian text in pieces of 128 KiB, reused buffer.\n"
      "Median MB/s of input; vs iconv = ours / iconv; vs norm-utf8 = ours / Windows-1251 -> UTF-8 of the\n"
      "whole-text functions above (%.0f MB/s) in this run; vs 1251 = ours / the same path with Windows-1251 in\n"
      "place of the page, in this run (every page's conversions should be within 20 %% of Windows-1251's).\n",
      norm_utf8);
  std::printf("%-40s %9s %9s %9s %11s %8s\n", "from>to", "ours", "iconv", "vs iconv", "vs norm-utf8", "vs 1251");
  const auto rate_of = [](const std::string& key) { return rates().count(key) ? median(rates()[key]) : 0.0; };
  std::map<std::string, std::vector<std::pair<double, std::string>>> pairs;  // by policy
  for (const PathRun& run : path_runs()) {
    if (!rates().count(run.key + "/ours")) continue;  // filtered out
    const double ours = median(rates()[run.key + "/ours"]);
    if (run.from->form == Form::kPage && run.to->form == Form::kPage) {
      pairs[run.unmappable == Unmappable::kSkip ? "skip" : "substitute"].push_back({ours, run.key});
      continue;
    }
    const double iconv_rate = run.with_iconv ? median(rates()[run.key + "/iconv"]) : 0;
    const bool from_page = run.from->form == Form::kPage, to_page = run.to->form == Form::kPage;
    const double normal_rate = from_page || to_page
                                   ? rate_of(path_key(from_page ? kNormal.name : run.from->name,
                                                      to_page ? kNormal.name : run.to->name, run.unmappable) +
                                             "/ours")
                                   : 0;
    std::printf("%-40s %9.0f %9.0f %8.1fx %10.2fx %7.2fx\n", run.key.c_str(), ours, iconv_rate,
                iconv_rate > 0 ? ours / iconv_rate : 0, norm_utf8 > 0 ? ours / norm_utf8 : 0,
                normal_rate > 0 ? ours / normal_rate : 0);
  }
  std::printf("\nEvery page -> every other page; the whole-text win-koi above ran at %.0f MB/s in this run.\n",
              median(rates()["win-koi/russian/1MiB/ours-reused"]));
  for (auto& [policy, runs] : pairs) {
    std::sort(runs.begin(), runs.end());
    std::printf("  %-10s %zu pairs: slowest %s at %.0f MB/s, median %.0f MB/s\n", policy.c_str(), runs.size(),
                runs.front().second.c_str(), runs.front().first, runs[runs.size() / 2].first);
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<char*> args(argv, argv + argc);
  std::string repetitions = "--benchmark_repetitions=5", interleaving = "--benchmark_enable_random_interleaving=true";
  const auto given = [&args](const char* option) {
    return std::any_of(args.begin(), args.end(), [option](const char* a) { return std::strstr(a, option); });
  };
  if (!given("repetitions")) args.push_back(repetitions.data());
  if (!given("interleaving")) args.push_back(interleaving.data());
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  register_all();
  register_paths();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  print_summary();
  print_paths_summary();
  return 0;
}
