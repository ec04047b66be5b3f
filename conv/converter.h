// SPDX-License-Identifier: MIT
#pragma once
// Conversion from any encoding of the registry (conv/registry.h) to any other, for input that arrives in pieces cut
// anywhere, into a buffer the caller reuses. What the input leaves open at the end of a piece (a cut-off UTF-8 or
// UTF-16 sequence, the start of a byte-order mark) is carried into the next.
//
//   conv::Converter c(*conv::find_encoding("cp866"), *conv::find_encoding("utf-8"));
//   std::vector<char> out(c.max_output(piece_size));
//   for (each piece) { auto r = c.feed(piece, out.data()); write(out.data(), r.written); if (!r.result.ok()) ... }
//   auto r = c.finish(out.data()); write(out.data(), r.written); ...
//
// UTF-8 is read by the standard's rules (RFC 3629: four-byte forms are characters; overlong forms, encoded
// surrogates and cut-off sequences are malformed); UTF-16 in either byte order with surrogate pairs, where a surrogate
// that is not half of a pair is malformed. A byte-order mark at the start of UTF-8 or UTF-16 input is recognised and
// is not converted into a character: it gives UTF-16 without a named byte order its order (little-endian without one).
// UCS-2 is UTF-16 without surrogate pairs: a surrogate in its input is malformed, and characters past U+FFFF are ones
// it lacks.
//
// A character that the target code page lacks is, by the options: a refusal that names it and where it starts;
// dropped; or written as a look-alike (the page's own, or the look-alike table's), else as '?'. Malformed input is a
// refusal that says where it starts, or is dropped one maximal ill-formed part at a time (as Unicode recommends).
// Everything dropped or substituted is counted.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "conv/code_page.h"
#include "conv/registry.h"
#include "conv/result.h"

namespace conv {

enum class Unmappable : unsigned char {
  kFail,
  kSkip,
  kSubstitute,  // the page's own substitute, one byte: its best-fit look-alike where its data has one, else '?'
  kLookAlike,   // the look-alike table's (conv/look_alike.h), up to kLongestLookAlike bytes, else '?'
};
enum class Malformed : unsigned char { kFail, kSkip };

struct ConvertOptions {
  Unmappable unmappable = Unmappable::kFail;
  Malformed malformed = Malformed::kFail;
  // Start UTF-8 or UTF-16 output with a byte-order mark. UTF-16 without a named byte order always gets one.
  bool write_bom = false;
  // Read UTF-8 by the window's lenient rules (conv/utf8_bridge.h), with no byte-order mark recognised: for the
  // modes that keep the window's behaviour.
  bool lenient_utf8 = false;
};

struct ConvertCounts {
  std::uint64_t substituted = 0;         // characters written as a look-alike or '?'
  std::uint64_t unmappable_skipped = 0;  // characters dropped because the target lacks them
  std::uint64_t malformed_skipped = 0;   // maximal ill-formed parts dropped
};

class Converter {
 public:
  Converter(const Encoding& from, const Encoding& to, ConvertOptions options = {});

  // Room that `out` needs for a piece of `piece_size` bytes, in feed and in finish (finish needs max_output(0)).
  std::size_t max_output(std::size_t piece_size) const;

  struct Output {
    std::size_t written = 0;  // bytes written to `out`
    // kOk: `position` is the count of input bytes taken in so far. Otherwise the refusal: `position` is its byte
    // offset from the start of the whole input; everything before it has been written, nothing after it will be.
    Result result;
  };

  // Converts the next piece of the input.
  Output feed(std::string_view piece, char* out);
  // Ends the input: a sequence still open is malformed.
  Output finish(char* out);

  const ConvertCounts& counts() const { return counts_; }
  // After a kUnmappable refusal: the character that the target lacks.
  char32_t refused_character() const { return refused_character_; }

 private:
  enum class Side : unsigned char { kPage, kUtf8, kUtf8Lenient, kUtf16Le, kUtf16Be };
  enum class Path : unsigned char { kRecode, kPageToUtf8, kUtf8ToPage, kUtf16ToUtf8, kPlain };

  struct Run {
    std::size_t used = 0;     // input bytes used
    std::size_t written = 0;  // output bytes written
    Result error;             // a refusal at byte `position` of the run's input
  };
  using PlainLoop = Run (Converter::*)(const unsigned char* in, std::size_t n, std::size_t limit, unsigned char* out,
                                       bool last);

  void choose_path();
  void choose_plain();
  template <Side kFrom, Side... kTo>
  static constexpr std::array<PlainLoop, sizeof...(kTo)> plain_row();
  Output convert(std::string_view piece, char* out, bool last);
  Run run_fast(const unsigned char* in, std::size_t n, unsigned char* out, bool last);
  // A kernel's steps over the input until it ends; each sequence a step stops at goes through the plain loop.
  // step(in, size, out) -> {Result, bytes written}.
  template <typename Step>
  Run run_kernel(const unsigned char* in, std::size_t n, unsigned char* out, bool last, Step step);
  // Sequence by sequence, those that start before `limit`.
  Run run_plain(const unsigned char* in, std::size_t n, std::size_t limit, unsigned char* out, bool last) {
    return (this->*plain_)(in, n, limit, out, last);
  }
  template <Side kFrom, Side kTo>
  Run plain(const unsigned char* in, std::size_t n, std::size_t limit, unsigned char* out, bool last);
  template <Side kTo>
  bool encode(char32_t code, unsigned char* out, std::size_t& written);
  // A character the target lacks, by the options: false to refuse it, else counted as left out or substituted.
  bool lacking(char32_t code);
  Output refuse(std::size_t written, Result error);

  Side from_, to_;
  const CodePage* from_page_;
  const CodePage* to_page_;
  ConvertOptions options_;
  Path path_ = Path::kPlain;
  PlainLoop plain_ = nullptr;
  ByteMap map_;  // for page -> page

  bool started_ = false;
  std::size_t bom_size_ = 0;      // of the byte-order mark still to be looked for at the start of the input
  bool byte_order_open_ = false;  // UTF-16 input whose byte order its mark gives
  bool from_ucs2_ = false, to_ucs2_ = false;
  std::uint64_t taken_ = 0;  // input bytes used, carried ones not included
  unsigned char carry_[8] = {};
  std::size_t carry_size_ = 0;
  bool refused_ = false;
  Result refusal_;
  char32_t refused_character_ = 0;
  ConvertCounts counts_;
};

}  // namespace conv
