// SPDX-License-Identifier: MIT
// Fuzz target for the detector and mojibake repair: any bytes, read whole and as text. The detector must give
// confidences between 0 and 1, the likeliest reading's above 0, and never crash or read past the input;
// repair must give UTF-8 for UTF-8, leave text without a character above U+007F exactly as it is, and give back
// exactly its input when it undoes nothing.

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "conv/unicode.h"
#include "detect/repair.h"
#include "detect/standard.h"

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

// Well-formed UTF-8 as repair reads and writes it (four-byte forms included).
bool is_utf8(std::string_view s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  for (std::size_t i = 0; i < s.size();) {
    const conv::Sequence q = conv::decode_utf8(p + i, s.size() - i);
    if (q.kind != conv::Sequence::kGood) return false;
    i += q.length;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The bytes in a buffer of their own size, so that a read past the end is an overrun the sanitizer sees.
  const std::string bytes(reinterpret_cast<const char*>(data), size);

  const detect::Detection d = detect::standard_detector().detect(bytes);
  for (const detect::Candidate& c : d.ranked) require(c.confidence >= 0 && c.confidence <= 1 && !std::isnan(c.cost));
  if (!d.ranked.empty()) require(d.ranked.front().confidence > 0);

  bool plain = true;
  for (char c : bytes) plain = plain && static_cast<unsigned char>(c) < 0x80;
  const bool utf8 = is_utf8(bytes);
  const detect::Repair r = detect::repair(bytes);
  if (plain) require(r.undone.empty());
  if (r.undone.empty()) require(r.text == bytes);
  if (utf8) require(is_utf8(r.text));
  require(r.undone.size() <= 2);
  return 0;
}
