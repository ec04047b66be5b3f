// SPDX-License-Identifier: MIT
#pragma once
// The detector over the single-byte code pages the program converts, in conv's registry order (the more common
// first, which is the order ties go): Windows-1251, KOI8-R, KOI8-U, DOS 866, DOS 1125, ISO 8859-5, Mac Cyrillic, and
// the European pages; then the Hebrew and Arabic pages (Windows-1255, -1256), which the program does not convert but
// reads so that text in them is named for what it is. A new code page in conv/encodings.txt is a new candidate here.
//
//   const detect::Detection d = detect::standard_detector().detect(bytes);

#include "conv/registry.h"
#include "detect/detect.h"

namespace detect {

const Detector& standard_detector();

// The encoding the conversions know for a candidate: ASCII as UTF-8, UTF-16 with a byte-order mark as "utf-16"
// (which takes its byte order from the mark), the others by name; nullptr for the multi-byte East Asian forms and the
// Hebrew and Arabic pages, which the detector names but the conversions do not know.
const conv::Encoding* encoding_of(const Candidate& candidate);

}  // namespace detect
