// Runs mojibake repair over a file of samples for bench/detect/accuracy.py: each sample is its length as four
// bytes, little-endian, then its text in UTF-8. Prints one line per sample: the chain undone ("-" for none), a tab,
// and the repaired text in hexadecimal.
// Usage: kestrelon_repair_samples SAMPLES_FILE [STEP_COST]   (the cost of an undone step in nats, for tuning)

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "detect/repair.h"

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) {
    std::fprintf(stderr, "usage: kestrelon_repair_samples SAMPLES_FILE [STEP_COST]\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (!in.eof() && !in) {
    std::fprintf(stderr, "kestrelon_repair_samples: cannot read %s\n", argv[1]);
    return 1;
  }
  const double step_cost = argc == 3 ? std::strtod(argv[2], nullptr) : detect::kStepCost;
  std::size_t at = 0;
  while (at + 4 <= all.size()) {
    std::uint32_t length = 0;
    for (int k = 3; k >= 0; --k)
      length = (length << 8) | static_cast<unsigned char>(all[at + static_cast<std::size_t>(k)]);
    at += 4;
    if (length > all.size() - at) {
      std::fprintf(stderr, "kestrelon_repair_samples: %s is cut short\n", argv[1]);
      return 1;
    }
    const detect::Repair r = detect::repair(std::string_view(all).substr(at, length), step_cost);
    at += length;
    const std::string chain = detect::describe(r.undone);
    std::printf("%s\t", chain.empty() ? "-" : chain.c_str());
    for (char c : r.text) std::printf("%02x", static_cast<unsigned char>(c));
    std::printf("\n");
  }
  return 0;
}
