// SPDX-License-Identifier: MIT
// Writing: the bytes that reach the file and the platform calls that carry them.

#include <gtest/gtest.h>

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
using Sizes = std::vector<std::size_t>;

// Writes each line followed by a line end and closes.
template <std::size_t Capacity>
void WriteLines(const std::string& path, const std::vector<std::string>& lines) {
  // Capacity is the buffer size of the line file; the tests run with 1, 128 and 65536 so that the
  // written bytes do not depend on when the buffer fills.
  BasicLineFile<Capacity> file;
  LineFileAssign(file, path);
  LineFileCreate(file);
  ASSERT_EQ(file.mode(), lmWrite);
  for (const std::string& line : lines) {
    LineFileWrite(file, line);
    LineFileWriteLineEnd(file);
  }
  LineFileClose(file);
  EXPECT_EQ(file.mode(), lmClosed);
  EXPECT_FALSE(LineFileError(file));
}

TEST(LineFileWrite, ExactBytesWithCrLfLineEnds) {
  struct Case {
    const char* name;
    std::vector<std::string> lines;
    std::string bytes;
  };
  const Case cases[] = {
      {"a line and an empty line", {"x", ""}, "x\r\n\r\n"},
      {"no lines gives an empty file", {}, ""},
      {"bytes pass unchanged", {std::string("a\0\r\n\x1A\xFF", 6)}, std::string("a\0\r\n\x1A\xFF\r\n", 8)},
      {"lines across the buffer",
       {std::string(127, 'a'), std::string(300, 'b'), "c"},
       std::string(127, 'a') + "\r\n" + std::string(300, 'b') + "\r\nc\r\n"},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The stale content is written before each case, so an empty expected file also shows that
    // LineFileCreate truncates what was there.
    testsupport::WriteBytes(dir / "out128.txt", "old content that must go");
    WriteLines<128>(dir / "out128.txt", c.lines);
    EXPECT_EQ(testsupport::ReadBytes(dir / "out128.txt"), c.bytes);
    WriteLines<65536>(dir / "out64k.txt", c.lines);
    EXPECT_EQ(testsupport::ReadBytes(dir / "out64k.txt"), c.bytes);
    // A one-byte buffer has to hand out every byte on its own, yet the file must still come out
    // byte for byte the same.
    WriteLines<1>(dir / "out1.txt", c.lines);
    EXPECT_EQ(testsupport::ReadBytes(dir / "out1.txt"), c.bytes);
  }
}

// sys.writes() lists the size of each write call made so far; with the default buffer size of 128
// these sizes show when the buffer is flushed.
TEST(LineFileWrite, PlatformCallsCarryFullBuffers) {
  struct Case {
    const char* name;
    std::vector<std::string> texts;  // handed to LineFileWrite one by one
    Sizes before_close;
    Sizes after_close;
  };
  // Example: two texts of 100 bytes fill 128 at once, which go out immediately, and the other 72
  // stay buffered until close.
  const Case cases[] = {
      {"exactly 128 bytes go out at once, close adds nothing", {std::string(128, 'a')}, {128}, {128}},
      {"129 bytes: a full buffer, then the rest at close", {std::string(129, 'a')}, {128}, {128, 1}},
      {"filling across texts", {std::string(100, 'a'), std::string(100, 'b')}, {128}, {128, 72}},
      {"nothing written, nothing handed over", {}, {}, {}},
      {"an empty text writes nothing", {""}, {}, {}},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeSys sys;
    TLineFile file;
    LineFileAssign(file, dir / "out.txt");
    LineFileCreate(file);
    for (const std::string& text : c.texts) LineFileWrite(file, text);
    EXPECT_EQ(sys.writes(), c.before_close);
    LineFileClose(file);
    EXPECT_EQ(sys.writes(), c.after_close);
  }
}

// Three lines of "ab" plus CR LF make 12 bytes, fewer than the buffer holds, so line ends cause no
// call and one 12-byte write happens at close.
TEST(LineFileWrite, LineEndsOfADiskFileMakeNoCall) {
  TempDir dir;
  FakeSys sys;
  TLineFile file;
  LineFileAssign(file, dir / "out.txt");
  LineFileCreate(file);
  for (int i = 0; i < 3; ++i) {
    LineFileWrite(file, "ab");
    LineFileWriteLineEnd(file);
  }
  EXPECT_TRUE(sys.writes().empty());
  LineFileClose(file);
  EXPECT_EQ(sys.writes(), Sizes{12});
}

// On a character device every line end flushes the buffer: "ab\r\n" goes out as 4 bytes and the
// bare line end as 2; close then has nothing left to write.
TEST(LineFileWrite, CharacterDeviceGetsEachLineAtItsEnd) {
  FakeSys sys;
  TLineFile file;
  LineFileAssign(file, "/dev/null");
  LineFileCreate(file);
  ASSERT_EQ(file.mode(), lmWrite);
  EXPECT_EQ(sys.count(Call::kTruncate), 0);  // a device is not cut
  LineFileWrite(file, "ab");
  LineFileWriteLineEnd(file);
  LineFileWriteLineEnd(file);
  EXPECT_EQ(sys.writes(), (Sizes{4, 2}));
  LineFileClose(file);
  EXPECT_EQ(sys.writes(), (Sizes{4, 2}));
  EXPECT_FALSE(LineFileError(file));
}

// With write sizes limited and interrupted calls arranged, the whole 1002 bytes must still arrive
// intact and no error may be recorded.
TEST(LineFileWrite, ShortAndInterruptedWritesLoseNothing) {
  TempDir dir;
  FakeSys sys;
  sys.LimitWrites(5);
  sys.Fail(Call::kWrite, 2, EINTR, 3);
  const std::string text(1000, 'q');
  TLineFile file;
  LineFileAssign(file, dir / "out.txt");
  LineFileCreate(file);
  LineFileWrite(file, text);
  LineFileWriteLineEnd(file);
  LineFileClose(file);
  EXPECT_FALSE(LineFileError(file));
  EXPECT_EQ(testsupport::ReadBytes(dir / "out.txt"), text + "\r\n");
}

TEST(LineFileWrite, RecreatingCutsTheFile) {
  TempDir dir;
  TLineFile file;
  LineFileAssign(file, dir / "out.txt");
  LineFileCreate(file);
  LineFileWrite(file, std::string(500, 'a'));
  LineFileClose(file);
  // Creating again on the same assigned file must start from empty: the 500 bytes written earlier
  // give way to the single "b".
  LineFileCreate(file);
  LineFileWrite(file, "b");
  LineFileClose(file);
  EXPECT_EQ(testsupport::ReadBytes(dir / "out.txt"), "b");
}

}  // namespace
