// SPDX-License-Identifier: MIT
#include "conv/recode.h"

#include "conv/kernels.h"

namespace conv {
namespace {

constexpr ByteMap kWinKoi = make_byte_map(Win_KoiTable);
constexpr ByteMap kKoiWin = make_byte_map(Koi_WinTable);

std::string recode(const ByteMap& map, std::string_view text) {
  std::string result(text);  // then recoded in place
  // The kernel reads and writes the same buffer, one byte out per byte in, so the copy's size is
  // the result's.
  kernels::best().recode(map, result.data(), result.size(), result.data());
  return result;
}

}  // namespace

std::string Win_KoiConvert(std::string_view text) { return recode(kWinKoi, text); }
std::string Koi_WinConvert(std::string_view text) { return recode(kKoiWin, text); }

// `out` needs room for text.size() bytes, as each byte maps to one byte.
void win_koi_into(std::string_view text, char* out) { kernels::best().recode(kWinKoi, text.data(), text.size(), out); }
void koi_win_into(std::string_view text, char* out) { kernels::best().recode(kKoiWin, text.data(), text.size(), out); }

}  // namespace conv
