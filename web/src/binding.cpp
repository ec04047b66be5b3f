// SPDX-License-Identifier: MIT
// The one place where the page meets the core: C functions over conv/ (the registry, the converter, line ends) and
// detect/ (the detector, repair), called from web/src/kestrelon.js. Whatever the detector or repair learn to say
// reaches the page through the JSON written here.
//
// Memory: the caller allocates input and output with malloc/free (exported by the build); texts given back (JSON)
// live in one buffer until the next call that gives a text.

#include <emscripten/emscripten.h>

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "conv/converter.h"
#include "conv/line_ends.h"
#include "conv/registry.h"
#include "detect/detect.h"
#include "detect/repair.h"
#include "detect/standard.h"

namespace {

std::string& Reply() {
  static std::string reply;
  return reply;
}

void AppendJsonString(std::string& out, std::string_view text) {
  out += '"';
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (u < 0x20) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", u);
      out += escape;
    } else {
      out += c;
    }
  }
  out += '"';
}

std::string_view FormName(conv::Form form) {
  switch (form) {
    case conv::Form::kPage:
      return "page";
    case conv::Form::kUtf8:
      return "utf-8";
    case conv::Form::kUtf16:
      return "utf-16";
    case conv::Form::kUtf16Le:
      return "utf-16le";
    case conv::Form::kUtf16Be:
      return "utf-16be";
    case conv::Form::kUcs2Le:
      return "ucs-2le";
    case conv::Form::kUcs2Be:
      return "ucs-2be";
  }
  return "page";
}

std::string_view StatusName(conv::Status status) {
  switch (status) {
    case conv::Status::kOk:
      return "ok";
    case conv::Status::kMalformed:
      return "malformed";
    case conv::Status::kUnmappable:
      return "unmappable";
  }
  return "ok";
}

// A conversion with its line ends: the converter's output goes through the line-end writer when the style is not
// kKeep, as kestrelon-conv does it.
struct Stream {
  Stream(const conv::Encoding& from, const conv::Encoding& to, conv::ConvertOptions options, conv::LineEnds ends)
      : converter(from, to, options), line_ends(ends, conv::units_of(to.form)), style(ends) {}
  conv::Converter converter;
  conv::LineEndWriter line_ends;
  conv::LineEnds style;
  std::vector<char> staged;
  conv::Result result;
};

std::size_t Emit(Stream& s, const conv::Converter::Output& o, char* out, bool last) {
  s.result = o.result;
  if (s.style == conv::LineEnds::kKeep) return o.written;
  std::size_t n = s.line_ends.feed({s.staged.data(), o.written}, out);
  if (last || !o.result.ok()) n += s.line_ends.finish(out + n);
  return n;
}

}  // namespace

extern "C" {

// The registry as JSON: [{"name", "description", "aliases": [...], "form"}], in the order a list shows them.
EMSCRIPTEN_KEEPALIVE const char* kn_encodings() {
  std::string& out = Reply();
  out = "[";
  bool first = true;
  for (const conv::Encoding& e : conv::encodings()) {
    if (!first) out += ',';
    first = false;
    out += "{\"name\":";
    AppendJsonString(out, e.name);
    out += ",\"description\":";
    AppendJsonString(out, e.description);
    out += ",\"form\":";
    AppendJsonString(out, FormName(e.form));
    out += ",\"aliases\":[";
    for (std::size_t i = 0; i < e.aliases.size(); ++i) {
      if (i) out += ',';
      AppendJsonString(out, e.aliases[i]);
    }
    out += "]}";
  }
  out += ']';
  return out.c_str();
}

// What the bytes are, as JSON: {"text": bool, "unknown": bool, "mixed": bool, "ranked": [{"name", "encoding", "bom",
// "confidence", "language"}]}, "encoding" being the registry's name to convert from ("" for an encoding that is named
// but not converted), "confidence" in millionths. unknown: no reading is plausible text; mixed: two encodings by lines.
EMSCRIPTEN_KEEPALIVE const char* kn_detect(const char* bytes, std::size_t size) {
  const detect::Detector& detector = detect::standard_detector();
  const detect::Detection d = detector.detect({bytes, size});
  std::string& out = Reply();
  out = d.text ? "{\"text\":true" : "{\"text\":false";
  out += d.unknown ? ",\"unknown\":true" : ",\"unknown\":false";
  out += d.mixed ? ",\"mixed\":true,\"ranked\":[" : ",\"mixed\":false,\"ranked\":[";
  bool first = true;
  for (const detect::Candidate& c : d.ranked) {
    if (!first) out += ',';
    first = false;
    out += "{\"name\":";
    AppendJsonString(out, detector.name(c));
    out += ",\"encoding\":";
    const conv::Encoding* encoding = detect::encoding_of(c);
    AppendJsonString(out, encoding != nullptr ? encoding->name : std::string_view());
    out += c.bom ? ",\"bom\":true" : ",\"bom\":false";
    // In millionths, written as an integer: formatting a double costs more than the detection of a short text.
    out += ",\"confidence\":";
    char number[24];
    const auto millionths = static_cast<unsigned long>(c.confidence * 1e6 + 0.5);
    out.append(number, std::to_chars(number, number + sizeof number, millionths).ptr);
    out += ",\"language\":";
    AppendJsonString(out, detect::language_name(c.language));
    out += '}';
  }
  out += "]}";
  return out.c_str();
}

// Repaired text as JSON: {"text", "undone": [{"written", "read_as"}], "description"}.
EMSCRIPTEN_KEEPALIVE const char* kn_repair(const char* utf8, std::size_t size) {
  const detect::Repair r = detect::repair({utf8, size});
  std::string& out = Reply();
  out = "{\"text\":";
  AppendJsonString(out, r.text);
  out += ",\"undone\":[";
  for (std::size_t i = 0; i < r.undone.size(); ++i) {
    if (i) out += ',';
    const detect::MisreadingNames names = detect::names_of(r.undone[i]);
    out += "{\"written\":";
    AppendJsonString(out, names.written);
    out += ",\"read_as\":";
    AppendJsonString(out, names.read_as);
    out += '}';
  }
  out += "],\"description\":";
  AppendJsonString(out, detect::describe(r.undone));
  out += '}';
  return out.c_str();
}

// A conversion between two encodings of the registry, by index in kn_encodings' list. unmappable: 0 refuse,
// 1 skip, 2 substitute; malformed: 0 refuse, 1 skip; line_ends: 0 keep, 1 LF, 2 CR LF. nullptr for a bad index.
EMSCRIPTEN_KEEPALIVE Stream* kn_stream_new(int from, int to, int unmappable, int malformed, int bom, int line_ends) {
  const auto all = conv::encodings();
  if (from < 0 || to < 0 || static_cast<std::size_t>(from) >= all.size() || static_cast<std::size_t>(to) >= all.size())
    return nullptr;
  conv::ConvertOptions options;
  options.unmappable = static_cast<conv::Unmappable>(unmappable);
  options.malformed = static_cast<conv::Malformed>(malformed);
  options.write_bom = bom != 0;
  return new Stream(all[static_cast<std::size_t>(from)], all[static_cast<std::size_t>(to)], options,
                    static_cast<conv::LineEnds>(line_ends));
}

// Room that `out` needs for a piece of `size` bytes (finish: size 0).
EMSCRIPTEN_KEEPALIVE std::size_t kn_stream_max_output(Stream* s, std::size_t size) {
  const std::size_t converted = s->converter.max_output(size);
  if (s->style == conv::LineEnds::kKeep) return converted;
  if (s->staged.size() < converted) s->staged.resize(converted);
  return conv::LineEndWriter::max_output(converted);
}

// Converts the next piece into `out` (room: kn_stream_max_output); gives the bytes written. After a refusal,
// kn_stream_status says why and where.
EMSCRIPTEN_KEEPALIVE std::size_t kn_stream_feed(Stream* s, const char* piece, std::size_t size, char* out) {
  char* target = s->style == conv::LineEnds::kKeep ? out : s->staged.data();
  return Emit(*s, s->converter.feed({piece, size}, target), out, false);
}

EMSCRIPTEN_KEEPALIVE std::size_t kn_stream_finish(Stream* s, char* out) {
  char* target = s->style == conv::LineEnds::kKeep ? out : s->staged.data();
  return Emit(*s, s->converter.finish(target), out, true);
}

// {"status": "ok"|"malformed"|"unmappable", "position", "character", "substituted", "skipped"}
EMSCRIPTEN_KEEPALIVE const char* kn_stream_status(Stream* s) {
  const conv::ConvertCounts& counts = s->converter.counts();
  std::string& out = Reply();
  out = "{\"status\":";
  AppendJsonString(out, StatusName(s->result.status));
  char numbers[160];
  std::snprintf(numbers, sizeof numbers, ",\"position\":%zu,\"character\":%u,\"substituted\":%llu,\"skipped\":%llu}",
                s->result.position, static_cast<unsigned>(s->converter.refused_character()),
                static_cast<unsigned long long>(counts.substituted),
                static_cast<unsigned long long>(counts.unmappable_skipped + counts.malformed_skipped));
  out += numbers;
  return out.c_str();
}

EMSCRIPTEN_KEEPALIVE void kn_stream_free(Stream* s) { delete s; }

}  // extern "C"
