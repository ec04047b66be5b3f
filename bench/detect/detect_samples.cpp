// Runs the detector over a file of samples for bench/detect/accuracy.py (bench/detect/sample_file.h). Prints one
// line per sample: the name of the likeliest reading, its confidence, and "text" or "binary".
// Usage: kestrelon_detect_samples SAMPLES_FILE

#include <cstdio>
#include <string>

#include "bench/detect/sample_file.h"
#include "detect/detect.h"
#include "tests/detect/code_pages.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: kestrelon_detect_samples SAMPLES_FILE\n");
    return 2;
  }
  const auto pages = detect_test::published_pages(KESTRELON_DATA_DIR);
  const detect::Detector detector(pages);
  return for_each_sample("kestrelon_detect_samples", argv[1], [&](std::string_view sample) {
    const detect::Detection d = detector.detect(sample);
    std::printf("%s\t%.4f\t%s\n", std::string(detector.name(d.ranked.front())).c_str(), d.ranked.front().confidence,
                d.text ? "text" : "binary");
  });
}
