// SPDX-License-Identifier: MIT
// Fuzz target for the line reader: the bytes of a file reach the record through an in-memory seam in pieces of
// sizes the fuzzer chooses, with interrupted and failed reads among them, and the lines the record gives (read
// line and skip line, or taken in pieces of a size the fuzzer chooses) must be the reference model's, with the
// same bytes cut off by Ctrl-Z, the same failure and the same count after a Ctrl-Z that ended the data.
//
// Input: byte 0 picks the record's capacity, byte 1 the piece size for taking lines (0: no limit), byte 2 the
// length n of the schedule that follows (at most 31 bytes); the rest is the file. Schedule byte i tells piece i
// (and again every n pieces): bits 0-5 its size (0: 64), bit 6 an interrupted read before it, bit 7 a failed
// read before it.

#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/line_model.h"
#include "textfile/line_file.h"
#include "textfile/sys.h"

using namespace textfile;

namespace {

using testsupport::DeliverySource;

void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "line_fuzz: %s\n", what);
    std::abort();
  }
}

struct Plan {
  std::string_view data;
  std::vector<std::size_t> sizes;
  std::vector<std::size_t> failures;  // pieces with a failed read before them
  std::vector<bool> interrupted;      // by schedule entry: an interrupted read before the piece
};

// The one file of the in-memory seam.
constexpr int kFd = 1000;
const Plan* g_plan = nullptr;
DeliverySource* g_source = nullptr;
std::size_t g_interrupted_at = static_cast<std::size_t>(-1);

int MemOpen(const char*, int, mode_t) { return kFd; }
int MemFstat(int, struct stat* st) {
  *st = {};
  st->st_mode = S_IFREG | 0644;
  st->st_size = static_cast<off_t>(g_plan->data.size());
  st->st_dev = 1;
  st->st_ino = 1;
  return 0;
}
int MemSetNonblocking(int, bool) { return 0; }
int MemClose(int) { return 0; }
ssize_t MemRead(int, void* buf, std::size_t n) {
  const std::size_t piece = g_source->piece();
  const std::vector<bool>& in = g_plan->interrupted;
  if (!in.empty() && in[piece % in.size()] && g_interrupted_at != piece) {
    g_interrupted_at = piece;
    errno = EINTR;
    return -1;
  }
  const testsupport::Delivery d = g_source->Read(n);
  if (d.kind == testsupport::Delivery::kFailure) {
    errno = EIO;
    return -1;
  }
  std::memcpy(buf, d.bytes.data(), d.bytes.size());
  return static_cast<ssize_t>(d.bytes.size());
}

const Sys kMem = [] {
  Sys sys = PosixSys();
  sys.open = MemOpen;
  sys.fstat = MemFstat;
  sys.set_nonblocking = MemSetNonblocking;
  sys.close = MemClose;
  sys.read = MemRead;
  return sys;
}();

struct RecordRun {
  std::vector<testsupport::ModelLine> lines;
  bool failed = false;
  std::optional<LineFileRest> rest;
};

// The read loop over a fresh source: read line and skip line when `most` is 0, else pieces of at most `most`.
template <std::size_t Capacity>
RecordRun RunRecord(const Plan& plan, std::size_t most) {
  DeliverySource source(plan.data, plan.sizes, plan.failures);
  g_source = &source;
  g_interrupted_at = static_cast<std::size_t>(-1);
  BasicLineFile<Capacity> file;
  LineFileAssign(file, "mem");
  LineFileOpenRead(file);
  Check(file.mode() == lmRead, "the file did not open");
  RecordRun run;
  std::string spill;
  const std::size_t limit = plan.data.size() + 2;  // a pass that consumed nothing would go on past this
  while (!LineFileAtEnd(file)) {
    Check(run.lines.size() < limit, "the loop does not end");
    testsupport::ModelLine line;
    if (most == 0) {
      line.text = LineFileReadLine(file);
      LineFileSkipLine(file);
    } else {
      for (std::size_t pieces = 0;; ++pieces) {
        Check(pieces <= plan.data.size() + 2, "a line's pieces do not end");
        const LineFilePiece piece = LineFileTakePiece(file, spill, most);
        Check(piece.text.size() <= most, "a piece is longer than asked for");
        line.text.append(piece.text);
        line.cut += piece.cut;
        if (piece.ends_line) break;
      }
    }
    run.lines.push_back(std::move(line));
  }
  run.failed = LineFileError(file).op == LineFileOp::kRead;
  run.rest = LineFileRestAfterCtrlZ(file);
  LineFileClose(file);
  return run;
}

template <std::size_t Capacity>
void CheckCapacity(const Plan& plan, std::size_t most) {
  DeliverySource source(plan.data, plan.sizes, plan.failures);
  const testsupport::ModelRun model = testsupport::LineModel(source, Capacity).Run();
  for (const std::size_t m : {std::size_t{0}, most}) {
    const RecordRun run = RunRecord<Capacity>(plan, m);
    Check(run.lines.size() == model.lines.size(), "a different number of lines");
    for (std::size_t i = 0; i < run.lines.size(); ++i) {
      Check(run.lines[i].text == model.lines[i].text, "a line differs");
      if (m != 0) Check(run.lines[i].cut == model.lines[i].cut, "what a Ctrl-Z cut off differs");
    }
    Check(run.failed == model.failed, "the failure differs");
    Check(run.rest.has_value() == model.ctrl_z_ended, "whether a Ctrl-Z ended the data differs");
    if (run.rest) Check(run.rest->exact && run.rest->bytes == model.after_ctrl_z, "the count after the Ctrl-Z differs");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  const std::size_t schedule = std::min<std::size_t>(data[2] % 32, size - 3);
  Plan plan;
  plan.data = std::string_view(reinterpret_cast<const char*>(data) + 3 + schedule, size - 3 - schedule);
  for (std::size_t i = 0; i < schedule; ++i) {
    const std::uint8_t entry = data[3 + i];
    plan.sizes.push_back((entry & 0x3F) == 0 ? 64 : entry & 0x3F);
    plan.interrupted.push_back((entry & 0x40) != 0);
  }
  // A failed read before every piece whose schedule entry asks for one, over the whole file.
  for (std::size_t piece = 0; schedule > 0 && piece <= plan.data.size(); ++piece)
    if ((data[3 + piece % schedule] & 0x80) != 0) plan.failures.push_back(piece);
  g_plan = &plan;
  const Sys* previous = SetSys(&kMem);
  const std::size_t most = data[1] == 0 ? SIZE_MAX : data[1];
  switch (data[0] % 7) {
    case 0:
      CheckCapacity<1>(plan, most);
      break;
    case 1:
      CheckCapacity<2>(plan, most);
      break;
    case 2:
      CheckCapacity<3>(plan, most);
      break;
    case 3:
      CheckCapacity<7>(plan, most);
      break;
    case 4:
      CheckCapacity<64>(plan, most);
      break;
    case 5:
      CheckCapacity<128>(plan, most);
      break;
    default:
      CheckCapacity<4096>(plan, most);
      break;
  }
  SetSys(previous);
  return 0;
}
