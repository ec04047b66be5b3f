// SPDX-License-Identifier: MIT
#include "cpu/features.h"

namespace cpu {

const Features& features() {
  // Initialised once by the lambda on the first call; the language makes that initialisation
  // happen once even when threads race, and every later call returns a reference to the same
  // object.
  static const Features present = [] {
    Features f;
#if defined(__x86_64__)
    __builtin_cpu_init();  // static initialisers may run before the library's own
    f.sse2 = __builtin_cpu_supports("sse2");
    f.popcnt = __builtin_cpu_supports("popcnt");
    f.bmi = __builtin_cpu_supports("bmi");
    f.bmi2 = __builtin_cpu_supports("bmi2");
    f.avx2 = __builtin_cpu_supports("avx2");
    f.avx512f = __builtin_cpu_supports("avx512f");
    f.avx512bw = __builtin_cpu_supports("avx512bw");
    f.avx512vl = __builtin_cpu_supports("avx512vl");
    f.avx512vbmi = __builtin_cpu_supports("avx512vbmi");
    f.avx512vbmi2 = __builtin_cpu_supports("avx512vbmi2");
#endif
    // Off x86-64 the block above is compiled out, so every field keeps its default of false.
    return f;
  }();
  return present;
}

}  // namespace cpu
