// SPDX-License-Identifier: MIT
#pragma once
// The loops behind every conversion between a single-byte code page and UTF-8 or another page, driven by the
// page's tables (conv/code_page.h), in several variants: a portable one and ones that use the processor's vector
// instructions. Every variant gives exactly the same bytes and stops at the same place. The conversions pick the
// best the processor runs; tests, benchmarks and the fuzzer go through all of them:
//   for (const conv::kernels::Kernels* k : conv::kernels::available()) ... k->name, k->recode(...) ...

#include <cstddef>
#include <span>

#include "conv/code_page.h"
#include "conv/result.h"

namespace conv::kernels {

enum class Utf8Rules : unsigned char {
  kStrict,   // the standard's (conv/unicode.h, decode_utf8)
  kLenient,  // the window's (decode_utf8_lenient)
};

// How far UTF-8 -> page got.
struct Utf8ToPage {
  // kOk: `position` bytes used, whole sequences only (a sequence cut off by the end is left unread unless the
  // input ends there). kMalformed or kUnmappable: the sequence at `position` is malformed, or stands for a
  // character that the page lacks; everything before it is converted.
  Result result;
  std::size_t written = 0;      // bytes of the page written
  std::size_t substituted = 0;  // characters written as a look-alike or '?'
};

// How far page -> page got: `read` is n unless a marked byte stopped it there.
struct Recoded {
  std::size_t read = 0;
  std::size_t written = 0;
  std::size_t marked = 0;  // marked bytes counted or dropped
};

// How far UTF-16 -> UTF-8 got: as Utf8ToPage; a surrogate that is not half of a pair is malformed.
struct Utf16ToUtf8 {
  Result result;
  std::size_t written = 0;
};

struct Kernels {
  const char* name;
  // Page -> page through `map`, marked bytes as map.marked says. dst may be src itself; otherwise the two do not
  // overlap.
  Recoded (*recode)(const ByteMap& map, const char* src, std::size_t n, char* dst);
  // The length of page -> UTF-8.
  std::size_t (*page_to_utf8_size)(const CodePage& page, const char* src, std::size_t n);
  // Page -> UTF-8; dst has room for page_to_utf8_size (3 n is always enough). Returns the bytes written.
  std::size_t (*page_to_utf8)(const CodePage& page, const char* src, std::size_t n, char* dst);
  // UTF-8 -> page; dst has room for n bytes. With `substitute`, a character the page lacks becomes its look-alike
  // or '?' (and is counted) instead of stopping the conversion. With `last`, the input ends with this piece.
  Utf8ToPage (*utf8_to_page)(const CodePage& page, Utf8Rules rules, bool substitute, const char* src, std::size_t n,
                             char* dst, bool last);
  // UTF-16 in the given byte order -> UTF-8; dst has room for 3 n / 2 bytes.
  Utf16ToUtf8 (*utf16_to_utf8)(bool big_endian, const char* src, std::size_t n, char* dst, bool last);
  // Where UTF-8 by the lenient rules fails: the offset of the first sequence that utf8_to_page (kLenient, `last`)
  // finds malformed or cut off by the end, or n when it takes all of src. Reads and writes nothing else: a check
  // at the speed of reading.
  std::size_t (*lenient_utf8_fault)(const char* src, std::size_t n);
};

const Kernels& portable();
const Kernels* avx2();    // nullptr when the processor lacks AVX2
const Kernels* avx512();  // nullptr when the processor lacks AVX-512 F, BW, VL, VBMI or VBMI2
#if defined(__wasm_simd128__)
const Kernels* simd128();  // WebAssembly with SIMD128: the web page's build (web/src/kernels_simd128.cpp)
#endif

// The portable variant first, then every vector variant the processor runs.
std::span<const Kernels* const> available();
// The fastest of available().
const Kernels& best();

}  // namespace conv::kernels
