// SPDX-License-Identifier: MIT
#pragma once
// The encodings the program converts between, by the names users type: the single-byte Cyrillic code pages,
// UTF-8, UTF-16 and UCS-2. The list and its names come from conv/encodings.txt.
//
//   const conv::Encoding* from = conv::find_encoding("CP866");   // ibm866
//   for (const conv::Encoding& e : conv::encodings()) ... e.name, e.aliases, e.description ...

#include <span>
#include <string_view>

#include "conv/code_page.h"

namespace conv {

enum class Form : unsigned char {
  kPage,  // a single-byte code page
  kUtf8,
  kUtf16,  // UTF-16 in the byte order of its byte-order mark; little-endian without one, as glibc's iconv
  kUtf16Le,
  kUtf16Be,
  kUcs2Le,  // UTF-16 without surrogate pairs: characters past U+FFFF are lacking, a surrogate is malformed
  kUcs2Be,
};

// Whether text in this form is Unicode, every character of which any other Unicode form holds (UCS-2 aside).
constexpr bool is_unicode(Form form) { return form != Form::kPage; }

struct Encoding {
  std::string_view name;  // canonical, lower case: "windows-1251"
  std::string_view description;
  std::span<const std::string_view> aliases;
  Form form;
  const CodePage* page;  // the table, for kPage; else nullptr
};

// Every encoding, in the order a list shows them.
std::span<const Encoding> encodings();

// The encoding that `name` names, canonical name or alias, in any letter case; nullptr when none does.
//   find_encoding("Windows-1251") == find_encoding("cp1251") == find_encoding("1251")
const Encoding* find_encoding(std::string_view name);

}  // namespace conv
