# SPDX-License-Identifier: MIT
# Layout is settled by .clang-format (Debian's clang-format-14). `format-check` fails on any C++ file of ours that
# it would change; `format` changes them.

find_program(KESTRELON_CLANG_FORMAT NAMES clang-format-14 clang-format)

# Every C++ file in the source folders; the build trees and the published data are not ours.
file(GLOB kestrelon_top_dirs LIST_DIRECTORIES true RELATIVE "${PROJECT_SOURCE_DIR}" "${PROJECT_SOURCE_DIR}/*")
list(FILTER kestrelon_top_dirs EXCLUDE REGEX "^(\\.|build|data$)")
set(kestrelon_cxx_globs "")
foreach(dir IN LISTS kestrelon_top_dirs)
  if(IS_DIRECTORY "${PROJECT_SOURCE_DIR}/${dir}")
    list(APPEND kestrelon_cxx_globs "${PROJECT_SOURCE_DIR}/${dir}/*.cpp" "${PROJECT_SOURCE_DIR}/${dir}/*.h")
  endif()
endforeach()
file(GLOB_RECURSE kestrelon_cxx_files CONFIGURE_DEPENDS LIST_DIRECTORIES false RELATIVE "${PROJECT_SOURCE_DIR}"
  ${kestrelon_cxx_globs})

if(KESTRELON_CLANG_FORMAT)
  add_custom_target(format-check
    COMMAND "${KESTRELON_CLANG_FORMAT}" --dry-run --Werror ${kestrelon_cxx_files}
    WORKING_DIRECTORY "${PROJECT_SOURCE_DIR}"
    COMMENT "Checking the layout of the C++ sources against .clang-format"
    VERBATIM)
  add_custom_target(format
    COMMAND "${KESTRELON_CLANG_FORMAT}" -i ${kestrelon_cxx_files}
    WORKING_DIRECTORY "${PROJECT_SOURCE_DIR}"
    COMMENT "Laying out the C++ sources by .clang-format"
    VERBATIM)
else()
  foreach(target format-check format)
    add_custom_target(${target}
      COMMAND "${CMAKE_COMMAND}" -E echo "${target}: clang-format-14 is not installed (scripts/deps installs it)"
      COMMAND "${CMAKE_COMMAND}" -E false
      VERBATIM)
  endforeach()
endif()
