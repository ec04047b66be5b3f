// Runs the detector over a file of samples for bench/detect/accuracy.py: each sample is its length as four bytes,
// little-endian, then its bytes. Prints one line per sample: the name of the likeliest reading, its confidence, and
// "text" or "binary".
// Usage: kestrelon_detect_samples SAMPLES_FILE

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "detect/detect.h"
#include "tests/detect/code_pages.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: kestrelon_detect_samples SAMPLES_FILE\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (!in.eof() && !in) {
    std::fprintf(stderr, "kestrelon_detect_samples: cannot read %s\n", argv[1]);
    return 1;
  }
  const auto pages = detect_test::published_pages(KESTRELON_DATA_DIR);
  const detect::Detector detector(pages);
  std::size_t at = 0;
  while (at + 4 <= all.size()) {
    std::uint32_t length = 0;
    for (int k = 3; k >= 0; --k)
      length = (length << 8) | static_cast<unsigned char>(all[at + static_cast<std::size_t>(k)]);
    at += 4;
    if (length > all.size() - at) {
      std::fprintf(stderr, "kestrelon_detect_samples: %s is cut short\n", argv[1]);
      return 1;
    }
    const detect::Detection d = detector.detect(std::string_view(all).substr(at, length));
    at += length;
    std::printf("%s\t%.4f\t%s\n", std::string(detector.name(d.ranked.front())).c_str(), d.ranked.front().confidence,
                d.text ? "text" : "binary");
  }
  return 0;
}
