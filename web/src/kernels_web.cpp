// SPDX-License-Identifier: MIT
// The conversion loops' variants in WebAssembly: the x86 vector variants do not exist here; the simd build adds its
// own (web/src/kernels_simd128.cpp), the portable build has the portable loops only.

#include <emscripten/emscripten.h>

#include "conv/kernels.h"

namespace conv::kernels {

const Kernels* avx2() { return nullptr; }
const Kernels* avx512() { return nullptr; }

}  // namespace conv::kernels

extern "C" {

// The name of the variant the conversions use ("simd128" or "portable"): what the benchmark prints beside its
// figures.
EMSCRIPTEN_KEEPALIVE const char* kn_kernel_name() { return conv::kernels::best().name; }

}  // extern "C"
