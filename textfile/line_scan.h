// SPDX-License-Identifier: MIT
#pragma once
// The line rule, written once, and the ways this processor can apply it to a block of bytes.
//
// An LF ends a line, and so does CR LF; a CR that no LF follows belongs to no line and is dropped; a Ctrl-Z ends
// the data. A scan marks the bytes where a line may stop (LF, CR, Ctrl-Z) for the record's reading, and finds the
// lines of a block that read exactly as they stand for the file loop that converts them in one pass.
//
// Every variant gives the same results; LineScans() lists those this processor runs, the portable one first and
// the fastest last, and the tests walk the list. Which variants this processor runs is told by cpu::features(),
// as it is for conv's kernels.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace textfile {

// Whether a byte may stop a line.
inline bool StopsLine(unsigned char b) { return b == 0x0A || b == 0x0D || b == 0x1A; }

struct LineScan {
  const char* name;  // "portable", "sse2", "avx2", "avx512bw"
  // Sets bit i of out[b] when byte 64 * b + i at `p` is an LF, a CR or a Ctrl-Z; `p` holds 64 * `blocks` bytes.
  void (*mark_stops)(const unsigned char* p, std::size_t blocks, std::uint64_t* out);
  // The whole lines at the start of `bytes` that reading line by line gives as they stand: each ends in LF or
  // CR LF and holds no other CR and no Ctrl-Z. Marks the LF of each in `ends` (bit i % 64 of word i / 64; it
  // needs bytes.size() / 64 + 1 words and writes them all) and gives the bytes the lines take, line ends
  // included; 0 when the first line is not such a line or does not end within `bytes`.
  //   find_plain_lines("ab\r\ncd\n\re", ends) == 7, with bits 3 and 6 set
  std::size_t (*find_plain_lines)(std::string_view bytes, std::uint64_t* ends);
};

// Every variant this processor can run: the portable one first, the one in use last unless a test chose another.
std::span<const LineScan> LineScans();

// The variant in use: the last of LineScans() unless UseLineScan chose another.
const LineScan& CurrentLineScan();

// Puts `scan` in force for the whole process (nullptr: the fastest again) and gives the one it replaces; for
// tests that run the record through every variant.
const LineScan* UseLineScan(const LineScan* scan);

// Marks the stops of the `n` bytes at `p` (any n): full words through the variant in use, the rest byte by byte;
// the word after the last one marked is zero.
void MarkLineStops(const unsigned char* p, std::size_t n, std::uint64_t* out);

// find_plain_lines of the variant in use.
inline std::size_t FindPlainLines(std::string_view bytes, std::uint64_t* ends) {
  return CurrentLineScan().find_plain_lines(bytes, ends);
}

}  // namespace textfile
