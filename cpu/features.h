// SPDX-License-Identifier: MIT
#pragma once
// What this processor can run, asked once for the whole program. The vector kernels of conv/ and the line scans
// of textfile/ are offered only where every feature their code is compiled for is present, and both ask here.
// A feature counts only when the operating system keeps its registers too (AVX-512 under a kernel that does not
// save them is absent). Off x86-64 every feature is absent and the portable code runs.
//   const cpu::Features& f = cpu::features();
//   if (f.avx2 && f.bmi2) ...

namespace cpu {

struct Features {
  bool sse2 = false;
  bool popcnt = false;
  bool bmi = false;
  bool bmi2 = false;
  bool avx2 = false;
  bool avx512f = false;
  bool avx512bw = false;
  bool avx512vl = false;
  bool avx512vbmi = false;
  bool avx512vbmi2 = false;
};

// This processor's features; safe from any thread and from static initialisers.
const Features& features();

}  // namespace cpu
