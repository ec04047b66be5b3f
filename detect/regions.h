// SPDX-License-Identifier: MIT
#pragma once
// Where the detector reads: the whole input in pieces of about 4 KiB, or samples of a large one.

#include <cstddef>
#include <vector>

namespace detect {

inline constexpr std::size_t kWholeInput = 64 * 1024;  // read whole up to this size
inline constexpr std::size_t kPiece = 4 * 1024;        // the size of a piece or a sample
inline constexpr std::size_t kFirstPiece = 256;        // a whole input's first piece; each next one twice as large

// A stretch of the input that the readings read one after another.
struct Region {
  std::size_t begin, end;
  bool exact_start;  // begins where every reading has a character boundary (the input's start or a clean cut)
  bool exact_end;    // ends where every reading has one (the input's end or a clean cut)
  bool continues;    // begins where the region before it ended, so the readings carry on
};

// The regions of an input, in the order they are to be read.
//
// An input up to kWholeInput is read whole, in consecutive pieces cut where no reading can be inside a character: at
// an even offset (a UTF-16 code unit begins there), between two ASCII bytes (no UTF-8 sequence goes on there, nor a
// character of the East Asian forms, whose second byte may be one in ASCII's range), and not after a high surrogate
// of either byte order. Read piece after piece, they read as the whole input would. The pieces
// grow from kFirstPiece to kPiece, so that readings far behind after the first few hundred bytes read no further.
//
// A larger input is read in samples of kPiece from its first byte that is not plain ASCII text (so a long ASCII
// beginning does not decide) to its end: the first sample, the last one (the end is always read), then up to 14
// more, consecutive where they fit and evenly spread where they do not. Samples begin on even offsets; a reading
// may find a character cut off at a sample's edge.
std::vector<Region> regions_of(const unsigned char* bytes, std::size_t n);
// The same into `regions`, cleared first: a caller that keeps it from call to call allocates no more once it is large
// enough.
void regions_of(const unsigned char* bytes, std::size_t n, std::vector<Region>& regions);

}  // namespace detect
