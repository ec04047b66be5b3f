// SPDX-License-Identifier: MIT
#include "conv/utf8_bridge.h"

#include <algorithm>
#include <array>

#include "code_pages_data.h"
#include "conv/kernels.h"
#include "conv/unicode.h"

namespace conv {
namespace {

const CodePage& kNormal = pages::kWindows1251;

// Resolved once, on the first call; find_encoding's result is dereferenced, so the page's name
// must be one the registry lists.
const Encoding& encoding_of_normal_text() {
  static const Encoding& e = *find_encoding(kNormal.name);
  return e;
}

}  // namespace

// The byte is taken as unsigned before indexing, as char may be signed; one code unit per byte.
std::u16string Norm_WideConvert(std::string_view text) {
  std::u16string wide(text.size(), u'\0');
  std::transform(text.begin(), text.end(), wide.begin(),
                 [](char c) { return kNormal.to_unicode[static_cast<unsigned char>(c)]; });
  return wide;
}

std::string Wide_NormConvert(std::u16string_view text) {
  std::string norm(text.size(), '\0');
  std::transform(text.begin(), text.end(), norm.begin(),
                 [](char16_t u) { return static_cast<char>(kNormal.from_unicode(u)); });
  return norm;
}

// A unit below 0x10000 takes at most 3 bytes, so 3 * size is enough; the string is then cut to
// what was written.
std::string Wide_Utf8Convert(std::u16string_view text) {
  std::string utf8(text.size() * 3, '\0');
  auto* out = reinterpret_cast<unsigned char*>(utf8.data());
  for (const char16_t u : text) out += encode_utf8(u, out);  // a surrogate is a code unit like any other here
  utf8.resize(static_cast<std::size_t>(out - reinterpret_cast<unsigned char*>(utf8.data())));
  return utf8;
}

// Each accepted sequence gives one unit from at least one byte, so text.size() units are enough,
// and a lenient code holds at most 4 + 6 + 6 = 16 bits, so the cast keeps it whole. Any bad or cut
// sequence refuses the whole input.
std::u16string Utf8_WideConvert(std::string_view text) {
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  std::u16string wide(text.size(), u'\0');
  std::size_t i = 0, w = 0;
  while (i < text.size()) {
    const Sequence q = decode_utf8_lenient(s + i, text.size() - i);
    if (q.kind != Sequence::kGood) return {};
    wide[w++] = static_cast<char16_t>(q.code);
    i += q.length;
  }
  wide.resize(w);
  return wide;
}

std::size_t norm_utf8_size(std::string_view text) {
  return kernels::best().page_to_utf8_size(kNormal, text.data(), text.size());
}

std::size_t norm_utf8_into(std::string_view text, char* out) {
  return kernels::best().page_to_utf8(kNormal, text.data(), text.size(), out);
}

// Two passes: the size pass fixes the string's length, then the write fills it.
std::string Norm_Utf8Convert(std::string_view text) {
  const kernels::Kernels& k = kernels::best();
  std::string utf8(k.page_to_utf8_size(kNormal, text.data(), text.size()), '\0');
  k.page_to_utf8(kNormal, text.data(), text.size(), utf8.data());
  return utf8;
}

Utf8NormRun utf8_norm_run(std::string_view text, char* out) {
  const kernels::Utf8ToPage r =
      kernels::best().utf8_to_page(kNormal, kernels::Utf8Rules::kLenient, true, text.data(), text.size(), out, true);
  // A result that is not ok is a refusal, and its position, the start of the failed sequence,
  // becomes `read`.
  return {r.result.position, r.written, !r.result.ok()};
}

Utf8Decoded Utf8_NormDecode(std::string_view text) {
  Utf8Decoded decoded;
  // Room for text.size() bytes, as utf8_norm_run requires; on refusal the partial output is
  // discarded.
  decoded.text.resize(text.size());
  const Utf8NormRun r = utf8_norm_run(text, decoded.text.data());
  if (r.refused) {
    decoded.text = std::string();
    decoded.fault = r.read;
  } else {
    decoded.text.resize(r.written);
  }
  return decoded;
}

std::string Utf8_NormConvert(std::string_view text) { return std::move(Utf8_NormDecode(text).text); }

std::optional<std::size_t> Utf8_FirstFault(std::string_view text) {
  const std::size_t at = kernels::best().lenient_utf8_fault(text.data(), text.size());
  // The kernel gives text.size() when it finds no fault.
  if (at == text.size()) return std::nullopt;
  return at;
}

void Utf8NormCheck::feed(std::string_view piece) {
  // After a fault the check is over; an empty piece changes nothing.
  if (fault_ || piece.empty()) return;
  const auto* s = reinterpret_cast<const unsigned char*>(piece.data());
  std::size_t i = 0;
  if (open_ > 0) {  // the sequence the last piece cut off, with what this one adds to it
    // open_ is 1 or 2 and a lenient sequence has at most 3 bytes, so joined takes the held bytes
    // and up to 3 - open_ new ones.
    unsigned char joined[3] = {head_[0], head_[1], 0};
    const std::size_t take = std::min<std::size_t>(3 - open_, piece.size());
    std::copy_n(s, take, joined + open_);
    const Sequence q = decode_utf8_lenient(joined, open_ + take);
    if (q.kind == Sequence::kBad) {
      // done_ already counts the held bytes, so done_ - open_ is where the held sequence began.
      fault_ = done_ - open_;
      return;
    }
    // Only when the piece is too short: held 0xE0 and a one-byte piece 0x80 give two of three
    // bytes, so that byte is held too and the piece is used up.
    if (q.kind == Sequence::kCut) {  // still open
      head_[open_] = s[0];
      open_ += take;
      done_ += take;
      return;
    }
    // The bytes of this piece that completed the sequence: held 0xD0 and piece 0x90 0x41 give
    // length 2, so i is 1.
    i = q.length - open_;
    open_ = 0;
  }
  const std::size_t n = piece.size();
  const std::size_t at = i + kernels::best().lenient_utf8_fault(piece.data() + i, n - i);
  if (at < n) {
    // A sequence that the piece's end cuts off, at most 2 bytes, is held for the next feed;
    // anything else fails at its offset in the whole input.
    if (decode_utf8_lenient(s + at, n - at).kind == Sequence::kCut) {
      open_ = n - at;
      std::copy_n(s + at, open_, head_);
    } else {
      fault_ = done_ + at;
    }
  }
  // Advancing even when bytes are held keeps done_ - open_ pointing at them.
  done_ += n;
}

bool Utf8NormCheck::finish() {
  // A sequence still held at the end is refused at its first byte.
  if (!fault_ && open_ > 0) fault_ = done_ - open_;
  open_ = 0;
  return !fault_;
}

Utf8NormStream::Utf8NormStream()
    : converter_(*find_encoding("utf-8"), encoding_of_normal_text(),
                 {.unmappable = Unmappable::kSubstitute, .malformed = Malformed::kFail, .lenient_utf8 = true}) {}

std::size_t Utf8NormStream::feed(std::string_view piece, char* out) {
  const Converter::Output r = converter_.feed(piece, out);
  // Keeps the converter's position for fault().
  if (!r.result.ok()) fault_ = r.result.position;
  return r.written;
}

bool Utf8NormStream::finish() {
  char none[16];  // a sequence still open at the end is refused, so nothing more is written
  const Converter::Output r = converter_.finish(none);
  if (!r.result.ok()) fault_ = r.result.position;
  return !fault_;
}

}  // namespace conv
