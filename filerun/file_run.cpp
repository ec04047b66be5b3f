#include "filerun/file_run.h"

#include <cerrno>
#include <random>

#include "textfile/files.h"

std::string_view TrimEndsView(std::string_view text) {
  const auto low = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
  while (!text.empty() && low(text.front())) text.remove_prefix(1);
  while (!text.empty() && low(text.back())) text.remove_suffix(1);
  return text;
}

std::string TrimEnds(std::string_view text) { return std::string(TrimEndsView(text)); }

namespace filerun_detail {
namespace {

// Settles the outcome from a record's failure, unless an earlier one already did.
void Take(const LineFileFailure& failure, bool input, FileRunOutcome& outcome) {
  if (!failure || outcome.status != FileRunStatus::kDone) return;
  outcome.error = failure.error;
  outcome.status = input ? FileRunStatus::kInputFailed : FileRunStatus::kOutputFailed;
  switch (failure.op) {
    case LineFileOp::kNone:
      break;
    case LineFileOp::kNameTooLong:
      outcome.step = input ? FileRunStep::kOpen : FileRunStep::kCreate;
      break;
    case LineFileOp::kOpenRead:
      outcome.step = FileRunStep::kOpen;
      break;
    case LineFileOp::kCreate:
      outcome.step = FileRunStep::kCreate;
      break;
    case LineFileOp::kCreateInUse:
      outcome.status = FileRunStatus::kSameFile;
      outcome.step = FileRunStep::kCreate;
      break;
    case LineFileOp::kRead:
      outcome.step = FileRunStep::kRead;
      break;
    case LineFileOp::kWrite:
    case LineFileOp::kCloseWrite:
      outcome.step = FileRunStep::kWrite;
      break;
    case LineFileOp::kRelease:
      outcome.step = FileRunStep::kClose;
      break;
  }
}

std::string TempNameBeside(const std::string& target, std::mt19937_64& rng) {
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  const std::size_t slash = target.rfind('/');
  const std::size_t base = slash == std::string::npos ? 0 : slash + 1;
  std::string temp = target.substr(0, base) + "." + target.substr(base) + ".kestrelon-";
  for (int i = 0; i < 6; ++i) temp += kLetters[rng() % (sizeof kLetters - 1)];
  return temp;
}

}  // namespace

bool OpenInput(LineFileBase& in, std::string_view input, FileRunOutcome& outcome) {
  LineFileAssign(in, input);
  LineFileOpenRead(in);
  Take(LineFileError(in), true, outcome);
  return in.mode() == lmRead;
}

bool CreateOutput(LineFileBase& out, std::string_view output, FileRunOutput how, Output& where,
                  FileRunOutcome& outcome) {
  where.target = std::string(output);
  where.temp.clear();
  const FileKind kind = FileKindOf(output);
  if (how == FileRunOutput::kReplaceAtEnd && (kind == FileKind::kRegular || kind == FileKind::kMissing)) {
    // The name may denote the input; the temporary file would not, so ask before writing anything.
    if (FileIsOpenForReading(output)) {
      outcome.status = FileRunStatus::kSameFile;
      outcome.step = FileRunStep::kCreate;
      outcome.error = EBUSY;
      return false;
    }
    where.target = FileLinkTarget(output);
    std::mt19937_64 rng{std::random_device{}()};
    for (int attempt = 0; attempt < 100; ++attempt) {
      where.temp = TempNameBeside(where.target, rng);
      LineFileAssign(out, where.temp);
      LineFileCreateNew(out);
      if (out.mode() == lmWrite || LineFileError(out).error != EEXIST) break;
    }
    if (out.mode() != lmWrite) {
      where.temp.clear();
      Take(LineFileError(out), false, outcome);
      return false;
    }
    if (kind == FileKind::kRegular) FileCopyPermissions(where.target, where.temp);
    return true;
  }
  LineFileAssign(out, output);
  LineFileCreate(out);
  Take(LineFileError(out), false, outcome);
  return out.mode() == lmWrite || how == FileRunOutput::kDirect;
}

void Abandon(LineFileBase& in, LineFileBase& out, const Output& where) {
  LineFileClose(in);
  LineFileClose(out);
  if (out.mode() == lmWrite) LineFileClose(out);
  if (!where.temp.empty()) FileRemove(where.temp);
}

void Finish(LineFileBase& in, LineFileBase& out, const Output& where, FileRunOutcome& outcome) {
  LineFileClose(in);
  LineFileClose(out);
  if (out.mode() == lmWrite) LineFileClose(out);  // the last bytes were lost; this releases the file
  Take(LineFileError(in), true, outcome);
  Take(LineFileError(out), false, outcome);
  if (where.temp.empty()) return;
  if (outcome.status == FileRunStatus::kDone) {
    if (const int error = FileReplace(where.temp, where.target); error != 0) {
      outcome.status = FileRunStatus::kOutputFailed;
      outcome.step = FileRunStep::kReplace;
      outcome.error = error;
      FileRemove(where.temp);
    }
  } else {
    FileRemove(where.temp);
  }
}

}  // namespace filerun_detail
