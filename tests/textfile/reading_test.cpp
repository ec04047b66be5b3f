// SPDX-License-Identifier: MIT
// Reading through the loop of the file commands: at-end test, read line, skip line.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/support/fake_sys.h"
#include "tests/support/read_loop.h"
#include "tests/support/temp_dir.h"
#include "textfile/line_file.h"
#include "textfile/line_scan.h"

using namespace textfile;

namespace {

using namespace std::string_literals;
using testsupport::Call;
using testsupport::FakeSys;
using testsupport::TempDir;

// Builds a run of `n` copies of `c`, so that a CR, LF or Ctrl-Z can be put at an exact offset from
// a block edge: in Bytes(127) + "\r\nb" the CR sits at offset 127, the last byte of a 128-byte
// block, and the LF at 128, the first byte of the next.
std::string Bytes(std::size_t n, char c = 'a') { return std::string(n, c); }

// One input file and what reading it must give, whatever the record's capacity or the way its
// lines are taken.
struct ReadCase {
  const char* name;
  std::string input;
  std::vector<std::string> lines;
  // Holds a value only when a Ctrl-Z at the start of a line ended the data. For "ab\r\n\x1Agh\r\n"
  // the bytes after the Ctrl-Z are g, h, CR and LF, so the value is 4.
  std::optional<std::uint64_t> rest = std::nullopt;  // bytes after a Ctrl-Z that ended the data
  // A lone CR in the cut rest does count. For "a\x1Ab\rc\r\nd\x1Ae\r" the first cut is b, CR, c
  // (3, with the CR LF left out), and the second is e and the final CR (2), so the total is 5.
  std::uint64_t cut = 0;                             // bytes that a Ctrl-Z within a line cut off, line ends not counted
};

// Built once as a function-local static and shared by every capacity and every line scan. The
// cases at offsets 126 to 128 are aimed at the edges of a 128-byte record.
const std::vector<ReadCase>& ReadCases() {
  static const std::vector<ReadCase> cases = {
      {"empty file is at end at once", "", {}},
      {"no final line end", "abc", {"abc"}},
      {"CR LF ends a line", "abc\r\n", {"abc"}},
      {"LF ends a line", "abc\n", {"abc"}},
      {"lone CR is dropped", "a\rb\r\n", {"ab"}},
      {"CR alone never ends a line", "a\rb\rc", {"abc"}},
      {"CR after LF is dropped", "a\n\rb\n", {"a", "b"}},
      {"blank line after CR LF", "abc\r\n\r\n", {"abc", ""}},
      {"LF only blank lines", "\n\n", {"", ""}},
      {"a file of one CR holds one empty line", "\r", {""}},
      {"Ctrl-Z ends its line, rest of line skipped",
       "ab\x1A"
       "cd\r\nef\r\n",
       {"ab", "ef"},
       std::nullopt,
       2},
      {"Ctrl-Z first in a line ends the data", "ab\r\n\x1Agh\r\n", {"ab"}, 4},
      {"second Ctrl-Z in a skipped rest ends the data",
       "ab\x1A"
       "cd\x1A"
       "ef\r\ngh",
       {"ab"},
       6,
       2},
      {"Ctrl-Z after a CR ends only its line", "ab\r\n\r\x1Ax\ny\n", {"ab", "", "y"}, std::nullopt, 1},
      {"Ctrl-Z as the whole file", "\x1A", {}, 0},
      {"Ctrl-Z at the very end", "ab\n\x1A", {"ab"}, 0},
      {"Ctrl-Z before a CR LF cuts nothing", "ab\x1A\r\ncd", {"ab", "cd"}},
      {"what a Ctrl-Z cuts off counts a lone CR",
       "a\x1A"
       "b\rc\r\nd\x1A"
       "e\r",
       {"a", "d"},
       std::nullopt,
       5},
      {"NUL is content", "a\0b\r\n\0\n"s, {"a\0b"s, "\0"s}},
      {"byte-order mark is part of the first line",
       "\xEF\xBB\xBF"
       "abc\r\n",
       {"\xEF\xBB\xBF"
        "abc"}},
      {"high bytes pass", "\xCF\xF0\xE8\n\xFF\x80", {"\xCF\xF0\xE8", "\xFF\x80"}},
      {"lines around the buffer size",
       Bytes(127) + "\r\n" + Bytes(128, 'b') + "\r\n" + Bytes(129, 'c') + "\r\n" + Bytes(255, 'd') + "\n" +
           Bytes(256, 'e') + "\n" + Bytes(510, 'f'),
       {Bytes(127), Bytes(128, 'b'), Bytes(129, 'c'), Bytes(255, 'd'), Bytes(256, 'e'), Bytes(510, 'f')}},
      {"a line of 100000 bytes", Bytes(100000, 'x') + "\r\nz", {Bytes(100000, 'x'), "z"}},
      {"CR LF split across two blocks", Bytes(127) + "\r\nb", {Bytes(127), "b"}},
      {"lone CR as the last byte of a block", Bytes(127) + "\rb\n", {Bytes(127) + "b"}},
      {"CR as the last byte of the file", Bytes(127) + "\r", {Bytes(127)}},
      {"Ctrl-Z starting a block inside a line",
       Bytes(128) + "\x1A"
                    "cd\nef",
       {Bytes(128), "ef"},
       std::nullopt,
       2},
      {"Ctrl-Z starting a block at a line start", Bytes(127) + "\n\x1Azz", {Bytes(127)}, 2},
      {"LF starting a block after a lone CR", Bytes(126) + "\r\r\nq", {Bytes(126), "q"}},
  };
  return cases;
}

// Reads each case three ways through one record: whole lines, lines taken in one call, and pieces
// of 1, 2, 3 and 5 bytes. All three must give the same lines, so the block-wise and piece-wise
// paths are held to one rule.
template <std::size_t Capacity>
void ExpectReadCases() {
  TempDir dir;
  const std::string path = dir / "in.txt";
  for (const ReadCase& c : ReadCases()) {
    SCOPED_TRACE(c.name);
    // The same path is written over for every case, and each case opens it afresh.
    testsupport::WriteBytes(path, c.input);
    BasicLineFile<Capacity> file;
    LineFileAssign(file, path);
    LineFileOpenRead(file);
    // An empty file still opens in read mode; being at its end is not a failure to open.
    ASSERT_EQ(file.mode(), lmRead);
    EXPECT_EQ(testsupport::ReadAllLines(file, c.input.size() + 1), c.lines);
    // The end stays the end.
    EXPECT_TRUE(LineFileAtEnd(file));
    // Skipping a line at the end must not move the record or change what it reports.
    LineFileSkipLine(file);
    EXPECT_TRUE(LineFileAtEnd(file));
    const auto rest = LineFileRestAfterCtrlZ(file);
    EXPECT_EQ(rest.has_value(), c.rest.has_value());
    // `exact` is expected for a regular file, whose end is known. It differs for a FIFO whose
    // writer stays open.
    if (rest && c.rest) {
      EXPECT_EQ(rest->bytes, *c.rest);
      EXPECT_TRUE(rest->exact);
    }
    // No case sets an error, because a Ctrl-Z ends data without being a failure.
    EXPECT_FALSE(LineFileError(file));
    LineFileClose(file);
    EXPECT_EQ(file.mode(), lmClosed);

    // Opening again after the close starts over at the first byte, so the same record serves the
    // second and third readings.
    LineFileOpenRead(file);
    EXPECT_EQ(testsupport::TakeAllLines(file, c.input.size() + 1), c.lines) << "taking lines";
    EXPECT_TRUE(LineFileAtEnd(file));

    // In pieces of every small size: the same lines, and what a Ctrl-Z cut off.
    for (const std::size_t most : std::initializer_list<std::size_t>{1, 2, 3, 5}) {
      LineFileOpenRead(file);
      // Summed over every piece, the bytes that a Ctrl-Z cut off must come to `c.cut` whatever the
      // piece size. A Ctrl-Z that falls mid-piece or on a piece edge counts the same.
      std::uint64_t cut = 0;
      EXPECT_EQ(testsupport::TakeAllPieces(file, most, &cut, c.input.size() + 1), c.lines) << "pieces of " << most;
      EXPECT_EQ(cut, c.cut) << "pieces of " << most;
      EXPECT_TRUE(LineFileAtEnd(file));
    }
  }
}

// With 128 bytes, the cases near 128 split a CR LF or a Ctrl-Z across two reads.
TEST(LineFileRead, CasesWith128ByteRecord) { ExpectReadCases<128>(); }
// With 64 KiB, every case fits in one block, so the same expectations test the no-split path.
TEST(LineFileRead, CasesWith64KiBRecord) { ExpectReadCases<65536>(); }

// The record reads the same through every line scan this processor runs, not only through the one it picks.
TEST(LineFileRead, CasesThroughEveryLineScan) {
  for (const LineScan& scan : LineScans()) {
    SCOPED_TRACE(scan.name);
    // UseLineScan installs the given scan and returns the previous one, which is put back after
    // both capacities so later tests run with the one the processor picked.
    const LineScan* before = UseLineScan(&scan);
    ExpectReadCases<128>();
    ExpectReadCases<65536>();
    UseLineScan(before);
  }
}
TEST(LineFileRead, CasesWithTinyRecords) {
  // With a capacity of 1, each byte arrives by its own read, so every CR LF pair is split across
  // blocks.
  ExpectReadCases<1>();
  ExpectReadCases<2>();
  ExpectReadCases<3>();
}

TEST(LineFileRead, EndMarkStopsAskingThePlatform) {
  TempDir dir;
  testsupport::WriteBytes(dir / "in.txt", "ab\r\n");
  FakeSys sys;
  TLineFile file;
  LineFileAssign(file, dir / "in.txt");
  LineFileOpenRead(file);
  EXPECT_EQ(testsupport::ReadAllLines(file), std::vector<std::string>{"ab"});
  // Only the reads made after the FakeSys was set up are counted here.
  const int reads = sys.count(Call::kRead);
  EXPECT_EQ(reads, 2);  // the data, then the empty read that places the end mark
  // Once the end mark is placed, asking again is answered from the record and no further read is
  // made.
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(LineFileAtEnd(file));
  EXPECT_EQ(sys.count(Call::kRead), reads);
}

TEST(LineFileRead, ReadsBlocksOfTheRecordCapacity) {
  TempDir dir;
  testsupport::WriteBytes(dir / "in.txt", Bytes(300) + "\n");
  FakeSys sys;
  TLineFile file;
  LineFileAssign(file, dir / "in.txt");
  LineFileOpenRead(file);
  EXPECT_EQ(testsupport::ReadAllLines(file), std::vector<std::string>{Bytes(300)});
  EXPECT_EQ(sys.count(Call::kRead), 4);  // 128 + 128 + 45 + the empty one
  // The count includes the line's LF: 300 + 1 = 301.
  EXPECT_EQ(LineFileBytesRead(file), 301u);
}

TEST(LineFileRead, InterruptedReadIsRetried) {
  TempDir dir;
  testsupport::WriteBytes(dir / "in.txt", "ab\ncd\n");
  FakeSys sys;
  // The first read is made to fail with EINTR. The record must retry it, because the lines still
  // arrive and no error is kept.
  sys.Fail(Call::kRead, 1, EINTR, 2);
  TLineFile file;
  LineFileAssign(file, dir / "in.txt");
  LineFileOpenRead(file);
  EXPECT_EQ(testsupport::ReadAllLines(file), (std::vector<std::string>{"ab", "cd"}));
  EXPECT_FALSE(LineFileError(file));
}

TEST(LineFileRead, ClosedRecordKeepsItsNameAndReopensFromTheStart) {
  TempDir dir;
  testsupport::WriteBytes(dir / "in.txt", "one\ntwo\n");
  TLineFile file;
  LineFileAssign(file, dir / "in.txt");
  LineFileOpenRead(file);
  EXPECT_EQ(LineFileReadLine(file), "one");
  LineFileClose(file);
  // Closing keeps the assigned name, and a closed record reports that it is at its end.
  EXPECT_EQ(file.name(), dir / "in.txt");
  EXPECT_TRUE(LineFileAtEnd(file));
  LineFileOpenRead(file);
  EXPECT_EQ(testsupport::ReadAllLines(file), (std::vector<std::string>{"one", "two"}));
}

TEST(LineFileRead, ReopeningAnOpenRecordClosesItFirst) {
  TempDir dir;
  testsupport::WriteBytes(dir / "in.txt", "one\ntwo\n");
  FakeSys sys;
  TLineFile file;
  LineFileAssign(file, dir / "in.txt");
  LineFileOpenRead(file);
  EXPECT_EQ(LineFileReadLine(file), "one");
  // Opening for read while already open makes one close of the old handle, and reading starts
  // again at "one".
  LineFileOpenRead(file);
  EXPECT_EQ(sys.count(Call::kClose), 1);
  EXPECT_EQ(testsupport::ReadAllLines(file), (std::vector<std::string>{"one", "two"}));
}

}  // namespace
