// SPDX-License-Identifier: MIT
// Fuzz target for the conversion core: every single-pass conversion must give what the four steps give, the
// checked decoder must agree with the plain one, every variant of the loops must agree with the portable one on
// every path and code page, and converting in pieces must give what converting the whole gives, for any pair of
// encodings and any options.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "conv/converter.h"
#include "conv/kernels.h"
#include "conv/recode.h"
#include "conv/registry.h"
#include "conv/utf8_bridge.h"

using namespace conv;

namespace {

void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "conv_fuzz: %s\n", what);
    std::abort();
  }
}

const CodePage& kNormal = *find_encoding("windows-1251")->page;

// Every variant against the portable loops on `in`, for the code page `page`.
void check_variants(std::string_view in, const CodePage& page, const ByteMap& map) {
  const kernels::Kernels& portable = kernels::portable();
  const std::size_t n = in.size();
  for (const kernels::Kernels* k : kernels::available()) {
    for (const auto rules : {kernels::Utf8Rules::kStrict, kernels::Utf8Rules::kLenient}) {
      for (const bool substitute : {false, true}) {
        std::string a(n + 1, '\0'), b(n + 1, '\0');
        const auto ra = k->utf8_to_page(page, rules, substitute, in.data(), n, a.data(), true);
        const auto rb = portable.utf8_to_page(page, rules, substitute, in.data(), n, b.data(), true);
        check(ra.result == rb.result && ra.written == rb.written && ra.substituted == rb.substituted,
              "a variant's UTF-8 -> page stops elsewhere");
        check(a.compare(0, ra.written, b, 0, rb.written) == 0, "a variant's UTF-8 -> page differs");
      }
    }
    const std::size_t size = portable.page_to_utf8_size(page, in.data(), n);
    check(k->page_to_utf8_size(page, in.data(), n) == size, "a variant's page -> UTF-8 length differs");
    std::string a(size + 1, '\0'), b(size + 1, '\0');
    check(k->page_to_utf8(page, in.data(), n, a.data()) == size &&
              portable.page_to_utf8(page, in.data(), n, b.data()) == size,
          "a variant's page -> UTF-8 writes another length");
    check(a == b, "a variant's page -> UTF-8 differs");
    std::string ra(n, '\0'), rb(n, '\0');
    const kernels::Recoded recoded = k->recode(map, in.data(), n, ra.data());
    const kernels::Recoded expected = portable.recode(map, in.data(), n, rb.data());
    check(recoded.read == expected.read && recoded.written == expected.written && recoded.marked == expected.marked,
          "a variant's recoding stops elsewhere");
    check(ra.compare(0, recoded.written, rb, 0, expected.written) == 0, "a variant's recoding differs");
    for (const bool big_endian : {false, true}) {
      std::string ua(n * 3 / 2 + 2, '\0'), ub(n * 3 / 2 + 2, '\0');
      const auto x = k->utf16_to_utf8(big_endian, in.data(), n, ua.data(), true);
      const auto y = portable.utf16_to_utf8(big_endian, in.data(), n, ub.data(), true);
      check(x.result == y.result && x.written == y.written, "a variant's UTF-16 -> UTF-8 stops elsewhere");
      check(ua.compare(0, x.written, ub, 0, y.written) == 0, "a variant's UTF-16 -> UTF-8 differs");
    }
  }
}

struct Whole {
  std::string text;
  Result result;
  ConvertCounts counts;
};

// The input converted by `c`, in pieces whose sizes come from the input itself (or whole, with step 0).
Whole convert_in_pieces(Converter c, std::string_view in, bool whole) {
  Whole w;
  std::size_t at = 0, step = whole ? in.size() : 1;
  while (at < in.size() && w.result.ok()) {
    const std::string_view piece = in.substr(at, step);
    std::string out(c.max_output(piece.size()), '\0');
    const Converter::Output o = c.feed(piece, out.data());
    w.text.append(out.data(), o.written);
    w.result = o.result;
    at += piece.size();
    step = 1 + static_cast<unsigned char>(in[at - 1]) % 61;
  }
  if (w.result.ok()) {
    std::string out(c.max_output(0), '\0');
    const Converter::Output o = c.finish(out.data());
    w.text.append(out.data(), o.written);
    w.result = o.result;
  }
  w.counts = c.counts();
  return w;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view in(reinterpret_cast<const char*>(data), size);

  // UTF-8 -> normal text.
  const std::u16string wide = Utf8_WideConvert(in);
  const std::string composed = Wide_NormConvert(wide);
  const Utf8Decoded checked = Utf8_NormDecode(in);
  check(Utf8_NormConvert(in) == composed, "Utf8_NormConvert differs from the four steps");
  check(checked.text == composed, "Utf8_NormDecode's text differs from the four steps");
  check(checked.fault.has_value() == (wide.empty() && !in.empty()), "checked and plain decoders disagree on refusal");
  check(Utf8_FirstFault(in) == checked.fault, "Utf8_FirstFault differs from Utf8_NormDecode");
  for (const kernels::Kernels* k : kernels::available())
    check(k->lenient_utf8_fault(in.data(), size) == checked.fault.value_or(size),
          "a variant's lenient check differs from Utf8_NormDecode");
  if (checked.fault) check(*checked.fault < size, "fault offset past the end");

  // Normal text -> UTF-8.
  const std::string utf8 = Wide_Utf8Convert(Norm_WideConvert(in));
  check(Norm_Utf8Convert(in) == utf8, "Norm_Utf8Convert differs from the four steps");
  check(norm_utf8_size(in) == utf8.size(), "norm_utf8_size is wrong");
  check(Utf8_NormConvert(utf8).size() == size, "normal text does not come back through UTF-8 at full length");

  // Every variant on every path, for a code page and a pair of pages chosen by the input's first bytes.
  const std::span<const Encoding> all = encodings();
  std::vector<const Encoding*> pages;
  for (const Encoding& e : all)
    if (e.page) pages.push_back(&e);
  const unsigned char first = size > 0 ? static_cast<unsigned char>(in[0]) : 0;
  const unsigned char second = size > 1 ? static_cast<unsigned char>(in[1]) : 0;
  const CodePage& page = *pages[first % pages.size()]->page;
  const CodePage& target = *pages[second % pages.size()]->page;
  ByteMap map;
  for (std::size_t k = 0; k < 128; ++k) {
    const unsigned char b = target.from_unicode(page.to_unicode[0x80 + k]);
    map.to.plain[k] = b;
    map.mark[k] = !target.is_exact(page.to_unicode[0x80 + k], b);
  }
  map.to.fold();
  map.set_marks();
  map.marked = static_cast<ByteMap::Marked>(second % 3);
  check_variants(in, page, map);
  check_variants(in, kNormal, make_byte_map(Win_KoiTable));

  // Any pair of encodings with any options: pieces give what the whole gives.
  const Encoding& from = all[first % all.size()];
  const Encoding& to = all[second % all.size()];
  const ConvertOptions options{.unmappable = static_cast<Unmappable>(first / 16 % 3),
                               .malformed = static_cast<Malformed>(first / 64 % 2),
                               .write_bom = (second & 0x40) != 0,
                               .lenient_utf8 = (second & 0x80) != 0};
  const Whole whole = convert_in_pieces(Converter(from, to, options), in, true);
  const Whole pieced = convert_in_pieces(Converter(from, to, options), in, false);
  check(whole.result == pieced.result, "the converter stops elsewhere in pieces");
  check(whole.text == pieced.text, "the converter writes other text in pieces");
  check(whole.counts.substituted == pieced.counts.substituted &&
            whole.counts.unmappable_skipped == pieced.counts.unmappable_skipped &&
            whole.counts.malformed_skipped == pieced.counts.malformed_skipped,
        "the converter counts otherwise in pieces");
  if (from.page && to.form == Form::kUtf8 && !options.write_bom) {
    // A page's text goes to UTF-8 and comes back whole.
    const Whole back = convert_in_pieces(Converter(to, from), whole.text, true);
    check(back.result.ok() && back.text == in, "a page's text does not come back through UTF-8");
  }

  // In pieces whose sizes come from the input itself.
  Utf8NormStream stream;
  std::string pieces;
  for (std::size_t at = 0, step = 1; at < size; at += step, step = 1 + static_cast<unsigned char>(in[at - step]) % 97) {
    const std::string_view piece = in.substr(at, step);
    std::string out(piece.size() + 2, '\0');
    out.resize(stream.feed(piece, out.data()));
    pieces += out;
  }
  check(stream.finish() == !checked.fault, "the stream disagrees on refusal");
  check(stream.fault() == checked.fault, "the stream disagrees on the fault offset");
  if (!checked.fault) check(pieces == composed, "the stream's text differs");
  return 0;
}
