#include "conv/recode.h"

#include "conv/kernels.h"

namespace {

std::string recode(const std::array<unsigned char, 128>& table, std::string_view text) {
  std::string result(text);  // then recoded in place
  conv_kernels::best().recode(table, result.data(), result.size(), result.data());
  return result;
}

}  // namespace

std::string Win_KoiConvert(std::string_view text) { return recode(Win_KoiTable, text); }
std::string Koi_WinConvert(std::string_view text) { return recode(Koi_WinTable, text); }

void win_koi_into(std::string_view text, char* out) {
  conv_kernels::best().recode(Win_KoiTable, text.data(), text.size(), out);
}
void koi_win_into(std::string_view text, char* out) {
  conv_kernels::best().recode(Koi_WinTable, text.data(), text.size(), out);
}
