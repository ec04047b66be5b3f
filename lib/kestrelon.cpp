// SPDX-License-Identifier: MIT
#include "lib/kestrelon.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "conv/converter.h"
#include "conv/registry.h"
#include "detect/repair.h"
#include "detect/standard.h"

// The one place where the library meets the layers: conv's Converter and registry, the standard detector and
// repair. Nothing thrown gets past a function of the C API; the only thing the layers throw is std::bad_alloc.

struct kestrelon_converter {
  // Does the conversion; convert reaches it only while `last` holds no refusal.
  conv::Converter converter;
  conv::Result last;  // the refusal, once there is one; later calls repeat it
  // Mirrors the position of the latest result from feed or finish and is what
  // kestrelon_converter_position returns. Calls stopped by a bad argument, a stored refusal or a
  // small buffer leave it unchanged.
  std::uint64_t taken = 0;
};

// Holds at most KESTRELON_DETECTOR_KEEP bytes: feed appends only up to that size, and close clears
// it.
struct kestrelon_detector {
  std::string kept;
};

// Owns the repaired text and one description per undone step; the pointers the accessors return
// stay valid until kestrelon_repaired_free.
struct kestrelon_repaired {
  std::string text;
  std::vector<std::string> steps;
};

namespace {

constexpr char kVersion[] = "0.1.0";
constexpr std::string_view kUnknown = "unknown";

// Reduces a conv status to a C API status; the return after the switch is reached only when `s`
// holds a value outside the three listed.
int status_of(conv::Status s) {
  switch (s) {
    case conv::Status::kOk:
      return KESTRELON_OK;
    case conv::Status::kMalformed:
      return KESTRELON_MALFORMED;
    case conv::Status::kUnmappable:
      return KESTRELON_UNMAPPABLE;
  }
  return KESTRELON_MALFORMED;
}

// Names in the registry are string_views into static strings that are not NUL-terminated; these are, once each.
const std::vector<std::string>& canonical_names() {
  // Built once, on first use, as a function-local static, so its c_str pointers live for the whole
  // process. Its order follows conv::encodings(), which lets an index into one serve as an index
  // into the other.
  static const std::vector<std::string> names = [] {
    std::vector<std::string> v;
    for (const conv::Encoding& e : conv::encodings()) v.emplace_back(e.name);
    return v;
  }();
  return names;
}

// Truncates to KESTRELON_NAME_SIZE - 1 bytes and always terminates: a 60-byte name keeps its first
// 47 bytes plus the NUL, and an empty name gives "".
void copy_name(char (&to)[KESTRELON_NAME_SIZE], std::string_view from) {
  const std::size_t n = std::min(from.size(), sizeof to - 1);
  std::memcpy(to, from.data(), n);
  to[n] = '\0';
}

void fill(kestrelon_detection& out, std::string_view bytes) {
  // Clearing first leaves source and language as "", confidence 0 and bom 0 unless a later step
  // sets them.
  out = {};
  const detect::Detection d = detect::standard_detector().detect(bytes);
  // Not text, no candidate at all, or a verdict of unknown all give the same answer, "unknown".
  if (!d.text || d.ranked.empty() || d.unknown) {
    copy_name(out.encoding, kUnknown);
    return;
  }
  const detect::Candidate& best = d.ranked.front();
  copy_name(out.encoding, detect::standard_detector().name(best));
  // The East Asian forms are named but not converted: no name to convert from.
  if (const conv::Encoding* source = detect::encoding_of(best)) copy_name(out.source, source->name);
  // ASCII keeps an empty language.
  if (best.form != detect::Form::ascii) copy_name(out.language, detect::language_name(best.language));
  out.confidence = best.confidence;
  out.bom = best.bom ? 1 : 0;
}

// Shared by feed and finish. The order of checks matters: bad arguments leave *written untouched,
// a stored refusal is repeated without calling the converter, and a buffer below max_output
// converts nothing.
int convert(kestrelon_converter* c, std::string_view piece, bool last, void* out, std::size_t out_size,
            std::size_t* written) {
  if (c == nullptr || out == nullptr || written == nullptr || (piece.data() == nullptr && !piece.empty()))
    return KESTRELON_BAD_ARGUMENT;
  *written = 0;
  if (!c->last.ok()) return status_of(c->last.status);
  // For finish the piece is empty, so this asks for max_output(0), the figure the header gives for
  // finish.
  if (out_size < c->converter.max_output(piece.size())) return KESTRELON_SMALL_BUFFER;
  const conv::Converter::Output r =
      last ? c->converter.finish(static_cast<char*>(out)) : c->converter.feed(piece, static_cast<char*>(out));
  *written = r.written;
  // Only refusals are stored, so after one every later call returns at the refusal check above.
  if (!r.result.ok()) c->last = r.result;
  // Taken from the result even on success, so between refusals it counts the input bytes consumed
  // so far.
  c->taken = r.result.position;
  return status_of(r.result.status);
}

}  // namespace

extern "C" {

const char* kestrelon_version(void) { return kVersion; }

size_t kestrelon_encoding_count(void) { return canonical_names().size(); }

const char* kestrelon_encoding_name(size_t index) {
  const auto& names = canonical_names();
  return index < names.size() ? names[index].c_str() : nullptr;
}

const char* kestrelon_encoding_canonical(const char* name) {
  if (name == nullptr) return nullptr;
  const conv::Encoding* e = conv::find_encoding(name);
  if (e == nullptr) return nullptr;
  // The pointer's offset into conv::encodings() is the index that canonical_names uses for the
  // same encoding.
  const std::size_t index = static_cast<std::size_t>(e - conv::encodings().data());
  return kestrelon_encoding_name(index);
}

int kestrelon_converter_new(const char* from, const char* to, int errors, unsigned flags, kestrelon_converter** out) {
  if (out == nullptr) return KESTRELON_BAD_ARGUMENT;
  *out = nullptr;
  // Any bit besides KESTRELON_WRITE_BOM is refused. *out was set to NULL above, so every failure
  // leaves it NULL.
  if (from == nullptr || to == nullptr || (flags & ~KESTRELON_WRITE_BOM) != 0) return KESTRELON_BAD_ARGUMENT;
  conv::ConvertOptions options;
  // STRICT keeps the ConvertOptions defaults; BEST_FIT changes only the unmappable policy, so
  // malformed input stays at its default.
  switch (errors) {
    case KESTRELON_STRICT:
      break;
    case KESTRELON_IGNORE:
      options.unmappable = conv::Unmappable::kSkip;
      options.malformed = conv::Malformed::kSkip;
      break;
    case KESTRELON_BEST_FIT:
      options.unmappable = conv::Unmappable::kSubstitute;
      break;
    default:
      return KESTRELON_BAD_ARGUMENT;
  }
  options.write_bom = (flags & KESTRELON_WRITE_BOM) != 0;
  const conv::Encoding* f = conv::find_encoding(from);
  const conv::Encoding* t = conv::find_encoding(to);
  if (f == nullptr || t == nullptr) return KESTRELON_UNKNOWN_ENCODING;
  *out = new (std::nothrow) kestrelon_converter{conv::Converter(*f, *t, options), {}, 0};
  return *out != nullptr ? KESTRELON_OK : KESTRELON_NO_MEMORY;
}

void kestrelon_converter_free(kestrelon_converter* converter) { delete converter; }

size_t kestrelon_converter_max_output(const kestrelon_converter* converter, size_t piece_size) {
  return converter != nullptr ? converter->converter.max_output(piece_size) : 0;
}

int kestrelon_converter_feed(kestrelon_converter* converter, const void* data, size_t size, void* out, size_t out_size,
                             size_t* written) {
  return convert(converter, std::string_view(static_cast<const char*>(data), size), false, out, out_size, written);
}

int kestrelon_converter_finish(kestrelon_converter* converter, void* out, size_t out_size, size_t* written) {
  return convert(converter, {}, true, out, out_size, written);
}

uint64_t kestrelon_converter_position(const kestrelon_converter* converter) {
  return converter != nullptr ? converter->taken : 0;
}

uint32_t kestrelon_converter_refused_character(const kestrelon_converter* converter) {
  // The stored status is checked, so the converter is asked for a character only after an
  // unmappable refusal.
  if (converter == nullptr || converter->last.status != conv::Status::kUnmappable) return 0;
  return static_cast<uint32_t>(converter->converter.refused_character());
}

void kestrelon_converter_counts(const kestrelon_converter* converter, kestrelon_counts* counts) {
  if (counts == nullptr) return;
  *counts = {};
  // *counts has been zeroed above, so a NULL converter reports zeros.
  if (converter == nullptr) return;
  const conv::ConvertCounts& c = converter->converter.counts();
  *counts = {c.substituted, c.unmappable_skipped, c.malformed_skipped};
}

int kestrelon_detect(const void* data, size_t size, kestrelon_detection* result) {
  // NULL data with size 0 is accepted, since it forms an empty string_view.
  if (result == nullptr || (data == nullptr && size != 0)) return KESTRELON_BAD_ARGUMENT;
  try {
    fill(*result, std::string_view(static_cast<const char*>(data), size));
  } catch (const std::bad_alloc&) {
    *result = {};
    // On memory failure the caller still gets a well-formed "unknown" answer next to the error
    // status.
    copy_name(result->encoding, kUnknown);
    return KESTRELON_NO_MEMORY;
  }
  return KESTRELON_OK;
}

kestrelon_detector* kestrelon_detector_new(void) { return new (std::nothrow) kestrelon_detector; }

void kestrelon_detector_free(kestrelon_detector* detector) { delete detector; }

int kestrelon_detector_feed(kestrelon_detector* detector, const void* data, size_t size) {
  // Failures are negated so they cannot be confused with the 0 and 1 progress answers.
  if (detector == nullptr || (data == nullptr && size != 0)) return -KESTRELON_BAD_ARGUMENT;
  // Cannot underflow because kept never grows past the limit. Once it is full, room is 0 and more
  // input is dropped.
  const std::size_t room = KESTRELON_DETECTOR_KEEP - detector->kept.size();
  try {
    detector->kept.append(static_cast<const char*>(data), std::min(size, room));
  } catch (const std::bad_alloc&) {
    return -KESTRELON_NO_MEMORY;
  }
  return detector->kept.size() == KESTRELON_DETECTOR_KEEP ? 1 : 0;
}

int kestrelon_detector_close(kestrelon_detector* detector, kestrelon_detection* result) {
  if (detector == nullptr) return KESTRELON_BAD_ARGUMENT;
  const int status = kestrelon_detect(detector->kept.data(), detector->kept.size(), result);
  // Cleared whatever the status, so the detector is ready for the next stream.
  detector->kept.clear();
  return status;
}

kestrelon_repaired* kestrelon_repair(const char* text, size_t size) {
  if (text == nullptr && size != 0) return nullptr;
  try {
    detect::Repair r = detect::repair(std::string_view(text, size));
    // The unique_ptr frees the partial result if building the step strings throws.
    auto out = std::make_unique<kestrelon_repaired>(kestrelon_repaired{std::move(r.text), {}});
    // Each misreading is described alone, as a one-element span, giving one string per step.
    for (const detect::Misreading& m : r.undone) out->steps.push_back(detect::describe({&m, 1}));
    return out.release();
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

void kestrelon_repaired_free(kestrelon_repaired* repaired) { delete repaired; }

const char* kestrelon_repaired_text(const kestrelon_repaired* repaired, size_t* size) {
  if (repaired == nullptr) return nullptr;
  if (size != nullptr) *size = repaired->text.size();
  return repaired->text.c_str();
}

size_t kestrelon_repaired_steps(const kestrelon_repaired* repaired) {
  return repaired != nullptr ? repaired->steps.size() : 0;
}

const char* kestrelon_repaired_step(const kestrelon_repaired* repaired, size_t index) {
  if (repaired == nullptr || index >= repaired->steps.size()) return nullptr;
  return repaired->steps[index].c_str();
}

}  // extern "C"
