// SPDX-License-Identifier: MIT
// Fuzz target for libkestrelon's C API: the first bytes choose two encodings, a policy and a piece size, the rest
// is the input. Converting in pieces must give what converting the whole gives (output, status and position), no
// call may write past the room kestrelon_converter_max_output asks for, and a refusal must stay. The detection must
// be well-formed (names NUL-terminated, "unknown" exactly when there is no source, confidence in 0..1), a source it
// names must read the bytes without a refusal, and the incremental detector must agree with it. Repair must give
// back exactly its input when it undoes nothing.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "lib/kestrelon.h"

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

constexpr unsigned char kGuard = 0xA5;

struct Outcome {
  std::string output;
  int status = KESTRELON_OK;
  std::uint64_t position = 0;
};

// The whole of `data` through a converter in pieces of `piece` bytes, each output buffer exactly as large as asked
// for and followed by guard bytes.
Outcome convert(const char* from, const char* to, int errors, std::string_view data, std::size_t piece) {
  kestrelon_converter* c = nullptr;
  require(kestrelon_converter_new(from, to, errors, 0, &c) == KESTRELON_OK);
  Outcome o;
  std::vector<unsigned char> out;
  auto step = [&](const char* p, std::size_t n, bool last) {
    const std::size_t room = kestrelon_converter_max_output(c, n);
    out.assign(room + 16, kGuard);
    std::size_t written = 0;
    const int status = last ? kestrelon_converter_finish(c, out.data(), room, &written)
                            : kestrelon_converter_feed(c, p, n, out.data(), room, &written);
    require(written <= room);
    for (std::size_t k = room; k < out.size(); ++k) require(out[k] == kGuard);
    o.output.append(reinterpret_cast<const char*>(out.data()), written);
    return status;
  };
  for (std::size_t at = 0; at < data.size() && o.status == KESTRELON_OK; at += piece)
    o.status = step(data.data() + at, std::min(piece, data.size() - at), false);
  if (o.status == KESTRELON_OK) o.status = step(nullptr, 0, true);
  o.position = kestrelon_converter_position(c);
  if (o.status != KESTRELON_OK) require(step("x", 1, false) == o.status);
  kestrelon_converter_free(c);
  return o;
}

bool terminated(const char (&name)[KESTRELON_NAME_SIZE]) { return std::memchr(name, '\0', sizeof name) != nullptr; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  if (size < 3) return 0;
  const std::size_t count = kestrelon_encoding_count();
  const char* from = kestrelon_encoding_name(bytes[0] % count);
  const char* to = kestrelon_encoding_name(bytes[1] % count);
  const int errors = bytes[2] % 3;
  const std::size_t piece = 1 + bytes[2] / 3 % 17;
  const std::string data(reinterpret_cast<const char*>(bytes + 3), size - 3);

  const Outcome whole = convert(from, to, errors, data, data.size() + 1);
  const Outcome pieces = convert(from, to, errors, data, piece);
  require(whole.output == pieces.output && whole.status == pieces.status && whole.position == pieces.position);
  if (errors == KESTRELON_IGNORE) require(whole.status == KESTRELON_OK);

  kestrelon_detection d;
  require(kestrelon_detect(data.data(), data.size(), &d) == KESTRELON_OK);
  require(terminated(d.encoding) && terminated(d.source) && terminated(d.language));
  require(d.confidence >= 0 && d.confidence <= 1);
  const bool unknown = std::strcmp(d.encoding, "unknown") == 0;
  require(unknown == (d.source[0] == '\0'));
  if (!unknown && data.size() <= 64 * 1024)
    require(convert(d.source, "utf-8", KESTRELON_STRICT, data, data.size() + 1).status == KESTRELON_OK);

  kestrelon_detector* detector = kestrelon_detector_new();
  for (std::size_t at = 0; at < data.size(); at += piece)
    require(kestrelon_detector_feed(detector, data.data() + at, std::min(piece, data.size() - at)) == 0);
  kestrelon_detection e;
  require(kestrelon_detector_close(detector, &e) == KESTRELON_OK && std::memcmp(&d, &e, sizeof d) == 0);
  kestrelon_detector_free(detector);

  kestrelon_repaired* r = kestrelon_repair(data.data(), data.size());
  require(r != nullptr);
  std::size_t text_size = 0;
  const char* text = kestrelon_repaired_text(r, &text_size);
  require(text[text_size] == '\0');
  if (kestrelon_repaired_steps(r) == 0) require(std::string_view(text, text_size) == data);
  for (std::size_t k = 0; k < kestrelon_repaired_steps(r); ++k) require(kestrelon_repaired_step(r, k) != nullptr);
  kestrelon_repaired_free(r);
  return 0;
}
