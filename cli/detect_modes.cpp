// SPDX-License-Identifier: MIT
#include "cli/detect_modes.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "cli/i18n.h"
#include "cli/report.h"
#include "conv/unicode.h"
#include "conv/utf8_bridge.h"
#include "detect/regions.h"
#include "detect/repair.h"
#include "detect/scan.h"
#include "detect/standard.h"
#include "textfile/sys.h"

using filerun::FileRunOutcome;
using filerun::FileRunStatus;
using filerun::FileRunStep;
using textfile::OutputFate;
using textfile::SysClose;
using textfile::SysFstat;
using textfile::SysOpenForReading;
using textfile::SysReadSome;
using textfile::SysSeek;
using textfile::SysWriteAll;

namespace cli {

namespace {

// `name` opened for reading ("-": the descriptor `in_fd`), or -1 with the failure in `outcome` as the tool's reports
// take it.
int open_input(const std::string& name, int in_fd, FileRunOutcome& outcome) {
  if (name == "-") return in_fd;
  struct stat st;
  const int fd = SysOpenForReading(name.c_str(), nullptr, true, &st);
  if (fd < 0) {
    outcome.status = FileRunStatus::kInputFailed;
    outcome.step = FileRunStep::kOpen;
    outcome.error = errno;
    return -1;
  }
  if (S_ISDIR(st.st_mode)) {
    SysClose(fd);
    outcome.status = FileRunStatus::kInputFailed;
    outcome.step = FileRunStep::kRead;
    outcome.error = EISDIR;
    return -1;
  }
  return fd;
}

// Reads up to `n` bytes at `at` into `into` (the whole of it unless the input ends first); false on a failure, with
// errno set. What the input lacks is filled with blanks.
bool read_at(int fd, off_t at, unsigned char* into, std::size_t n) {
  if (SysSeek(fd, at, SEEK_SET) < 0) return false;
  std::size_t got = 0;
  while (got < n) {
    const ssize_t some = SysReadSome(fd, into + got, n - got);
    if (some < 0) return false;
    if (some == 0) break;
    got += static_cast<std::size_t>(some);
  }
  std::fill(into + got, into + n, static_cast<unsigned char>(' '));
  return true;
}

// The bytes the detector judges a file by, read without holding a large file in memory.
//
// A regular file larger than the detector reads whole is read in the regions the detector samples, no more: a pass
// in blocks finds its first byte that is not plain ASCII text, and the detector is given the file from just before
// it (as it would start its samples there anyway) in a buffer of the file's length of which only the sampled
// regions are ever written or read, so that the rest takes no memory. Anything else (a pipe, a device) is read up to
// what the detector decides on from a stream: 64 KiB from the first byte that is not plain ASCII, or 1 MiB of ASCII.
class DetectorInput {
 public:
  // Fills the input from `fd`; false on a read failure, with errno set.
  bool read(int fd) {
    struct stat st;
    if (SysFstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<std::size_t>(st.st_size) > detect::kWholeInput &&
        SysSeek(fd, 0, SEEK_CUR) == 0)
      return read_regions(fd, static_cast<std::size_t>(st.st_size));
    return read_stream(fd);
  }
  std::string_view bytes() const {
    return sparse_ ? std::string_view(reinterpret_cast<const char*>(sparse_.get()), sparse_size_)
                   : std::string_view(whole_);
  }

 private:
  static constexpr std::size_t kBlock = 64 * 1024;
  static constexpr std::size_t kMostAscii = 1024 * 1024;
  static constexpr std::size_t kLeadIn = 64;  // the detector's first sample begins this much before the first
                                              // unusual byte
  static constexpr std::size_t kMargin = 16;  // read around each region, for a character cut at its edge

  bool read_regions(int fd, std::size_t n) {
    std::vector<unsigned char> block(kBlock);
    std::size_t first = n;
    for (std::size_t at = 0; at < n && first == n;) {
      const ssize_t got = SysReadSome(fd, block.data(), block.size());
      if (got < 0) return false;
      if (got == 0) break;
      const std::size_t found = detect::first_unusual_byte(block.data(), static_cast<std::size_t>(got));
      if (found < static_cast<std::size_t>(got)) first = at + found;
      at += static_cast<std::size_t>(got);
    }
    // Plain ASCII text throughout reads the same in every candidate: its beginning tells as much as the whole.
    const bool ascii = first == n;
    if (ascii) n = detect::kWholeInput;
    const std::size_t start = ascii ? 0 : (first > kLeadIn ? first - kLeadIn : 0) & ~std::size_t{1};
    sparse_size_ = n - start;
    if (sparse_size_ <= detect::kWholeInput) {
      whole_.resize(sparse_size_);
      return read_at(fd, static_cast<off_t>(start), reinterpret_cast<unsigned char*>(whole_.data()), sparse_size_);
    }
    // Left uninitialised on purpose: pages never written take no memory.
    sparse_.reset(new unsigned char[sparse_size_]);
    const std::size_t head = std::min(sparse_size_, 2 * detect::kPiece);
    if (!read_at(fd, static_cast<off_t>(start), sparse_.get(), head)) return false;
    for (const detect::Region& r : detect::regions_of(sparse_.get(), sparse_size_)) {
      const std::size_t begin = r.begin > kMargin ? r.begin - kMargin : 0;
      const std::size_t end = std::min(sparse_size_, r.end + kMargin);
      if (begin < head && end <= head) continue;
      if (!read_at(fd, static_cast<off_t>(start + begin), sparse_.get() + begin, end - begin)) return false;
    }
    return true;
  }

  bool read_stream(int fd) {
    std::size_t first = std::string::npos;
    std::vector<char> block(kBlock);
    for (;;) {
      if (first != std::string::npos ? whole_.size() >= first + detect::kWholeInput : whole_.size() >= kMostAscii)
        break;
      const ssize_t got = SysReadSome(fd, block.data(), block.size());
      if (got < 0) return false;
      if (got == 0) break;
      const std::size_t before = whole_.size();
      whole_.append(block.data(), static_cast<std::size_t>(got));
      if (first == std::string::npos) {
        const auto* p = reinterpret_cast<const unsigned char*>(whole_.data());
        const std::size_t found = detect::first_unusual_byte(p + before, static_cast<std::size_t>(got));
        if (found < static_cast<std::size_t>(got)) first = before + found;
      }
    }
    return true;
  }

  std::string whole_;
  std::unique_ptr<unsigned char[]> sparse_;
  std::size_t sparse_size_ = 0;
};

bool needs_quotes(std::string_view name) {
  for (char c : name)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return true;
  return conv::Utf8_FirstFault(name).has_value();
}

std::string shown(std::string_view name) { return needs_quotes(name) ? quoted(name) : std::string(name); }

std::string percent(double confidence) {
  char text[16];
  std::snprintf(text, sizeof text, "%.1f%%", confidence * 100);
  return text;
}

std::string reading(const detect::Candidate& c) {
  return std::string(detect::standard_detector().name(c)) + " " + std::string(detect::language_name(c.language)) + " " +
         percent(c.confidence);
}

// `text` as a JSON string; bytes that are not UTF-8 become U+FFFD.
std::string json_string(std::string_view text) {
  std::string out = "\"";
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  for (std::size_t i = 0; i < text.size();) {
    const conv::Sequence s = conv::decode_utf8(p + i, text.size() - i);
    if (s.kind != conv::Sequence::kGood) {
      out += "\\uFFFD";
      i += s.length > 0 ? s.length : 1;
      continue;
    }
    if (s.code == '"' || s.code == '\\') {
      out += '\\';
      out += static_cast<char>(s.code);
    } else if (s.code < 0x20 || s.code == 0x7F) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(s.code));
      out += escape;
    } else {
      out.append(text.substr(i, s.length));
    }
    i += s.length;
  }
  return out + '"';
}

std::string json_number(double confidence) {
  char text[32];
  std::snprintf(text, sizeof text, "%.4f", confidence);
  return text;
}

std::string json_reading(const detect::Candidate& c) {
  return "\"encoding\":" + json_string(detect::standard_detector().name(c)) +
         ",\"language\":" + json_string(detect::language_name(c.language)) +
         ",\"confidence\":" + json_number(c.confidence);
}

}  // namespace

std::string verdict_line(const std::string& name, const detect::Detection& d, DetectFormat format) {
  const bool binary = !d.text || d.ranked.empty();
  const bool ascii = !binary && d.ranked.front().form == detect::Form::ascii;
  const bool no_verdict = d.unknown || d.mixed.has_value();  // no reading is the verdict: all are further ones
  std::string line;
  if (format.json) {
    line = "{\"name\":" + json_string(name) + ",";
    if (binary)
      line += R"("encoding":"binary","language":null,"confidence":null)";
    else if (d.mixed)
      line += R"("encoding":"mixed","language":null,"confidence":null,"mixed":{"first":{)" +
              json_reading(d.mixed->first) + "},\"second\":{" + json_reading(d.mixed->second) +
              "},\"line\":" + std::to_string(d.mixed->line) + "}";
    else if (d.unknown)
      line += R"("encoding":"unknown","language":null,"confidence":null)";
    else if (ascii)
      line += R"("encoding":"ascii","language":null,"confidence":1.0000)";
    else
      line += json_reading(d.ranked.front());
    // With an unknown or mixed verdict every reading is a further one.
    if (format.all && !binary) {
      line += ",\"readings\":[";
      for (std::size_t k = no_verdict ? 0 : 1; k < d.ranked.size(); ++k)
        line += (k > (no_verdict ? 0 : 1) ? ",{" : "{") + json_reading(d.ranked[k]) + "}";
      line += "]";
    }
    return line + "}\n";
  }
  line = (name == "-" ? std::string("-") : shown(name)) + ": ";
  if (binary) return line + "binary - -\n";
  if (d.mixed) {
    // Three fields as on every line, then the two encodings.
    const auto& s = detect::standard_detector();
    line += "mixed - - " + std::string(s.name(d.mixed->first)) + ' ' +
            std::string(detect::language_name(d.mixed->first.language)) + ", " + std::string(s.name(d.mixed->second)) +
            ' ' + std::string(detect::language_name(d.mixed->second.language)) + " from line " +
            std::to_string(d.mixed->line) + '\n';
  } else if (d.unknown) {
    line += "unknown - -\n";
  } else {
    line += (ascii ? "ascii - 100.0%" : reading(d.ranked.front())) + '\n';
  }
  if (format.all)
    for (std::size_t k = no_verdict ? 0 : 1; k < d.ranked.size(); ++k) line += "  " + reading(d.ranked[k]) + '\n';
  return line;
}

int run_detect(std::span<const std::string> files, DetectFormat format, int in_fd, std::ostream& out,
               std::ostream& err) {
  int status = kExitDone;
  for (const std::string& name : files) {
    FileRunOutcome outcome;
    DetectorInput input;
    if (const int fd = open_input(name, in_fd, outcome); fd >= 0) {
      if (!input.read(fd)) {
        outcome.status = FileRunStatus::kInputFailed;
        outcome.step = FileRunStep::kRead;
        outcome.error = errno;
      }
      if (fd != in_fd) SysClose(fd);
    }
    if (!outcome.done()) {
      status = Report(err, name, "-").failure(outcome, false);
      if (format.json)
        out << "{\"name\":" << json_string(name) << ",\"error\":" << json_string(std::strerror(outcome.error)) << "}\n";
      continue;
    }
    out << verdict_line(name, detect::standard_detector().detect(input.bytes()), format);
  }
  out.flush();
  return status;
}

int run_repair(const std::string& file, int in_fd, int out_fd, std::ostream& err) {
  const Report report(err, file, "-");
  FileRunOutcome outcome;
  int fd = open_input(file, in_fd, outcome);
  if (fd < 0) return report.failure(outcome, false);
  // The text is repaired as it comes, so that memory stays flat on any input (an endless one too, which Ctrl+C ends).
  detect::Repairer repairer;
  std::string repaired;
  std::vector<char> block(64 * 1024);
  bool at_end = false;
  while (!at_end) {
    const ssize_t got = SysReadSome(fd, block.data(), block.size());
    if (got < 0) {
      outcome.status = FileRunStatus::kInputFailed;
      outcome.step = FileRunStep::kRead;
      outcome.error = errno;
      break;
    }
    repaired.clear();
    if (got == 0) {
      repairer.finish(repaired);
      at_end = true;
    } else {
      repairer.feed(std::string_view(block.data(), static_cast<std::size_t>(got)), repaired);
    }
    if (const int error = SysWriteAll(out_fd, repaired.data(), repaired.size()); error != 0) {
      outcome.status = FileRunStatus::kOutputFailed;
      outcome.step = FileRunStep::kWrite;
      outcome.error = error;
      outcome.output = OutputFate::kWrittenInPlace;
      break;
    }
  }
  if (fd != in_fd) SysClose(fd);
  if (!outcome.done()) return report.failure(outcome, false);
  if (!repairer.undone().empty())
    err << kProgram << ": undid " << detect::describe(repairer.undone()) << '\n';
  else
    err << kProgram << ": nothing undone\n";
  return kExitDone;
}

Pick pick_encoding(std::string_view bytes, double min_confidence) {
  const detect::Detection d = detect::standard_detector().detect(bytes);
  if (!d.text || d.ranked.empty()) return {conv::find_encoding("utf-8"), {}, false, !d.text};
  const detect::Candidate& best = d.ranked.front();
  if (best.form == detect::Form::ascii || best.bom) return {detect::encoding_of(best), {}};
  if (d.mixed) {
    const auto& s = detect::standard_detector();
    return {nullptr,
            fill(_("it holds two encodings: %s (%s), and %s (%s) from line %s"),
                 {std::string(s.name(d.mixed->first)), std::string(detect::language_name(d.mixed->first.language)),
                  std::string(s.name(d.mixed->second)), std::string(detect::language_name(d.mixed->second.language)),
                  std::to_string(d.mixed->line)})};
  }
  if (d.unknown) return {nullptr, _("its encoding is unknown")};
  const std::string name(detect::standard_detector().name(best));
  const std::string language(detect::language_name(best.language));
  const conv::Encoding* encoding = detect::encoding_of(best);
  if (encoding == nullptr) {
    return {nullptr, fill(_("it looks like %s (%s), which %s does not convert"), {name, language, kProgram})};
  }
  if (best.confidence < min_confidence) {
    char percent[32];
    char least[32];
    std::snprintf(percent, sizeof percent, "%.1f%%", best.confidence * 100);
    std::snprintf(least, sizeof least, "%g", min_confidence);
    return {nullptr,
            fill(_("it looks like %s (%s) with a confidence of %s, below --min-confidence=%s"),
                 {name, language, percent, least}),
            true};
  }
  return {encoding, {}};
}

std::string picked_line(std::string_view name, const conv::Encoding& encoding) {
  return std::string(kProgram) + ": " +
         fill(_("%s looks like %s"), {name == "-" ? _("standard input") : quoted(name), encoding.name});
}

bool already_in(std::string_view bytes, const conv::Encoding& target) {
  const detect::Detection d = detect::standard_detector().detect(bytes);
  if (!d.text || d.ranked.empty()) return false;
  const detect::Candidate& best = d.ranked.front();
  if (best.form == detect::Form::ascii) return target.form == conv::Form::kPage || target.form == conv::Form::kUtf8;
  return detect::encoding_of(best) == &target;
}

}  // namespace cli
