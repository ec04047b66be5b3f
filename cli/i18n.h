// SPDX-License-Identifier: MIT
#pragma once
// kestrelon-conv's words in the user's language: gettext over the catalogue "kestrelon-conv" (po/ru.po), English
// where the locale asks for a language without one. A message is marked where it is said, whole, with its
// placeholders, so that a translation may put them in its own order of words:
//
//   say(fill(_("cannot open %s: %s"), {in_, reason}));
//   fill(ngettext("%s file converted", "%s files converted", n), {std::to_string(n)})

#include <libintl.h>

#include <initializer_list>
#include <string>
#include <string_view>

#define _(text) ::gettext(text)
#define N_(text) text  // marked for the catalogue, looked up later

namespace cli {

inline constexpr char kTextDomain[] = "kestrelon-conv";

// Binds the catalogue: in $TEXTDOMAINDIR when set (a build tree's), else where the installation put it.
void bind_catalogue();

// `format` with each "%s" replaced by the next of `args` in turn; "%%" is a percent sign.
std::string fill(std::string_view format, std::initializer_list<std::string_view> args);

}  // namespace cli
