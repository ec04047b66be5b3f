// SPDX-License-Identifier: MIT
#include "conv/kernels.h"

#include <vector>

namespace conv::kernels {

// The list is built once, on the first call; its order, portable then AVX2, AVX-512 and SIMD128,
// puts the fastest variant last.
std::span<const Kernels* const> available() {
  static const std::vector<const Kernels*> all = [] {
    std::vector<const Kernels*> list{&portable()};
    if (const Kernels* k = avx2()) list.push_back(k);
    if (const Kernels* k = avx512()) list.push_back(k);
#if defined(__wasm_simd128__)
    list.push_back(simd128());
#endif
    return list;
  }();
  return all;
}

const Kernels& best() {
  // The choice rests on that order and is fixed at the first call.
  static const Kernels& chosen = *available().back();
  return chosen;
}

}  // namespace conv::kernels
