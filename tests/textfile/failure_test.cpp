// SPDX-License-Identifier: MIT
// Every failure leaves the record in a defined state, the loop still ends, and the first failure is kept.

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "tests/support/fake_sys.h"
#include "tests/support/read_loop.h"
#include "tests/support/temp_dir.h"
#include "textfile/line_file.h"

using namespace textfile;

namespace {

using testsupport::Call;
using testsupport::FakeSys;
using testsupport::TempDir;
using Lines = std::vector<std::string>;

const std::string kLine1(100, '1');
const std::string kLine2(100, '2');
const std::string kLine3(100, '3');
const std::string kInput = kLine1 + "\n" + kLine2 + "\n" + kLine3 + "\n";  // 303 bytes

TEST(LineFileFailure, NeverAssignedRecordIgnoresOpens) {
  FakeSys sys;
  TLineFile file;
  LineFileOpenRead(file);
  LineFileCreate(file);
  EXPECT_EQ(file.mode(), lmUnassigned);
  EXPECT_EQ(sys.count(Call::kOpenRead) + sys.count(Call::kCreate), 0);
  EXPECT_TRUE(LineFileAtEnd(file));
  EXPECT_EQ(LineFileReadLine(file), "");
  LineFileWrite(file, "x");
  LineFileClose(file);
  EXPECT_FALSE(LineFileError(file));
}

// Reading rows: a failure injected under the read loop, what the loop still gives, and what the record says.
TEST(LineFileFailure, ReadingRows) {
  struct Case {
    const char* name;
    Call call;
    int first;
    int times;
    int error;
    Lines lines;
    LineFileFailure failure;
  };
  const Case cases[] = {
      {"open refused", Call::kOpenRead, 1, 1, EACCES, {}, {LineFileOp::kOpenRead, EACCES}},
      {"kind of object unknown", Call::kKind, 1, 1, EIO, {}, {LineFileOp::kOpenRead, EIO}},
      // The second block read fails once: line 2 ends where the first block did, skip line reads on.
      {"one read fails in the middle",
       Call::kRead,
       2,
       1,
       EIO,
       {kLine1, kLine2.substr(0, 27), kLine3},
       {LineFileOp::kRead, EIO}},
      // The platform keeps failing: the line read so far comes back, then the loop ends.
      {"reads fail from the middle on",
       Call::kRead,
       2,
       1000,
       EIO,
       {kLine1, kLine2.substr(0, 27)},
       {LineFileOp::kRead, EIO}},
      {"the first read fails for good", Call::kRead, 1, 1000, EBADF, {}, {LineFileOp::kRead, EBADF}},
  };
  TempDir dir;
  testsupport::WriteBytes(dir / "in.txt", kInput);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeSys sys;
    sys.Fail(c.call, c.first, c.error, c.times);
    TLineFile file;
    LineFileAssign(file, dir / "in.txt");
    LineFileOpenRead(file);
    EXPECT_EQ(testsupport::ReadAllLines(file, 10), c.lines);
    EXPECT_TRUE(LineFileAtEnd(file));
    EXPECT_EQ(LineFileError(file), c.failure);
    LineFileClose(file);
    EXPECT_EQ(file.mode(), lmClosed);
    EXPECT_EQ(sys.count(Call::kClose), sys.count(Call::kOpenRead) - (c.call == Call::kOpenRead ? 1 : 0));
  }
}

// Creating rows: the create is refused, the record stays closed, writes do nothing, the old file is kept.
TEST(LineFileFailure, RefusedCreateKeepsTheOldFile) {
  struct Case {
    const char* name;
    Call call;
    int error;
    int closes;  // descriptors released by the refusal
  };
  const Case cases[] = {
      {"create refused", Call::kCreate, EACCES, 0},
      {"kind of object unknown", Call::kKind, EIO, 1},
      {"cutting refused", Call::kTruncate, EPERM, 1},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::WriteBytes(dir / "out.txt", "keep me");
    FakeSys sys;
    sys.Fail(c.call, 1, c.error);
    TLineFile file;
    LineFileAssign(file, dir / "out.txt");
    LineFileCreate(file);
    EXPECT_EQ(file.mode(), lmClosed);
    EXPECT_EQ(LineFileError(file), (LineFileFailure{LineFileOp::kCreate, c.error}));
    LineFileWrite(file, std::string(300, 'x'));
    LineFileWriteLineEnd(file);
    LineFileClose(file);
    EXPECT_EQ(sys.count(Call::kWrite), 0);
    EXPECT_EQ(sys.count(Call::kClose), c.closes);
    EXPECT_EQ(testsupport::ReadBytes(dir / "out.txt"), "keep me");
  }
}

// Writing rows: a failure injected under the writes and closes of a record, what reaches the file, which
// platform calls carried it, and what the record says. Each record is closed twice: a second close releases what a
// failed first one kept open, and tries no lost byte again.
TEST(LineFileFailure, WritingRows) {
  using testsupport::Effect;
  struct Case {
    const char* name;
    Call call;
    Effect effect;
    int error;
    std::vector<std::string> texts;   // written one by one before the first close
    std::string bytes;                // what the file holds in the end
    std::vector<std::size_t> writes;  // sizes handed to write, every call
    LineFileFailure failure;
    TLineMode after_close;  // after the first close
  };
  const Case cases[] = {
      {"a failed write drops the rest of its text and goes on",
       Call::kWrite,
       Effect::kError,
       ENOSPC,
       {std::string(300, 'x'), "ok\r\n"},
       "ok\r\n",
       {128, 4},
       {LineFileOp::kWrite, ENOSPC},
       lmClosed},
      {"a write that takes nothing is a full device",
       Call::kWrite,
       Effect::kZero,
       0,
       {std::string(300, 'x'), "ok"},
       "ok",
       {128, 2},
       {LineFileOp::kWrite, ENOSPC},
       lmClosed},
      {"a failed final write keeps the file open until a second close",
       Call::kWrite,
       Effect::kError,
       EIO,
       {"abc"},
       "",
       {3},
       {LineFileOp::kCloseWrite, EIO},
       lmWrite},
      {"a failed release closes all the same",
       Call::kClose,
       Effect::kError,
       EIO,
       {"abc"},
       "abc",
       {3},
       {LineFileOp::kRelease, EIO},
       lmClosed},
      {"an interrupted release is no failure", Call::kClose, Effect::kError, EINTR, {"abc"}, "abc", {3}, {}, lmClosed},
      {"a short write is completed", Call::kWrite, Effect::kShort, 0, {"abcd"}, "abcd", {4, 2}, {}, lmClosed},
      {"an interrupted write is tried again",
       Call::kWrite,
       Effect::kError,
       EINTR,
       {"abc"},
       "abc",
       {3, 3},
       {},
       lmClosed},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeSys sys;
    if (c.effect == Effect::kError) {
      sys.Fail(c.call, 1, c.error);
    } else {
      sys.Cut(c.call, 1, c.effect);
    }
    TLineFile file;
    LineFileAssign(file, dir / "out.txt");
    LineFileCreate(file);
    for (const std::string& text : c.texts) LineFileWrite(file, text);
    EXPECT_EQ(file.mode(), lmWrite);
    LineFileClose(file);
    EXPECT_EQ(file.mode(), c.after_close);
    LineFileClose(file);
    EXPECT_EQ(file.mode(), lmClosed);
    EXPECT_EQ(sys.count(Call::kClose), 1);
    EXPECT_EQ(sys.writes(), c.writes);
    EXPECT_EQ(LineFileError(file), c.failure);
    EXPECT_EQ(testsupport::ReadBytes(dir / "out.txt"), c.bytes);
  }
}

TEST(LineFileFailure, FirstFailureSticksUntilAssignOrOpen) {
  TempDir dir;
  FakeSys sys;
  sys.Fail(Call::kWrite, 1, ENOSPC, 1000);
  sys.Fail(Call::kClose, 1, EIO);
  TLineFile file;
  LineFileAssign(file, dir / "out.txt");
  LineFileCreate(file);
  LineFileWrite(file, std::string(128, 'x'));
  LineFileWrite(file, "y");
  LineFileClose(file);  // the final write fails too
  LineFileClose(file);  // and so does the release
  EXPECT_EQ(LineFileError(file), (LineFileFailure{LineFileOp::kWrite, ENOSPC}));
  LineFileCreate(file);
  EXPECT_FALSE(LineFileError(file));
  LineFileAssign(file, dir / "missing/x");
  LineFileOpenRead(file);
  EXPECT_EQ(LineFileError(file), (LineFileFailure{LineFileOp::kOpenRead, ENOENT}));
  LineFileAssign(file, dir / "out.txt");
  EXPECT_FALSE(LineFileError(file));
}

TEST(LineFileFailure, TooLongNameRefusesEveryOpen) {
  TempDir dir;
  FakeSys sys;
  const std::string too_long = dir / std::string(kLineFileNameMax, 'n');
  TLineFile file;
  LineFileAssign(file, too_long);
  EXPECT_EQ(LineFileError(file), (LineFileFailure{LineFileOp::kNameTooLong, ENAMETOOLONG}));
  EXPECT_EQ(file.name(), "");
  LineFileOpenRead(file);
  EXPECT_EQ(file.mode(), lmClosed);
  EXPECT_EQ(LineFileError(file), (LineFileFailure{LineFileOp::kNameTooLong, ENAMETOOLONG}));
  LineFileCreate(file);
  EXPECT_EQ(file.mode(), lmClosed);
  EXPECT_EQ(sys.count(Call::kOpenRead) + sys.count(Call::kCreate), 0);

  // The longest name the record holds still goes to the platform.
  const std::string longest(kLineFileNameMax, 'n');
  LineFileAssign(file, longest);
  EXPECT_EQ(file.name(), longest);
  LineFileOpenRead(file);
  EXPECT_EQ(sys.count(Call::kOpenRead), 1);
  EXPECT_EQ(LineFileError(file).op, LineFileOp::kOpenRead);
}

TEST(LineFileFailure, NameHoldingNulOpensNothing) {
  TempDir dir;
  testsupport::WriteBytes(dir / "data.txt", "keep me");
  const std::string name = dir / "data.txt" + std::string(1, '\0') + ".bak";
  TLineFile file;
  LineFileAssign(file, name);
  EXPECT_EQ(file.name(), name);
  LineFileCreate(file);
  EXPECT_EQ(file.mode(), lmClosed);
  EXPECT_EQ(LineFileError(file), (LineFileFailure{LineFileOp::kCreate, EINVAL}));
  LineFileOpenRead(file);
  EXPECT_EQ(LineFileError(file), (LineFileFailure{LineFileOp::kOpenRead, EINVAL}));
  EXPECT_EQ(testsupport::ReadBytes(dir / "data.txt"), "keep me");
}

TEST(LineFileFailure, AssignReleasesAHeldFile) {
  TempDir dir;
  testsupport::WriteBytes(dir / "in.txt", "abc\n");
  FakeSys sys;
  TLineFile reader;
  LineFileAssign(reader, dir / "in.txt");
  LineFileOpenRead(reader);
  TLineFile writer;
  LineFileAssign(writer, dir / "pending.txt");
  LineFileCreate(writer);
  LineFileWrite(writer, "waiting");

  LineFileAssign(reader, dir / "other.txt");
  LineFileAssign(writer, dir / "other.txt");
  EXPECT_EQ(sys.count(Call::kClose), 2);
  EXPECT_EQ(reader.mode(), lmClosed);
  EXPECT_EQ(testsupport::ReadBytes(dir / "pending.txt"), "waiting");
  // The input is no longer held, so it can be created again.
  LineFileAssign(writer, dir / "in.txt");
  LineFileCreate(writer);
  EXPECT_EQ(writer.mode(), lmWrite);
}

TEST(LineFileFailure, DestroyedRecordReleasesItsFile) {
  TempDir dir;
  testsupport::WriteBytes(dir / "in.txt", "abc\n");
  FakeSys sys;
  {
    TLineFile reader;
    LineFileAssign(reader, dir / "in.txt");
    LineFileOpenRead(reader);
    TLineFile writer;
    LineFileAssign(writer, dir / "out.txt");
    LineFileCreate(writer);
    LineFileWrite(writer, "tail");
  }
  EXPECT_EQ(sys.count(Call::kClose), 2);
  EXPECT_EQ(testsupport::ReadBytes(dir / "out.txt"), "tail");
  TLineFile writer;
  LineFileAssign(writer, dir / "in.txt");
  LineFileCreate(writer);
  EXPECT_EQ(writer.mode(), lmWrite);
}

}  // namespace
