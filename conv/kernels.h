#pragma once
// The conversion loops behind the public functions, in several variants: a portable one and ones that use the
// processor's vector instructions. Every variant gives exactly the same bytes; the public functions pick the
// fastest the processor runs. The tests and benchmarks reach each variant through this header.

#include <array>
#include <cstddef>

namespace conv_kernels {

struct Utf8StepResult {
  std::size_t read;     // input bytes used up; on a refusal, the offset of the failing sequence
  std::size_t written;  // output bytes written
  bool refused;
};

struct Kernels {
  const char* name;
  // table: entry k for byte 0x80 + k; dst may equal src; dst has room for n bytes.
  void (*recode)(const std::array<unsigned char, 128>& table, const char* src, std::size_t n, char* dst);
  std::size_t (*norm_utf8_size)(const char* src, std::size_t n);
  // dst has room for norm_utf8_size(src, n) bytes.
  std::size_t (*norm_utf8)(const char* src, std::size_t n, char* dst);
  // dst has room for n bytes. Without `last`, a sequence cut off by the end is left unread.
  Utf8StepResult (*utf8_norm)(const char* src, std::size_t n, char* dst, bool last);
};

const Kernels& portable();
const Kernels* avx2();  // nullptr when the processor lacks AVX2
const Kernels& best();

}  // namespace conv_kernels
