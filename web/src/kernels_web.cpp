// The conversion loops' variants in WebAssembly: the x86 vector variants do not exist here, so the conversions use
// the portable loops, compiled with SIMD128 in the simd build (the compiler vectorises them) and without it in the
// portable build.

#include <emscripten/emscripten.h>

#include "conv/kernels.h"

namespace conv::kernels {

const Kernels* avx2() { return nullptr; }
const Kernels* avx512() { return nullptr; }

}  // namespace conv::kernels

extern "C" {

// "portable+simd128" or "portable": what the page's benchmark prints beside its figures.
EMSCRIPTEN_KEEPALIVE const char* kn_kernel_name() {
#if defined(__wasm_simd128__)
  return "portable+simd128";
#else
  return "portable";
#endif
}

}  // extern "C"
