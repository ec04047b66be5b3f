// SPDX-License-Identifier: MIT
#include "cli/i18n.h"

#include <cstdlib>

namespace cli {

// An empty $TEXTDOMAINDIR counts as unset, so the catalogue is then looked for where the
// installation put it.
void bind_catalogue() {
  const char* dir = std::getenv("TEXTDOMAINDIR");
  ::bindtextdomain(kTextDomain, dir != nullptr && *dir != '\0' ? dir : KESTRELON_LOCALEDIR);
  ::bind_textdomain_codeset(kTextDomain, "UTF-8");
  ::textdomain(kTextDomain);
}

std::string fill(std::string_view format, std::initializer_list<std::string_view> args) {
  std::string out;
  auto next = args.begin();
  // A "%s" with no argument left is copied as it stands, and arguments beyond the last "%s" are
  // dropped: fill("%s of %s", {"3"}) gives "3 of %s".
  for (std::size_t i = 0; i < format.size(); ++i) {
    if (format[i] == '%' && i + 1 < format.size() && format[i + 1] == '%') {
      out += '%';
      ++i;
    } else if (format[i] == '%' && i + 1 < format.size() && format[i + 1] == 's' && next != args.end()) {
      out += *next++;
      ++i;
    } else {
      out += format[i];
    }
  }
  return out;
}

}  // namespace cli
