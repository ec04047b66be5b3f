// SPDX-License-Identifier: MIT
// The features the program believes in, against what the kernel tells of this processor in /proc/cpuinfo: a
// feature taken for present that is not would run an instruction the processor lacks.
#include "cpu/features.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>

namespace {

// The flags of the first processor in /proc/cpuinfo; empty where there is no such file.
std::set<std::string> KernelFlags() {
  std::ifstream in("/proc/cpuinfo");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("flags", 0) != 0) continue;
    std::istringstream words(line.substr(line.find(':') + 1));
    std::set<std::string> flags;
    for (std::string w; words >> w;) flags.insert(w);
    return flags;
  }
  return {};
}

struct FeatureCase {
  const char* flag;  // as /proc/cpuinfo names it
  bool cpu::Features::*field;
};
const FeatureCase kFeatureCases[] = {
    {"sse2", &cpu::Features::sse2},
    {"popcnt", &cpu::Features::popcnt},
    {"bmi1", &cpu::Features::bmi},
    {"bmi2", &cpu::Features::bmi2},
    {"avx2", &cpu::Features::avx2},
    {"avx512f", &cpu::Features::avx512f},
    {"avx512bw", &cpu::Features::avx512bw},
    {"avx512vl", &cpu::Features::avx512vl},
    {"avx512vbmi", &cpu::Features::avx512vbmi},
    {"avx512_vbmi2", &cpu::Features::avx512vbmi2},
};

TEST(Features, EachIsPresentExactlyWhenTheKernelListsIt) {
  const std::set<std::string> flags = KernelFlags();
  if (flags.empty()) GTEST_SKIP() << "no flags in /proc/cpuinfo";
  const cpu::Features& f = cpu::features();
  for (const FeatureCase& c : kFeatureCases) {
    SCOPED_TRACE(c.flag);
#if defined(__x86_64__)
    EXPECT_EQ(f.*c.field, flags.count(c.flag) == 1);
#else
    EXPECT_FALSE(f.*c.field);
#endif
  }
}

}  // namespace
