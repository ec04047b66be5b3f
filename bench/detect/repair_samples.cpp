// SPDX-License-Identifier: MIT
// Runs mojibake repair over a file of samples for bench/detect/accuracy.py (bench/detect/sample_file.h), each a
// text in UTF-8. Prints one line per sample: the chain undone ("-" for none), a tab, the repaired text in
// hexadecimal, a tab, and the language model's cost (nats) and characters of the sample and of the repaired text.
// Usage: kestrelon_repair_samples SAMPLES_FILE [STEP_COST [NATURAL_COST]]
// (for tuning: the cost of an undone step, and the most a character of repaired text may cost, in nats; "-" keeps
// the program's)

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "bench/detect/sample_file.h"
#include "detect/detect.h"
#include "detect/repair.h"

int main(int argc, char** argv) {
  if (argc < 2 || argc > 4) {
    std::fprintf(stderr, "usage: kestrelon_repair_samples SAMPLES_FILE [STEP_COST [NATURAL_COST]]\n");
    return 2;
  }
  auto cost = [&](int k, double otherwise) {
    return argc > k && std::string_view(argv[k]) != "-" ? std::strtod(argv[k], nullptr) : otherwise;
  };
  const double step_cost = cost(2, detect::kStepCost), natural_cost = cost(3, detect::kNaturalCost);
  return for_each_sample("kestrelon_repair_samples", argv[1], [&](std::string_view sample) {
    const detect::Repair r = detect::repair(sample, step_cost, natural_cost);
    const std::string chain = detect::describe(r.undone);
    std::printf("%s\t", chain.empty() ? "-" : chain.c_str());
    for (char c : r.text) std::printf("%02x", static_cast<unsigned char>(c));
    // For tuning: the model's cost of the text as it was and as it came out, and their characters.
    const detect::TextCost before = detect::text_cost(sample), after = detect::text_cost(r.text);
    std::printf("\t%.3f %zu %.3f %zu\n", before.cost, before.characters, after.cost, after.characters);
  });
}
