// Fuzz target for the conversion core: every single-pass conversion must give what the four steps give, the
// checked decoder must agree with the plain one, every variant of the loops must agree, and converting in pieces
// must give what converting the whole gives.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "conv/kernels.h"
#include "conv/recode.h"
#include "conv/utf8_bridge.h"

namespace {

void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "conv_fuzz: %s\n", what);
    std::abort();
  }
}

std::vector<const conv_kernels::Kernels*> variants() {
  std::vector<const conv_kernels::Kernels*> all{&conv_kernels::portable()};
  if (conv_kernels::avx2()) all.push_back(conv_kernels::avx2());
  return all;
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
  if (checked.fault) check(*checked.fault < size, "fault offset past the end");

  // Normal text -> UTF-8.
  const std::string utf8 = Wide_Utf8Convert(Norm_WideConvert(in));
  check(Norm_Utf8Convert(in) == utf8, "Norm_Utf8Convert differs from the four steps");
  check(norm_utf8_size(in) == utf8.size(), "norm_utf8_size is wrong");
  check(Utf8_NormConvert(utf8).size() == size, "normal text does not come back through UTF-8 at full length");

  for (const conv_kernels::Kernels* k : variants()) {
    std::string out(size + 1, '\0');
    const auto r = k->utf8_norm(in.data(), size, out.data(), true);
    check(r.refused == checked.fault.has_value(), "a variant disagrees on refusal");
    if (r.refused) {
      check(r.read == *checked.fault, "a variant disagrees on the fault offset");
    } else {
      check(std::string_view(out.data(), r.written) == composed, "a variant's UTF-8 -> normal text differs");
    }
    std::string wide_out(utf8.size() + 1, '\0');
    check(k->norm_utf8(in.data(), size, wide_out.data()) == utf8.size(), "a variant's UTF-8 length differs");
    check(std::string_view(wide_out.data(), utf8.size()) == utf8, "a variant's normal text -> UTF-8 differs");
    std::string koi(size, '\0');
    k->recode(Win_KoiTable, in.data(), size, koi.data());
    check(koi == Win_KoiConvert(in), "a variant's recoding differs");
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
