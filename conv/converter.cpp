// SPDX-License-Identifier: MIT
#include "conv/converter.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <utility>

#include "conv/kernels.h"
#include "conv/look_alike.h"

namespace conv {
namespace {

// The byte-order marks, written at the start of Unicode output when write_bom is set and looked
// for in the first bytes of Unicode input.
constexpr unsigned char kUtf8Bom[] = {0xEF, 0xBB, 0xBF};
constexpr unsigned char kUtf16BeBom[] = {0xFE, 0xFF};
constexpr unsigned char kUtf16LeBom[] = {0xFF, 0xFE};

}  // namespace

// Every form maps to one of five sides. Plain UTF-16 input starts out little-endian, but
// byte_order_open_ lets a mark of either order settle it later. UTF-8 input is checked for a
// three-byte mark and UTF-16 input for a two-byte one; page input is never checked.
Converter::Converter(const Encoding& from, const Encoding& to, ConvertOptions options)
    : from_page_(from.page), to_page_(to.page), options_(options) {
  const auto side = [](Form form) {
    switch (form) {
      case Form::kPage:
        return Side::kPage;
      case Form::kUtf8:
        return Side::kUtf8;
      case Form::kUtf16:  // without a byte-order mark, little-endian as glibc's iconv reads and writes it
      case Form::kUtf16Le:
      case Form::kUcs2Le:
        return Side::kUtf16Le;
      case Form::kUtf16Be:
      case Form::kUcs2Be:
        break;
    }
    return Side::kUtf16Be;
  };
  from_ = side(from.form);
  to_ = side(to.form);
  // This runs before the next line, so lenient UTF-8 input gets no byte-order mark check.
  if (from_ == Side::kUtf8 && options.lenient_utf8) from_ = Side::kUtf8Lenient;
  if (from_ == Side::kUtf8) bom_size_ = 3;
  if (from_ == Side::kUtf16Le || from_ == Side::kUtf16Be) bom_size_ = 2;
  byte_order_open_ = from.form == Form::kUtf16;
  from_ucs2_ = from.form == Form::kUcs2Le || from.form == Form::kUcs2Be;
  to_ucs2_ = to.form == Form::kUcs2Le || to.form == Form::kUcs2Be;
  // Plain UTF-16 output always starts with a mark so that its byte order can be read back. A page
  // has no mark, so that rule is applied last and wins.
  if (to.form == Form::kUtf16) options_.write_bom = true;
  if (to_ == Side::kPage) options_.write_bom = false;
  choose_path();
}

// Can run a second time, from convert, once a byte-order mark has settled from_.
void Converter::choose_path() {
  // Page to page becomes a table of 128 bytes. Byte 0x80 + k is marked when the target's byte is
  // no exact match for its character.
  if (from_ == Side::kPage && to_ == Side::kPage) {
    path_ = Path::kRecode;
    for (std::size_t k = 0; k < 128; ++k) {
      const char16_t code = from_page_->to_unicode[0x80 + k];
      unsigned char b = to_page_->from_unicode(code);
      map_.mark[k] = !to_page_->is_exact(code, b);
      // A look-alike of other than one byte takes the plain way.
      unsigned char look[kLongestLookAlike];
      if (map_.mark[k] && options_.unmappable == Unmappable::kLookAlike) {
        // The byte map holds one byte per entry, so a look-alike of any other length sends the
        // whole conversion the plain way. The map is still filled but goes unused.
        if (look_alike(*to_page_, code, look) != 1) path_ = Path::kPlain;
        b = look[0];
      }
      map_.to.plain[k] = b;
    }
    map_.to.fold();
    map_.set_marks();
    // Fail stops before the first marked byte, skip drops it, and substitute or look-alike writes
    // the table's byte. Each marked byte is counted.
    map_.marked = options_.unmappable == Unmappable::kFail   ? ByteMap::Marked::kStop
                  : options_.unmappable == Unmappable::kSkip ? ByteMap::Marked::kDrop
                                                             : ByteMap::Marked::kCount;
  } else if (from_ == Side::kPage && to_ == Side::kUtf8) {
    path_ = Path::kPageToUtf8;
  } else if ((from_ == Side::kUtf8 || from_ == Side::kUtf8Lenient) && to_ == Side::kPage) {
    path_ = Path::kUtf8ToPage;
  } else if ((from_ == Side::kUtf16Le || from_ == Side::kUtf16Be) && to_ == Side::kUtf8 && !from_ucs2_) {
    path_ = Path::kUtf16ToUtf8;
  } else {
    path_ = Path::kPlain;
  }
  // A plain loop is chosen on every path, because the carry join and the kernels' fallback both go
  // through it.
  choose_plain();
}

// Expands into one row of member pointers, plain<kFrom, T> for each target side T in turn.
template <Converter::Side kFrom, Converter::Side... kTo>
constexpr std::array<Converter::PlainLoop, sizeof...(kTo)> Converter::plain_row() {
  return {&Converter::plain<kFrom, kTo>...};
}

void Converter::choose_plain() {
  using enum Side;
  // Indexed by from_ and to_ cast to their numeric values, so the rows and columns must follow the
  // order of Side's enumerators.
  static constexpr std::array<std::array<PlainLoop, 5>, 5> kLoops = {
      plain_row<kPage, kPage, kUtf8, kUtf8Lenient, kUtf16Le, kUtf16Be>(),
      plain_row<kUtf8, kPage, kUtf8, kUtf8Lenient, kUtf16Le, kUtf16Be>(),
      plain_row<kUtf8Lenient, kPage, kUtf8, kUtf8Lenient, kUtf16Le, kUtf16Be>(),
      plain_row<kUtf16Le, kPage, kUtf8, kUtf8Lenient, kUtf16Le, kUtf16Be>(),
      plain_row<kUtf16Be, kPage, kUtf8, kUtf8Lenient, kUtf16Le, kUtf16Be>(),
  };
  plain_ = kLoops[static_cast<std::size_t>(from_)][static_cast<std::size_t>(to_)];
}

// A bound on what one feed can write. For example, a page to UTF-8 gives 3 per byte, since each
// page character is at most U+FFFF, and a piece of 1000 bytes needs 3 * (1000 + sizeof carry_) +
// 4.
std::size_t Converter::max_output(std::size_t piece_size) const {
  std::size_t per_byte = 1;  // to a page, and UTF-8 or UTF-16 to itself
  if (to_ == Side::kUtf8 && from_ != Side::kUtf8) per_byte = from_ == Side::kPage ? 3 : 2;
  if ((to_ == Side::kUtf16Le || to_ == Side::kUtf16Be) && from_ != Side::kUtf16Le && from_ != Side::kUtf16Be)
    per_byte = 2;
  // A look-alike is up to four bytes for a character of one byte (of two in UTF-16 or UTF-8).
  if (to_ == Side::kPage && options_.unmappable == Unmappable::kLookAlike)
    per_byte = from_ == Side::kPage ? kLongestLookAlike : kLongestLookAlike / 2;
  // The carried bytes of the piece before, and a byte-order mark.
  return per_byte * (piece_size + sizeof carry_) + 4;
}

// Both entry points share convert. finish passes last, so a sequence still cut off at the end is
// handled as malformed instead of being carried.
Converter::Output Converter::feed(std::string_view piece, char* out) { return convert(piece, out, false); }

Converter::Output Converter::finish(char* out) { return convert({}, out, true); }

// Makes the failure sticky: every later feed or finish writes nothing and returns the same result.
Converter::Output Converter::refuse(std::size_t written, Result error) {
  refused_ = true;
  refusal_ = error;
  return {written, error};
}

Converter::Output Converter::convert(std::string_view piece, char* out_chars, bool last) {
  if (refused_) return {0, refusal_};
  auto* out = reinterpret_cast<unsigned char*>(out_chars);
  if (piece.empty()) piece = "";  // an empty view may hold no pointer at all, which memcpy must not be given
  const auto* in = reinterpret_cast<const unsigned char*>(piece.data());
  std::size_t n = piece.size(), written = 0;

  // The output's mark is written once, on the first call, even when that piece is empty.
  if (!started_) {
    started_ = true;
    if (options_.write_bom) {
      const unsigned char* bom = to_ == Side::kUtf8 ? kUtf8Bom : to_ == Side::kUtf16Le ? kUtf16LeBom : kUtf16BeBom;
      written = to_ == Side::kUtf8 ? 3 : 2;
      std::memcpy(out, bom, written);
    }
  }

  // The first bytes of Unicode input may be a byte-order mark: gather them until it is clear.
  if (bom_size_ > 0) {
    // Gathers up to bom_size_ bytes in carry_. Until enough have come, and while more can come,
    // nothing is taken.
    const std::size_t more = std::min(n, bom_size_ - carry_size_);
    std::memcpy(carry_ + carry_size_, in, more);
    carry_size_ += more;
    in += more;
    n -= more;
    if (carry_size_ < bom_size_ && !last) return {written, {Status::kOk, taken_}};
    std::size_t mark = 0;
    // Only a complete mark counts. A mark of the other byte order is dropped only when the order
    // was open; otherwise its bytes stay and are converted as text.
    if (carry_size_ == bom_size_) {
      if (bom_size_ == 3 && std::memcmp(carry_, kUtf8Bom, 3) == 0) {
        mark = 3;
      } else if (bom_size_ == 2 && (byte_order_open_ || from_ == Side::kUtf16Be) &&
                 std::memcmp(carry_, kUtf16BeBom, 2) == 0) {
        from_ = Side::kUtf16Be, mark = 2;
      } else if (bom_size_ == 2 && (byte_order_open_ || from_ == Side::kUtf16Le) &&
                 std::memcmp(carry_, kUtf16LeBom, 2) == 0) {
        from_ = Side::kUtf16Le, mark = 2;
      }
    }
    // Setting bom_size_ to 0 makes this check run once per conversion.
    bom_size_ = 0;
    choose_path();  // the byte order may be known only now
    // The mark's bytes are dropped but added to taken_, so every reported position stays an offset
    // into the whole input. Bytes that were no mark stay in carry_ and go through the join below.
    carry_size_ -= mark;
    std::memmove(carry_, carry_ + mark, carry_size_);
    taken_ += mark;
  }

  // A sequence that the last piece cut off: finish it with the first bytes of this one.
  if (carry_size_ > 0) {
    const std::size_t more = std::min(n, sizeof carry_ - carry_size_);
    unsigned char joined[sizeof carry_];
    std::memcpy(joined, carry_, carry_size_);
    std::memcpy(joined + carry_size_, in, more);
    // The join may treat its end as the input's end only when it holds the last piece whole.
    const bool ends = last && more == n;
    const Run run = run_plain(joined, carry_size_ + more, carry_size_, out + written, ends);
    written += run.written;
    if (!run.error.ok()) return refuse(written, {run.error.status, taken_ + run.error.position});
    taken_ += run.used;
    if (run.used < carry_size_) {  // still cut off: this piece was too short to finish it
      std::memmove(carry_, joined + run.used, carry_size_ + more - run.used);
      carry_size_ = carry_size_ + more - run.used;
      return {written, {Status::kOk, taken_}};
    }
    const std::size_t from_piece = run.used - carry_size_;
    in += from_piece;
    n -= from_piece;
    carry_size_ = 0;
  }

  // The rest of the piece takes the path's fast loop. Positions in its result are relative to in,
  // and taken_ turns them into input offsets.
  const Run run = run_fast(in, n, out + written, last);
  written += run.written;
  if (!run.error.ok()) return refuse(written, {run.error.status, taken_ + run.error.position});
  taken_ += run.used;
  // Bytes the run left unused are a sequence cut off by the piece's end. They wait in carry_ for
  // the next piece.
  carry_size_ = n - run.used;  // a cut-off sequence, a few bytes
  std::memcpy(carry_, in + run.used, carry_size_);
  return {written, {Status::kOk, taken_}};
}

Converter::Run Converter::run_fast(const unsigned char* in, std::size_t n, unsigned char* out, bool last) {
  const kernels::Kernels& k = kernels::best();
  const auto* src = reinterpret_cast<const char*>(in);
  auto* dst = reinterpret_cast<char*>(out);
  Run run;
  switch (path_) {
    case Path::kRecode: {
      // With Marked::kStop the kernel stops before the first marked byte. The other modes read on
      // and report how many they met.
      const kernels::Recoded r = k.recode(map_, src, n, dst);
      run.used = r.read;
      run.written = r.written;
      (options_.unmappable == Unmappable::kSkip ? counts_.unmappable_skipped : counts_.substituted) += r.marked;
      // The character is kept for the report, together with its position within this run.
      if (r.read < n) {  // a byte whose character the target lacks
        refused_character_ = from_page_->to_unicode[in[r.read]];
        run.error = {Status::kUnmappable, r.read};
      }
      return run;
    }
    case Path::kPageToUtf8:
      // Every page byte has a character, so this path takes the whole piece and never fails.
      run.used = n;
      run.written = k.page_to_utf8(*from_page_, src, n, dst);
      return run;
    case Path::kUtf8ToPage: {
      const auto rules = from_ == Side::kUtf8Lenient ? kernels::Utf8Rules::kLenient : kernels::Utf8Rules::kStrict;
      // Without the page's own substitutes, a character it lacks stops the kernel, and the plain step writes what
      // the options make of it.
      const bool substitute = options_.unmappable == Unmappable::kSubstitute;
      return run_kernel(in, n, out, last, [&](const unsigned char* from, std::size_t size, unsigned char* to) {
        const kernels::Utf8ToPage step = k.utf8_to_page(
            *to_page_, rules, substitute, reinterpret_cast<const char*>(from), size, reinterpret_cast<char*>(to), last);
        counts_.substituted += step.substituted;
        return std::pair{step.result, step.written};
      });
    }
    case Path::kUtf16ToUtf8:
      return run_kernel(in, n, out, last, [&](const unsigned char* from, std::size_t size, unsigned char* to) {
        const kernels::Utf16ToUtf8 step = k.utf16_to_utf8(from_ == Side::kUtf16Be, reinterpret_cast<const char*>(from),
                                                          size, reinterpret_cast<char*>(to), last);
        return std::pair{step.result, step.written};
      });
    case Path::kPlain:
      break;
  }
  return run_plain(in, n, n, out, last);
}

// The kernel converts as far as it can, and result.position says how many bytes it took. The one
// sequence it stopped at then goes through the plain loop with limit 1, which decodes just that
// sequence and follows the options. After that the kernel resumes behind it.
template <typename Step>
Converter::Run Converter::run_kernel(const unsigned char* in, std::size_t n, unsigned char* out, bool last, Step step) {
  Run run;
  for (;;) {
    const auto [result, written] = step(in + run.used, n - run.used, out + run.written);
    run.written += written;
    run.used += result.position;
    if (result.ok()) return run;
    // A malformed sequence, or a character the target lacks: the plain rules drop it, write what the options make
    // of it, or refuse it.
    const Run one = run_plain(in + run.used, n - run.used, 1, out + run.written, last);
    run.written += one.written;
    if (!one.error.ok()) {
      // The plain loop started at run.used, so the error's position is run.used itself.
      run.error = {one.error.status, run.used};
      return run;
    }
    run.used += one.used;
  }
}

namespace {

// memcpy loads the eight bytes without any alignment requirement. The test holds when no byte has
// its top bit set.
bool ascii8(const unsigned char* p) {
  std::uint64_t word;
  std::memcpy(&word, p, 8);
  return (word & 0x8080808080808080ULL) == 0;
}

// Four UTF-16 code units below 0x80 in eight bytes.
bool ascii4_utf16(const unsigned char* p, bool big_endian) {
  std::uint64_t word;
  std::memcpy(&word, p, 8);
  // A unit is below 0x80 when its high byte is zero and its low byte's top bit is clear. The two
  // masks place these tests for the two byte orders.
  return (word & (big_endian ? 0x80FF80FF80FF80FFULL : 0xFF80FF80FF80FF80ULL)) == 0;
}

}  // namespace

// Sequences may start only before limit, but decoding may read up to n. This lets the carry join
// finish a carried sequence without starting one in the new piece.
template <Converter::Side kFrom, Converter::Side kTo>
Converter::Run Converter::plain(const unsigned char* in, std::size_t n, std::size_t limit, unsigned char* out,
                                bool last) {
  constexpr bool kFromBytes = kFrom == Side::kPage || kFrom == Side::kUtf8 || kFrom == Side::kUtf8Lenient;
  constexpr bool kToBytes = kTo == Side::kPage || kTo == Side::kUtf8 || kTo == Side::kUtf8Lenient;
  constexpr bool kFromUtf16 = kFrom == Side::kUtf16Le || kFrom == Side::kUtf16Be;
  constexpr bool kToUtf16 = kTo == Side::kUtf16Le || kTo == Side::kUtf16Be;
  Run run;
  while (run.used < limit) {
    // ASCII eight bytes or four code units at a time.
    if (limit - run.used >= 8) {
      const unsigned char* p = in + run.used;
      unsigned char* o = out + run.written;
      if constexpr (kFromBytes && kToBytes) {
        if (ascii8(p)) {
          std::memcpy(o, p, 8);
          run.used += 8, run.written += 8;
          continue;
        }
      } else if constexpr (kFromBytes && kToUtf16) {
        if (ascii8(p)) {
          for (std::size_t k = 0; k < 8; ++k)
            o[2 * k + (kTo == Side::kUtf16Be)] = p[k], o[2 * k + (kTo != Side::kUtf16Be)] = 0;
          run.used += 8, run.written += 16;
          continue;
        }
      } else if constexpr (kFromUtf16 && kToBytes) {
        if (ascii4_utf16(p, kFrom == Side::kUtf16Be)) {
          for (std::size_t k = 0; k < 4; ++k) o[k] = p[2 * k + (kFrom == Side::kUtf16Be)];
          run.used += 8, run.written += 4;
          continue;
        }
      }
    }
    Sequence q;
    if constexpr (kFrom == Side::kPage) {
      q = {Sequence::kGood, 1, from_page_->to_unicode[in[run.used]]};
    } else if constexpr (kFrom == Side::kUtf8) {
      q = decode_utf8(in + run.used, n - run.used);
    } else if constexpr (kFrom == Side::kUtf8Lenient) {
      q = decode_utf8_lenient(in + run.used, n - run.used);
    } else {
      q = decode_utf16(kFrom == Side::kUtf16Be, in + run.used, n - run.used);
    }
    // A cut sequence waits for the next piece. With last set it falls through as malformed.
    if (q.kind == Sequence::kCut && !last) break;
    // UCS-2 has no surrogate pairs: the first half is malformed on its own.
    if constexpr (kFromUtf16) {
      // Length 4 is a surrogate pair. Marking only two bytes bad lets the unit after it be decoded
      // on its own next.
      if (from_ucs2_ && q.kind == Sequence::kGood && q.length == 4) q = {Sequence::kBad, 2, 0};
    }
    if (q.kind != Sequence::kGood) {
      if (options_.malformed == Malformed::kFail) {
        run.error = {Status::kMalformed, run.used};
        break;
      }
      // Skipping still steps over the bad sequence by its length.
      ++counts_.malformed_skipped;
    } else if (!encode<kTo>(q.code, out + run.written, run.written)) {
      run.error = {Status::kUnmappable, run.used};
      break;
    }
    run.used += q.length;
  }
  return run;
}

// Returns whether the conversion goes on. It records the character when it stops, and counts the
// skipped or substituted character otherwise.
bool Converter::lacking(char32_t code) {
  switch (options_.unmappable) {
    case Unmappable::kFail:
      refused_character_ = code;
      return false;
    case Unmappable::kSkip:
      ++counts_.unmappable_skipped;
      return true;
    case Unmappable::kSubstitute:
    case Unmappable::kLookAlike:
      ++counts_.substituted;
      break;
  }
  return true;
}

template <Converter::Side kTo>
bool Converter::encode(char32_t code, unsigned char* out, std::size_t& written) {
  if constexpr (kTo == Side::kPage) {
    const unsigned char b = to_page_->from_unicode(code);
    if (to_page_->is_exact(code, b)) {
      out[0] = b;
      written += 1;
      return true;
    }
    if (!lacking(code)) return false;
    // Substitute writes the table's own byte for the character, its look-alike or '?'. Look-alike
    // can write several bytes, and skip writes nothing.
    if (options_.unmappable == Unmappable::kSubstitute) out[0] = b, written += 1;
    if (options_.unmappable == Unmappable::kLookAlike) written += look_alike(*to_page_, code, out);
  } else if constexpr (kTo == Side::kUtf8 || kTo == Side::kUtf8Lenient) {
    written += encode_utf8(code, out);
  } else {
    // UCS-2 holds nothing above U+FFFF. Both substitute and look-alike write '?' there.
    if (to_ucs2_ && code > 0xFFFF) {
      if (!lacking(code)) return false;
      if (options_.unmappable != Unmappable::kSkip) written += encode_utf16(kTo == Side::kUtf16Be, U'?', out);
      return true;
    }
    written += encode_utf16(kTo == Side::kUtf16Be, code, out);
  }
  return true;
}

}  // namespace conv
