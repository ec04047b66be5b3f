// SPDX-License-Identifier: MIT
#pragma once
// One sequence by the plain rules, for the variants of the loops (conv/kernels.h): each takes what its vector blocks
// do not, one sequence at a time, through these steps, so that every variant stops where the portable one stops.

#include <cstddef>

#include "conv/code_page.h"
#include "conv/kernels.h"
#include "conv/unicode.h"

namespace conv::kernels {

// What one step did: `length` input bytes read and their output written, or, with length 0, the conversion stops
// before the sequence with `stop` (kOk: a sequence that this piece cuts off waits for the next one).
struct PlainStep {
  unsigned length = 0;
  Status stop = Status::kOk;
};

// UTF-8 -> page for the sequence at s[0..avail), avail >= 1: writes one byte to `out`.
inline PlainStep utf8_to_page_step(const CodePage& page, Utf8Rules rules, bool substitute, bool last,
                                   const unsigned char* s, std::size_t avail, char* out, std::size_t& substituted) {
  const Sequence q = rules == Utf8Rules::kStrict ? decode_utf8(s, avail) : decode_utf8_lenient(s, avail);
  if (q.kind == Sequence::kCut) return {0, last ? Status::kMalformed : Status::kOk};
  if (q.kind == Sequence::kBad) return {0, Status::kMalformed};
  const unsigned char b = page.from_unicode(q.code);
  if (!page.is_exact(q.code, b)) {
    if (!substitute) return {0, Status::kUnmappable};
    ++substituted;
  }
  *out = static_cast<char>(b);
  return {q.length, Status::kOk};
}

// UTF-16 -> UTF-8 for the sequence at s[0..avail), avail >= 1: writes its UTF-8 form to `out` and adds its length
// to `written`.
inline PlainStep utf16_to_utf8_step(bool big_endian, bool last, const unsigned char* s, std::size_t avail,
                                    unsigned char* out, std::size_t& written) {
  const Sequence q = decode_utf16(big_endian, s, avail);
  if (q.kind == Sequence::kCut && !last) return {0, Status::kOk};
  if (q.kind != Sequence::kGood) return {0, Status::kMalformed};
  written += encode_utf8(q.code, out);
  return {q.length, Status::kOk};
}

// The lenient UTF-8 check (Kernels::lenient_utf8_fault) from s[i], a sequence's first byte, to s[n].
inline std::size_t lenient_utf8_fault_from(const unsigned char* s, std::size_t i, std::size_t n) {
  while (i < n) {
    const Sequence q = decode_utf8_lenient(s + i, n - i);
    if (q.kind != Sequence::kGood) return i;
    i += q.length;
  }
  return n;
}

}  // namespace conv::kernels
