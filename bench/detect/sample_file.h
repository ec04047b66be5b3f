// SPDX-License-Identifier: MIT
#pragma once
// The file of samples that bench/detect/accuracy.py hands its sample runners: each sample is its length as four
// bytes, little-endian, then its bytes.

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

// Calls `each` with every sample of the file at `path`, in order. Gives 0, or 1 after saying on standard error
// (as `program`) that the file could not be read or is cut short.
template <typename Each>
int for_each_sample(const char* program, const char* path, Each each) {
  std::ifstream in(path, std::ios::binary);
  const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (!in.eof() && !in) {
    std::fprintf(stderr, "%s: cannot read %s\n", program, path);
    return 1;
  }
  std::size_t at = 0;
  while (at + 4 <= all.size()) {
    std::uint32_t length = 0;
    for (int k = 3; k >= 0; --k)
      length = (length << 8) | static_cast<unsigned char>(all[at + static_cast<std::size_t>(k)]);
    at += 4;
    if (length > all.size() - at) {
      std::fprintf(stderr, "%s: %s is cut short\n", program, path);
      return 1;
    }
    each(std::string_view(all).substr(at, length));
    at += length;
  }
  return 0;
}
