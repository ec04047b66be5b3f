// SPDX-License-Identifier: MIT
// Runs the detector over a file of samples for bench/detect/accuracy.py (bench/detect/sample_file.h). Prints one
// line per sample: the name of the likeliest reading, its confidence, "text" or "binary", its language, its cost,
// "unknown" or "known", and "mixed FIRST SECOND LINE" or "-".
// Usage: kestrelon_detect_samples SAMPLES_FILE

#include <cstdio>
#include <string>

#include "bench/detect/sample_file.h"
#include "detect/detect.h"
#include "detect/standard.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: kestrelon_detect_samples SAMPLES_FILE\n");
    return 2;
  }
  const detect::Detector& detector = detect::standard_detector();
  return for_each_sample("kestrelon_detect_samples", argv[1], [&](std::string_view sample) {
    const detect::Detection d = detector.detect(sample);
    const std::string mixed = d.mixed ? "mixed " + std::string(detector.name(d.mixed->first)) + " " +
                                            std::string(detector.name(d.mixed->second)) + " " +
                                            std::to_string(d.mixed->line)
                                      : "-";
    std::printf("%s\t%.4f\t%s\t%s\t%.2f\t%s\t%s\n", std::string(detector.name(d.ranked.front())).c_str(),
                d.ranked.front().confidence, d.text ? "text" : "binary",
                std::string(detect::language_name(d.ranked.front().language)).c_str(), d.ranked.front().cost,
                d.unknown ? "unknown" : "known", mixed.c_str());
  });
}
