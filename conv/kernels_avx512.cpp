// SPDX-License-Identifier: MIT
// The AVX-512 variant (F, BW, VBMI, VBMI2), chosen at run time on processors that have it. Blocks of 64 bytes; a
// table of 128 entries sits in two registers and is looked up by byte permutes (vpermi2b), and the bytes a block
// writes are packed by vpcompressb. The last bytes of the input are a block of their own, loaded and stored under a
// mask. Sequences the vector path does not take (four-byte forms, anything the standard's rules refuse: the window's
// lenient rules decode some of those) go one at a time through the plain steps (conv/kernels_plain.h).

#include <immintrin.h>

#include <algorithm>
#include <array>
#include <cstdint>

#include "conv/kernels.h"
#include "conv/kernels_plain.h"
#include "cpu/features.h"

// GCC 12's AVX-512 headers make their "undefined" vectors from themselves, which its own warning then flags in
// every function that inlines them.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#define KESTRELON_AVX512 __attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi,avx512vbmi2,popcnt,bmi,bmi2")))
// The steps of a block's work, inlined whatever their size: a call would pass the vectors through memory.
#define KESTRELON_AVX512_STEP KESTRELON_AVX512 inline __attribute__((always_inline))

namespace conv::kernels {
namespace {

using Lanes = std::uint64_t;  // one bit a byte of a block

constexpr std::size_t kBlock = 64;

// Lanes 0..count-1 (count <= 64).
KESTRELON_AVX512 inline Lanes first_lanes(std::size_t count) { return _bzhi_u64(~0ULL, static_cast<unsigned>(count)); }

KESTRELON_AVX512 inline unsigned count_of(Lanes lanes) { return static_cast<unsigned>(_mm_popcnt_u64(lanes)); }

KESTRELON_AVX512 inline __m512i load(const char* p) { return _mm512_loadu_si512(p); }

// The first `count` bytes at p, zeros after them; nothing past them is touched.
KESTRELON_AVX512 inline __m512i load_first(const char* p, std::size_t count) {
  return _mm512_maskz_loadu_epi8(first_lanes(count), p);
}

// The first `count` bytes of v at p. With `exact`, nothing past them is written; without, up to 64 bytes are, which
// the caller has room for.
template <bool kExact>
KESTRELON_AVX512 inline void store_first(char* p, __m512i v, std::size_t count) {
  if constexpr (kExact)
    _mm512_mask_storeu_epi8(p, first_lanes(count), v);
  else
    _mm512_storeu_si512(p, v);
}

KESTRELON_AVX512 inline __m512i bytes(unsigned char b) { return _mm512_set1_epi8(static_cast<char>(b)); }

// A table of 128 entries in two registers, looked up by the low seven bits of each lane.
struct Table {
  __m512i low, high;
  Table() = default;
  KESTRELON_AVX512 explicit Table(const unsigned char* t)
      : low(_mm512_loadu_si512(t)), high(_mm512_loadu_si512(t + 64)) {}
  KESTRELON_AVX512 __m512i operator[](__m512i index) const { return _mm512_permutex2var_epi8(low, index, high); }
  // Entry x - 0x80 for the lanes of `high_lanes`; the other lanes keep x.
  KESTRELON_AVX512 __m512i upper(__m512i x, Lanes high_lanes) const {
    return _mm512_mask2_permutex2var_epi8(low, x, high_lanes, high);
  }
};

// Index vectors for the permutes that gather the bytes of the UTF-8 forms, made once.
struct Gathers {
  // pairs[h]: byte 2j is lane 32 h + j of the first source, byte 2j + 1 lane 32 h + j of the second.
  alignas(64) std::array<std::array<unsigned char, 64>, 2> pairs{};
  // quads[q]: byte 4j is lane 16 q + j of the first source, byte 4j + 1 lane 16 q + j of the second, byte 4j + 2
  // lane 16 q + j again (for a third source); byte 4j + 3 is not used.
  alignas(64) std::array<std::array<unsigned char, 64>, 4> quads{};
  constexpr Gathers() {
    for (unsigned h = 0; h < 2; ++h)
      for (unsigned j = 0; j < 32; ++j) {
        pairs[h][2 * j] = static_cast<unsigned char>(32 * h + j);
        pairs[h][2 * j + 1] = static_cast<unsigned char>(64 + 32 * h + j);
      }
    for (unsigned q = 0; q < 4; ++q)
      for (unsigned j = 0; j < 16; ++j) {
        quads[q][4 * j] = static_cast<unsigned char>(16 * q + j);
        quads[q][4 * j + 1] = static_cast<unsigned char>(64 + 16 * q + j);
        quads[q][4 * j + 2] = static_cast<unsigned char>(16 * q + j);
      }
  }
};
constexpr Gathers kGathers;

KESTRELON_AVX512 inline __m512i gather_index(const std::array<unsigned char, 64>& index) {
  return _mm512_load_si512(index.data());
}

constexpr Lanes kEvenLanes = 0x5555555555555555ULL;
constexpr Lanes kQuadLane0 = 0x1111111111111111ULL;

// ---- page -> page -----------------------------------------------------------------------------------------------

template <bool kMarks>
KESTRELON_AVX512 Recoded recode_as(const ByteMap& map, const char* src, std::size_t n, char* dst) {
  const Table to(map.to.plain.data());
  // bool is one byte holding 0 or 1: the marks are a table of bytes as they are.
  const Table marks(reinterpret_cast<const unsigned char*>(map.mark.data()));
  std::size_t i = 0, w = 0, count = 0;
  while (i < n) {
    const std::size_t size = std::min(n - i, kBlock);
    const __m512i x = size == kBlock ? load(src + i) : load_first(src + i, size);
    const Lanes high = _mm512_movepi8_mask(x);
    const __m512i y = to.upper(x, high);
    if constexpr (kMarks) {
      const __m512i mark = marks[x];
      const Lanes marked = _mm512_mask_test_epi8_mask(high, mark, mark);
      if (marked != 0) {
        if (map.marked == ByteMap::Marked::kStop) {
          const auto at = static_cast<std::size_t>(_tzcnt_u64(marked));
          store_first<true>(dst + w, y, at);
          return {i + at, w + at, count};
        }
        count += count_of(marked);
        if (map.marked == ByteMap::Marked::kDrop) {
          const Lanes keep = ~marked & first_lanes(size);
          store_first<true>(dst + w, _mm512_maskz_compress_epi8(keep, y), count_of(keep));
          w += count_of(keep);
          i += size;
          continue;
        }
      }
    }
    // A whole block in place rewrites only bytes it has read; one written elsewhere has room for it.
    if (size == kBlock)
      store_first<false>(dst + w, y, kBlock);
    else
      store_first<true>(dst + w, y, size);
    w += size;
    i += size;
  }
  return {i, w, count};
}

KESTRELON_AVX512 Recoded recode(const ByteMap& map, const char* src, std::size_t n, char* dst) {
  return map.any_marked ? recode_as<true>(map, src, n, dst) : recode_as<false>(map, src, n, dst);
}

// ---- page -> UTF-8 ----------------------------------------------------------------------------------------------

KESTRELON_AVX512 std::size_t page_to_utf8_size(const CodePage& page, const char* src, std::size_t n) {
  const Table lead(page.utf8_lead.plain.data());
  std::size_t size = n;
  for (std::size_t i = 0; i < n; i += kBlock) {
    const std::size_t count = std::min(n - i, kBlock);
    const __m512i x = count == kBlock ? load(src + i) : load_first(src + i, count);
    const Lanes high = _mm512_movepi8_mask(x);
    const Lanes three = _mm512_mask_cmpge_epu8_mask(high, lead[x], bytes(0xE0));
    size += count_of(high) + count_of(three);
  }
  return size;
}

struct Utf8Forms {
  Table lead, trail, third;
  KESTRELON_AVX512 explicit Utf8Forms(const CodePage& page)
      : lead(page.utf8_lead.plain.data()), trail(page.utf8_trail.plain.data()), third(page.utf8_third.data()) {}
};

// The UTF-8 forms of the bytes of x in the lanes of `valid` (the first lanes of the block) at `out`; returns how
// many bytes they take. Each half of the block goes as pairs of bytes (lead, trail) where it has no three-byte form,
// else each quarter as groups of four (lead, trail, third, unused); a single ASCII byte keeps only its lead.
template <bool kExact>
KESTRELON_AVX512 std::size_t expand_block(const Utf8Forms& forms, __m512i x, Lanes valid, char* out) {
  const Lanes high = _mm512_movepi8_mask(x) & valid;
  if (high == 0) {
    store_first<kExact>(out, x, count_of(valid));
    return count_of(valid);
  }
  const __m512i lead = forms.lead.upper(x, high);
  const __m512i trail = forms.trail[x];
  const Lanes three = _mm512_mask_cmpge_epu8_mask(high, lead, bytes(0xE0));
  char* const start = out;
  for (unsigned h = 0; h < 2; ++h) {
    const auto half_valid = static_cast<std::uint32_t>(valid >> 32 * h);
    if (half_valid == 0) break;
    const auto half_high = static_cast<std::uint32_t>(high >> 32 * h);
    const auto half_three = static_cast<std::uint32_t>(three >> 32 * h);
    if (half_three == 0) {
      const __m512i pairs = _mm512_permutex2var_epi8(lead, gather_index(kGathers.pairs[h]), trail);
      const Lanes keep = _pdep_u64(half_valid, kEvenLanes) | _pdep_u64(half_high, kEvenLanes << 1);
      store_first<kExact>(out, _mm512_maskz_compress_epi8(keep, pairs), count_of(keep));
      out += count_of(keep);
      continue;
    }
    const __m512i third = forms.third[x];
    for (unsigned q = 2 * h; q < 2 * h + 2; ++q) {
      const auto quarter_valid = static_cast<std::uint16_t>(valid >> 16 * q);
      if (quarter_valid == 0) break;
      const __m512i index = gather_index(kGathers.quads[q]);
      const __m512i quads =
          _mm512_mask_permutexvar_epi8(_mm512_permutex2var_epi8(lead, index, trail), kQuadLane0 << 2, index, third);
      const Lanes keep = _pdep_u64(quarter_valid, kQuadLane0) |
                         _pdep_u64(static_cast<std::uint16_t>(high >> 16 * q), kQuadLane0 << 1) |
                         _pdep_u64(static_cast<std::uint16_t>(three >> 16 * q), kQuadLane0 << 2);
      store_first<kExact>(out, _mm512_maskz_compress_epi8(keep, quads), count_of(keep));
      out += count_of(keep);
    }
  }
  return static_cast<std::size_t>(out - start);
}

KESTRELON_AVX512 std::size_t page_to_utf8(const CodePage& page, const char* src, std::size_t n, char* dst) {
  const Utf8Forms forms(page);
  char* out = dst;
  std::size_t i = 0;
  // Every byte still to come takes at least one byte of the room: while 128 remain, a block may write 64 bytes past
  // each of its pieces.
  for (; n - i >= 2 * kBlock; i += kBlock) out += expand_block<false>(forms, load(src + i), ~0ULL, out);
  for (; i < n; i += kBlock) {
    const std::size_t count = std::min(n - i, kBlock);
    out += expand_block<true>(forms, load_first(src + i, count), first_lanes(count), out);
  }
  return static_cast<std::size_t>(out - dst);
}

// ---- UTF-8 -> page ----------------------------------------------------------------------------------------------

// The page's character blocks (conv/code_page.h) ready for lookups: kTwo of two-byte forms, kThree of three-byte
// forms; those past the page's counts match no lane.
template <std::size_t kTwo, std::size_t kThree>
class Blocks {
 public:
  KESTRELON_AVX512 explicit Blocks(const CodePage& page) {
    std::size_t two = 0, three = 0;
    for (std::size_t b = 0; b < page.char_block_count; ++b) {
      const CharBlock& block = page.char_blocks[b];
      if (block.first >= 0xD800 && block.first < 0xE000) continue;  // surrogates, which UTF-8 does not encode
      if (block.first < 0x800 && two < kTwo) {
        two_[two++] = Lookup(block.bytes.data(), 0, 0xC0 | block.first >> 6);
      } else if (block.first >= 0x800 && three < kThree) {
        three_[three++] = Lookup(block.bytes.data(), 0xE0 | block.first >> 12, 0x80 | (block.first >> 6 & 0x3F));
      }
    }
    const Lookup none(page.char_blocks[0].bytes.data(), 0, 0xFF);  // no lane's key has its lowest bit set
    for (; two < kTwo; ++two) two_[two] = none;
    for (; three < kThree; ++three) three_[three] = none;
  }

  // The page's byte for the character that ends in each lane of `two` or `three` (the last bytes of two- and
  // three-byte forms), found in the block that its lead (before2, three-byte forms) and key (before1 with its lowest
  // bit clear) name, at the entry that the low six bits of its last byte (x) and bit 0 of the byte before give; 0
  // where no block holds it. The blocks are looked up side by side and their results merged pairwise.
  KESTRELON_AVX512_STEP __m512i find(Lanes two, Lanes three, __m512i x, __m512i before1, __m512i before2) const {
    const __m512i key = _mm512_and_si512(before1, bytes(0xFE));
    const __m512i entry = _mm512_ternarylogic_epi32(x, _mm512_slli_epi16(before1, 6), bytes(0x3F), 0xE4);
    // In most blocks of a text every two-byte form is of the first block (the page's letters): one lookup does,
    // two where every three-byte form is of the first such block (dashes and quotes).
    const Lanes in_first = _mm512_mask_cmpeq_epi8_mask(two, key, two_[0].key);
    if (in_first == two) [[likely]] {
      if (three == 0) return two_[0].find(two, entry);
      const Lanes in_third =
          _mm512_mask_cmpeq_epi8_mask(_mm512_mask_cmpeq_epi8_mask(three, key, three_[0].key), before2, three_[0].lead);
      if (in_third == three) return _mm512_or_si512(two_[0].find(two, entry), three_[0].find(three, entry));
    }
    __m512i found[kTwo + kThree];
#pragma GCC unroll 8
    for (std::size_t b = 0; b < kTwo; ++b)
      found[b] = two_[b].find(_mm512_mask_cmpeq_epi8_mask(two, key, two_[b].key), entry);
    if (three == 0) return merge<kTwo>(found);
#pragma GCC unroll 8
    for (std::size_t b = 0; b < kThree; ++b) {
      const Lanes in =
          _mm512_mask_cmpeq_epi8_mask(_mm512_mask_cmpeq_epi8_mask(three, key, three_[b].key), before2, three_[b].lead);
      found[kTwo + b] = three_[b].find(in, entry);
    }
    return merge<kTwo + kThree>(found);
  }

 private:
  struct Lookup {
    Table bytes;
    __m512i lead, key;
    Lookup() = default;
    KESTRELON_AVX512 Lookup(const unsigned char* table, unsigned form_lead, unsigned form_key)
        : bytes(table),
          lead(_mm512_set1_epi8(static_cast<char>(form_lead))),
          key(_mm512_set1_epi8(static_cast<char>(form_key))) {}
    KESTRELON_AVX512_STEP __m512i find(Lanes in, __m512i entry) const {
      return _mm512_maskz_permutex2var_epi8(in, bytes.low, entry, bytes.high);
    }
  };

  template <std::size_t kCount>
  KESTRELON_AVX512_STEP static __m512i merge(__m512i* found) {
#pragma GCC unroll 8
    for (std::size_t step = 1; step < kCount; step *= 2)
#pragma GCC unroll 8
      for (std::size_t b = 0; b + step < kCount; b += 2 * step) found[b] = _mm512_or_si512(found[b], found[b + step]);
    return found[0];
  }

  Lookup two_[kTwo];
  Lookup three_[kThree];
};

// What the vector path takes of a block: the sequences that end in it, up to the first one it does not take. A
// sequence that starts near the end of a block ends in the next one and is taken there; the bytes before a block
// tell its first lanes what they continue.
struct Utf8Lanes {
  Lanes ascii;  // the ASCII bytes taken
  Lanes two;    // the last byte of each two-byte form taken
  Lanes three;  // the last byte of each three-byte form taken
  int stop;     // where the first sequence not taken starts, from -2 (in the block before) on; 64 when none
};

// The lowest lane of m less `back`; 64 when m has none.
KESTRELON_AVX512 inline int lane_before(Lanes m, int back) {
  return m == 0 ? 64 : static_cast<int>(_tzcnt_u64(m)) - back;
}

// Keeps only the sequences that end before lane `stop`.
inline void stop_at(Utf8Lanes& lanes, int stop) {
  const Lanes before = stop <= 0 ? 0 : first_lanes(static_cast<std::size_t>(stop));
  lanes.stop = stop;
  lanes.ascii &= before, lanes.two &= before, lanes.three &= before;
}

// Classifies the block x, whose lanes from `valid` on are zero, each lane by its own byte and the one or two bytes
// before it (zero where they are not to be looked at). The vector path takes ASCII, two-byte forms (leads 0xC2-0xDF)
// and three-byte forms (leads 0xE0-0xEF, neither overlong nor a surrogate), each with its trails: sequences valid by
// the standard's rules, which the window's lenient rules read alike. It stops before the first sequence that is
// anything else, found by the lane where it goes wrong: a trail that continues nothing or a byte that starts nothing
// (that lane), a trail missing or out of range (the lead one or two lanes before). In the input's last block, a
// sequence that runs past the end stops it too.
KESTRELON_AVX512_STEP Utf8Lanes classify(__m512i x, __m512i before1, __m512i before2, std::size_t valid, bool final) {
  const Lanes high = _mm512_movepi8_mask(x);
  const Lanes trail = _mm512_cmplt_epi8_mask(x, bytes(0xC0));  // 0x80-0xBF: as signed bytes, below 0xC0
  const Lanes after2 = _mm512_cmplt_epu8_mask(_mm512_sub_epi8(before1, bytes(0xC2)), bytes(0x1E));  // lead 0xC2-0xDF
  const Lanes after3 = _mm512_cmpeq_epi8_mask(_mm512_and_si512(before1, bytes(0xF0)), bytes(0xE0));
  const Lanes after_other = _mm512_cmpge_epu8_mask(before1, bytes(0xC0)) & ~after2 & ~after3;  // 0xC0, 0xC1, 0xF0-
  const Lanes end3 = _mm512_cmpeq_epi8_mask(_mm512_and_si512(before2, bytes(0xF0)), bytes(0xE0));
  const Lanes two_after_other =  // as after_other, for the byte before the block's first two (inside, the same)
      _mm512_cmpge_epu8_mask(before2, bytes(0xC0)) &
      ~_mm512_cmplt_epu8_mask(_mm512_sub_epi8(before2, bytes(0xC2)), bytes(0x2E));
  const Lanes below_a0 = _mm512_cmplt_epu8_mask(x, bytes(0xA0));
  const Lanes out_of_range = (_mm512_cmpeq_epi8_mask(before1, bytes(0xE0)) & below_a0)      // overlong
                             | (_mm512_cmpeq_epi8_mask(before1, bytes(0xED)) & ~below_a0);  // a surrogate
  const Lanes after_lead = after2 | after3;
  const Lanes missing = (after_lead | end3) & ~trail;
  // Bytes that start nothing are found through the lane after them, so that one in the byte before the block shows.
  Lanes here = trail & ~after_lead & ~end3;
  const Lanes one_before = (missing & after_lead) | (after3 & out_of_range) | after_other;
  const Lanes two_before = (missing & ~after_lead) | two_after_other;
  if (final) {  // a sequence the input ends inside, the last byte of a whole block included
    const Lanes lead3 = _mm512_cmpeq_epi8_mask(_mm512_and_si512(x, bytes(0xF0)), bytes(0xE0));
    here |= (high & ~trail & 1ULL << (valid - 1)) | (valid >= 2 ? lead3 & 1ULL << (valid - 2) : 0);
  }
  Utf8Lanes lanes{~high, after2, end3, 64};
  const Lanes in_block = first_lanes(valid);
  lanes.ascii &= in_block, lanes.two &= in_block, lanes.three &= in_block;
  if ((here | one_before | two_before) != 0) {
    stop_at(lanes, std::min({lane_before(here, 0), lane_before(one_before, 1), lane_before(two_before, 2)}));
  }
  return lanes;
}

// The forms in `forms` (a lane is the last byte of one, its trails are in place) that no block holds: each goes by
// from_unicode into bytes_out[lane]. One the page lacks is its look-alike or '?' with `substitute`; without, the
// vector path stops before it, as it does before a form the standard's rules refuse. `block` is the block's first
// byte; the bytes before it may be read.
KESTRELON_AVX512 inline void map_one_by_one(const CodePage& page, bool substitute, const unsigned char* block,
                                            Lanes forms, unsigned char* bytes_out, Utf8Lanes& lanes,
                                            std::size_t& substituted) {
  for (Lanes m = forms; m != 0; m &= m - 1) {
    const auto p = static_cast<int>(_tzcnt_u64(m));
    const unsigned length = (lanes.three >> p & 1) != 0 ? 3 : 2;
    const int start = p + 1 - static_cast<int>(length);
    const Sequence q = decode_utf8(block + start, length);
    if (q.kind != Sequence::kGood || q.length != length) {
      stop_at(lanes, start);
      return;
    }
    const char32_t code = q.code;
    const unsigned char b = page.from_unicode(code);
    if (!page.is_exact(code, b)) {
      if (!substitute) {  // the plain step refuses it
        stop_at(lanes, start);
        return;
      }
      ++substituted;
    }
    bytes_out[p] = b;
  }
}

// One block of UTF-8 -> page at `at`: kFinal for the input's last block (masked, `size` bytes, and a sequence may
// run past its end); kFresh when a sequence starts at `at` (the bytes before it are not looked at). Writes the page's
// bytes for the sequences that end in it at `out` and moves `out` past them; returns where the first sequence it
// does not take starts, relative to `at` (-2 or more), or 64 when it takes all.
template <bool kFinal, bool kFresh, std::size_t kTwo, std::size_t kThree>
KESTRELON_AVX512_STEP int utf8_block(const Blocks<kTwo, kThree>& blocks, const CodePage& page, bool substitute,
                                     const unsigned char* at, std::size_t size, char*& out, std::size_t& substituted) {
  const char* p = reinterpret_cast<const char*>(at);
  const __m512i x = kFinal ? load_first(p, size) : load(p);
  const Lanes high = _mm512_movepi8_mask(x);
  if (!kFinal && high == 0 && (kFresh || (at[-1] < 0xC0 && at[-2] < 0xE0))) {
    store_first<false>(out, x, kBlock);  // ASCII that no sequence before it continues
    out += kBlock;
    return 64;
  }
  // Lane j of before1 is byte j - 1, of before2 byte j - 2; in the last block up to one and two lanes past its
  // bytes, where a trail missing at the end shows.
  constexpr Lanes kLookBack = kFresh ? ~3ULL : ~0ULL;
  __m512i before1, before2;
  if (kFinal || kFresh) {
    before1 = _mm512_maskz_loadu_epi8(first_lanes(size + 1) & (kLookBack | 2), p - 1);
    before2 = _mm512_maskz_loadu_epi8(first_lanes(size + 2) & kLookBack, p - 2);
  } else {
    before1 = load(p - 1);
    before2 = load(p - 2);
  }
  Utf8Lanes lanes;
  if constexpr (!kFinal) {
    // The quick check: a lane must be a trail exactly when the byte before is a lead or the one before that a
    // three-byte lead. A lead that is no lead by the standard's rules (0xC0, 0xC1, 0xF0-0xFF), or whose trails are
    // out of range, makes no character of a block: map_one_by_one finds it.
    const Lanes trail = _mm512_cmplt_epi8_mask(x, bytes(0xC0));  // 0x80-0xBF: as signed bytes, below 0xC0
    const Lanes after_lead = _mm512_cmpge_epu8_mask(before1, bytes(0xC0));
    const Lanes end3 = _mm512_cmpge_epu8_mask(before2, bytes(0xE0));
    if (((after_lead | end3) ^ trail) == 0) [[likely]]
      lanes = {~high, after_lead & ~_mm512_cmpge_epu8_mask(before1, bytes(0xE0)), end3, 64};
    else
      lanes = classify(x, before1, before2, kBlock, false);
  } else {
    lanes = classify(x, before1, before2, size, true);
  }
  __m512i result = x;  // ASCII stays
  if (const Lanes forms = lanes.two | lanes.three; forms != 0) {
    const __m512i found = blocks.find(lanes.two, lanes.three, x, before1, before2);
    result = _mm512_mask_mov_epi8(x, forms, found);
    if (const Lanes others = forms & ~_mm512_test_epi8_mask(found, found); others != 0) [[unlikely]] {
      alignas(64) unsigned char patched[kBlock];
      _mm512_store_si512(patched, result);
      map_one_by_one(page, substitute, at, others, patched, lanes, substituted);
      result = _mm512_load_si512(patched);
    }
  }
  // The output never runs ahead of the input, so a block that is not the input's last has room for 64 bytes.
  const Lanes ends = lanes.ascii | lanes.two | lanes.three;
  store_first<kFinal>(out, _mm512_maskz_compress_epi8(ends, result), count_of(ends));
  out += count_of(ends);
  return lanes.stop;
}

template <std::size_t kTwo, std::size_t kThree>
KESTRELON_AVX512 Utf8ToPage utf8_to_page_as(const CodePage& page, Utf8Rules rules, bool substitute, const char* src,
                                            std::size_t n, char* dst, bool last) {
  const auto* s = reinterpret_cast<const unsigned char*>(src);
  const Blocks<kTwo, kThree> blocks(page);
  char* out = dst;
  std::size_t i = 0, substituted = 0;
  while (i < n) {
    // A sequence starts at i.
    int stop = 64;
    if (n - i <= kBlock) {
      stop = utf8_block<true, true>(blocks, page, substitute, s + i, n - i, out, substituted);
      if (stop == 64) return {{Status::kOk, n}, static_cast<std::size_t>(out - dst), substituted};
    } else {
      stop = utf8_block<false, true>(blocks, page, substitute, s + i, kBlock, out, substituted);
      if (stop == 64) {
        for (i += kBlock; n - i > kBlock; i += kBlock) {
          stop = utf8_block<false, false>(blocks, page, substitute, s + i, kBlock, out, substituted);
          if (stop != 64) [[unlikely]]
            break;
        }
        if (stop == 64) {
          stop = utf8_block<true, false>(blocks, page, substitute, s + i, n - i, out, substituted);
          if (stop == 64) return {{Status::kOk, n}, static_cast<std::size_t>(out - dst), substituted};
        }
      }
    }
    // One sequence the plain way.
    i = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(i) + stop);
    const PlainStep step = utf8_to_page_step(page, rules, substitute, last, s + i, n - i, out, substituted);
    if (step.length == 0) return {{step.stop, i}, static_cast<std::size_t>(out - dst), substituted};
    ++out;
    i += step.length;
  }
  return {{Status::kOk, i}, static_cast<std::size_t>(out - dst), substituted};
}

KESTRELON_AVX512 Utf8ToPage utf8_to_page(const CodePage& page, Utf8Rules rules, bool substitute, const char* src,
                                         std::size_t n, char* dst, bool last) {
  // As many lookups of each kind as the page has blocks, up to four; a page with more looks up the rest one by one.
  std::size_t two = 0;
  for (std::size_t b = 0; b < page.char_block_count; ++b) two += page.char_blocks[b].first < 0x800;
  const bool four_three = page.char_block_count - two > 2;
  switch (std::min<std::size_t>(two, 4) * 2 + four_three) {
    case 0:  // no two-byte block: one that matches nothing
    case 2:
      return utf8_to_page_as<1, 2>(page, rules, substitute, src, n, dst, last);
    case 1:
    case 3:
      return utf8_to_page_as<1, 4>(page, rules, substitute, src, n, dst, last);
    case 4:
      return utf8_to_page_as<2, 2>(page, rules, substitute, src, n, dst, last);
    case 5:
      return utf8_to_page_as<2, 4>(page, rules, substitute, src, n, dst, last);
    case 6:
      return utf8_to_page_as<3, 2>(page, rules, substitute, src, n, dst, last);
    case 7:
      return utf8_to_page_as<3, 4>(page, rules, substitute, src, n, dst, last);
    case 8:
      return utf8_to_page_as<4, 2>(page, rules, substitute, src, n, dst, last);
    default:
      return utf8_to_page_as<4, 4>(page, rules, substitute, src, n, dst, last);
  }
}

// ---- UTF-16 -> UTF-8 --------------------------------------------------------------------------------------------

// The UTF-8 forms of the code units of u in the lanes of `valid` (none a surrogate) at `out`; returns how many
// bytes they take.
template <bool kExact>
KESTRELON_AVX512 std::size_t encode_units(__m512i u, std::uint32_t valid, char* out) {
  const auto ascii = static_cast<std::uint32_t>(_mm512_cmplt_epu16_mask(u, _mm512_set1_epi16(0x80)));
  const auto two = static_cast<std::uint32_t>(_mm512_cmplt_epu16_mask(u, _mm512_set1_epi16(0x800)));
  if ((ascii & valid) == valid) {
    const __m256i narrow = _mm512_cvtepi16_epi8(u);
    if constexpr (kExact)
      _mm256_mask_storeu_epi8(out, valid, narrow);
    else
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), narrow);
    return count_of(valid);
  }
  const __m512i low6 = _mm512_and_si512(u, _mm512_set1_epi16(0x3F));
  if ((two & valid) == valid) {
    // Below 0x800: a lane's two bytes become the lead and the trail, or stay one ASCII byte.
    const __m512i lead = _mm512_or_si512(_mm512_srli_epi16(u, 6), _mm512_set1_epi16(0xC0));
    const __m512i trail = _mm512_slli_epi16(_mm512_or_si512(low6, _mm512_set1_epi16(0x80)), 8);
    const __m512i pairs = _mm512_mask_mov_epi16(_mm512_or_si512(lead, trail), ascii, u);
    const Lanes keep = _pdep_u64(valid, kEvenLanes) | _pdep_u64(valid & ~ascii, kEvenLanes << 1);
    store_first<kExact>(out, _mm512_maskz_compress_epi8(keep, pairs), count_of(keep));
    return count_of(keep);
  }
  // Groups of four bytes (lead, second, third, unused), sixteen units at a time.
  char* const start = out;
  for (unsigned h = 0; h < 2; ++h) {
    const auto half_valid = static_cast<std::uint16_t>(valid >> 16 * h);
    if (half_valid == 0) break;
    const __m512i c = _mm512_cvtepu16_epi32(h == 0 ? _mm512_castsi512_si256(u) : _mm512_extracti64x4_epi64(u, 1));
    const __m512i last = _mm512_or_si512(_mm512_and_si512(c, _mm512_set1_epi32(0x3F)), _mm512_set1_epi32(0x80));
    const __m512i middle =
        _mm512_or_si512(_mm512_and_si512(_mm512_srli_epi32(c, 6), _mm512_set1_epi32(0x3F)), _mm512_set1_epi32(0x80));
    const __m512i three_form =
        _mm512_or_si512(_mm512_or_si512(_mm512_srli_epi32(c, 12), _mm512_set1_epi32(0xE0)),
                        _mm512_or_si512(_mm512_slli_epi32(middle, 8), _mm512_slli_epi32(last, 16)));
    const __m512i two_form =
        _mm512_or_si512(_mm512_or_si512(_mm512_srli_epi32(c, 6), _mm512_set1_epi32(0xC0)), _mm512_slli_epi32(last, 8));
    const auto half_ascii = static_cast<std::uint16_t>(ascii >> 16 * h);
    const auto half_two = static_cast<std::uint16_t>(two >> 16 * h);
    const __m512i quads = _mm512_mask_mov_epi32(_mm512_mask_mov_epi32(three_form, half_two, two_form), half_ascii, c);
    const Lanes keep = _pdep_u64(half_valid, kQuadLane0) |
                       _pdep_u64(half_valid & ~half_ascii & 0xFFFFu, kQuadLane0 << 1) |
                       _pdep_u64(half_valid & ~half_two & 0xFFFFu, kQuadLane0 << 2);
    store_first<kExact>(out, _mm512_maskz_compress_epi8(keep, quads), count_of(keep));
    out += count_of(keep);
  }
  return static_cast<std::size_t>(out - start);
}

KESTRELON_AVX512 Utf16ToUtf8 utf16_to_utf8(bool big_endian, const char* src, std::size_t n, char* dst, bool last) {
  const auto* s = reinterpret_cast<const unsigned char*>(src);
  const __m512i swap = _mm512_set4_epi32(0x0E0F0C0D, 0x0A0B0809, 0x06070405, 0x02030001);
  char* out = dst;
  std::size_t i = 0;
  const auto written = [&] { return static_cast<std::size_t>(out - dst); };
  while (n - i >= 2) {
    const std::size_t size = std::min(n - i, kBlock) & ~std::size_t{1};
    const std::size_t units = size / 2;
    __m512i u = size == kBlock ? load(src + i) : load_first(src + i, size);
    if (big_endian) u = _mm512_shuffle_epi8(u, swap);
    const auto surrogates = static_cast<std::uint32_t>(
        _mm512_cmpeq_epi16_mask(_mm512_and_si512(u, _mm512_set1_epi16(static_cast<short>(0xF800))),
                                _mm512_set1_epi16(static_cast<short>(0xD800))));
    const std::size_t take = std::min(static_cast<std::size_t>(_tzcnt_u32(surrogates)), units);
    const auto valid = static_cast<std::uint32_t>(first_lanes(take));
    // Each unit takes at most three bytes of the room of 3 n / 2: while 128 bytes remain, a block may write 64
    // bytes past each of its pieces.
    out += n - i >= 2 * kBlock ? encode_units<false>(u, valid, out) : encode_units<true>(u, valid, out);
    i += 2 * take;
    if (take < units) {  // a surrogate: a pair, or malformed
      std::size_t w = 0;
      const PlainStep step =
          utf16_to_utf8_step(big_endian, last, s + i, n - i, reinterpret_cast<unsigned char*>(out), w);
      if (step.length == 0) return {{step.stop, i}, written()};
      out += w;
      i += step.length;
    }
  }
  if (i < n) {  // an odd byte
    std::size_t w = 0;
    const PlainStep step = utf16_to_utf8_step(big_endian, last, s + i, n - i, reinterpret_cast<unsigned char*>(out), w);
    if (step.length == 0) return {{step.stop, i}, written()};
  }
  return {{Status::kOk, i}, written()};
}

// ---- The lenient UTF-8 check ------------------------------------------------------------------------------------

// As the AVX2 variant's: windows of 64 bytes, taken at once where their bytes form sequences the standard's way, the
// trail bytes the last leads expect carried to the next window.
KESTRELON_AVX512 std::size_t lenient_utf8_fault(const char* src, std::size_t n) {
  const auto* s = reinterpret_cast<const unsigned char*>(src);
  std::size_t i = 0, taken = 0;  // taken: where a sequence starts, all before it taken
  std::uint64_t carry = 0;       // trail bytes expected at the window's first two bytes
  while (n - i >= kBlock) {
    const __m512i x = load(src + i);
    const Lanes high = _mm512_movepi8_mask(x);
    const Lanes lead = _mm512_mask_test_epi8_mask(high, x, bytes(0x40));
    const Lanes three = _mm512_mask_test_epi8_mask(lead, x, bytes(0x20));
    const Lanes trail = high & ~lead;
    if (!lenient_utf8_window(s, n, lead, three, trail, i, taken, carry)) return i;
  }
  return lenient_utf8_fault_from(s, taken, n);
}

}  // namespace

const Kernels* avx512() {
  const cpu::Features& f = cpu::features();
  const bool supported =
      f.avx512f && f.avx512bw && f.avx512vl && f.avx512vbmi && f.avx512vbmi2 && f.popcnt && f.bmi && f.bmi2;
  static constexpr Kernels kAvx512{"avx512",     recode,        page_to_utf8_size, page_to_utf8,
                                   utf8_to_page, utf16_to_utf8, lenient_utf8_fault};
  return supported ? &kAvx512 : nullptr;
}

}  // namespace conv::kernels
