#pragma once
// The lines of a block that read exactly as they stand, for the file loop that converts them in one pass.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

// The whole lines at the start of `bytes` that reading line by line gives as they stand: each ends in LF or
// CR LF and holds no other CR and no Ctrl-Z. Marks the LF of each in `ends` (bit i % 64 of word i / 64; it needs
// bytes.size() / 64 + 1 words and writes them all) and gives the bytes the lines take, line ends included; 0 when
// the first line is not such a line or does not end within `bytes`.
//   FindPlainLines("ab\r\ncd\n\re", ends) == 7, with bits 3 and 6 set
std::size_t FindPlainLines(std::string_view bytes, std::uint64_t* ends);

// Every way of finding them this processor can run, the byte-by-byte one first and the one FindPlainLines uses
// last: all give the same, which the tests check.
using FindPlainLinesFn = std::size_t (*)(std::string_view bytes, std::uint64_t* ends);
std::span<const FindPlainLinesFn> FindPlainLinesVariants();
