// SPDX-License-Identifier: MIT
#include "conv/look_alike.h"

#include <algorithm>

namespace conv {

// lower_bound finds the first row of `code`, and its rows are tried in table order; a failed row's
// bytes are overwritten by the next. A size-0 row holds at once and gives 0.
std::size_t look_alike(const CodePage& page, char32_t code, unsigned char* out) {
  const std::span<const LookAlikeRow> rows = look_alike_rows();
  const auto first =
      std::lower_bound(rows.begin(), rows.end(), code, [](const LookAlikeRow& r, char32_t c) { return r.code < c; });
  for (auto row = first; row != rows.end() && row->code == code; ++row) {
    bool held = true;
    for (std::size_t k = 0; k < row->size && held; ++k) {
      out[k] = page.from_unicode(row->text[k]);
      held = page.is_exact(row->text[k], out[k]);
    }
    if (held) return row->size;
  }
  out[0] = '?';
  return 1;
}

}  // namespace conv
