# SPDX-License-Identifier: MIT
# The common words that mojibake repair knows, as a sorted table in a header: words_file holds one word a line
# (lines starting with '#' are comments). Used by the main build and by the page's.
function(kestrelon_common_words words_file header)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${words_file}")
  file(STRINGS "${words_file}" common_words REGEX "^[^#]" ENCODING UTF-8)
  list(JOIN common_words "\",\n    \"" common_words)
  file(CONFIGURE OUTPUT "${header}" CONTENT "// Generated from data/detect/words.txt; do not edit.
#pragma once
#include <string_view>
inline constexpr std::string_view kCommonWords[] = {
    \"${common_words}\"};
")
endfunction()
