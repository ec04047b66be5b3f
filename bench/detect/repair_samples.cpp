// Runs mojibake repair over a file of samples for bench/detect/accuracy.py (bench/detect/sample_file.h), each a
// text in UTF-8. Prints one line per sample: the chain undone ("-" for none), a tab, and the repaired text in
// hexadecimal.
// Usage: kestrelon_repair_samples SAMPLES_FILE [STEP_COST]   (the cost of an undone step in nats, for tuning)

#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/detect/sample_file.h"
#include "detect/repair.h"

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) {
    std::fprintf(stderr, "usage: kestrelon_repair_samples SAMPLES_FILE [STEP_COST]\n");
    return 2;
  }
  const double step_cost = argc == 3 ? std::strtod(argv[2], nullptr) : detect::kStepCost;
  return for_each_sample("kestrelon_repair_samples", argv[1], [&](std::string_view sample) {
    const detect::Repair r = detect::repair(sample, step_cost);
    const std::string chain = detect::describe(r.undone);
    std::printf("%s\t", chain.empty() ? "-" : chain.c_str());
    for (char c : r.text) std::printf("%02x", static_cast<unsigned char>(c));
    std::printf("\n");
  });
}
