#pragma once
// The encodings the program converts between, by the names users type: the single-byte Cyrillic code pages,
// UTF-8 and UTF-16. The list and its names come from conv/encodings.txt.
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
  kUtf16,  // UTF-16 in the byte order of its byte-order mark; big-endian without one
  kUtf16Le,
  kUtf16Be,
};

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
