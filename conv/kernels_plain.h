// SPDX-License-Identifier: MIT
#pragma once
// One sequence by the plain rules, for the variants of the loops (conv/kernels.h): each takes what its vector blocks
// do not, one sequence at a time, through these steps, so that every variant stops where the portable one stops.

#include <cstddef>
#include <cstdint>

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

// A lenient UTF-8 check's step over the 64-byte window at s[i], from the masks of its lead bytes, of the leads of
// three- and four-byte forms, and of its trail bytes (bit k for s[i + k]). Where the window's bytes form sequences
// the standard's way it is taken at once, with the trail bytes its last leads expect carried to the next window in
// `carry`; otherwise it goes by the plain rules, from `taken` (the start of the last sequence known to be taken) to
// past the window's end. Gives false, with `i` at the fault, where there is one.
inline bool lenient_utf8_window(const unsigned char* s, std::size_t n, std::uint64_t lead, std::uint64_t three,
                                std::uint64_t trail, std::size_t& i, std::size_t& taken, std::uint64_t& carry) {
  if ((lead << 1 | three << 2 | carry) == trail) {
    // The last sequence may run into the next window: a lead in the last byte, or a three-byte one in the byte
    // before (not both, as the last byte is then a trail).
    carry = lead >> 63 | three >> 62;
    i += 64;
    taken = i - (lead >> 63) - 2 * (three >> 62 & 1);
    return true;
  }
  const std::size_t end = i + 64;
  for (i = taken; i < end;) {
    const Sequence q = decode_utf8_lenient(s + i, n - i);
    if (q.kind != Sequence::kGood) return false;
    i += q.length;
  }
  taken = i;
  carry = 0;
  return true;
}

}  // namespace conv::kernels
