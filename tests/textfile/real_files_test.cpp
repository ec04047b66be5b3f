// SPDX-License-Identifier: MIT
// The record on real objects of the system: one file under several names, devices, FIFOs, folders.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/fake_sys.h"
#include "tests/support/read_loop.h"
#include "tests/support/temp_dir.h"
#include "textfile/files.h"
#include "textfile/line_file.h"

using namespace textfile;

namespace {

namespace fs = std::filesystem;
using testsupport::TempDir;
using Lines = std::vector<std::string>;

// Restores the working folder when it goes.
class WorkingFolder {
 public:
  // Saves the current folder before moving into `to`. The destructor puts it back when the test
  // ends, even after a failed ASSERT, so relative names in other tests resolve as usual.
  explicit WorkingFolder(const fs::path& to) : old_(fs::current_path()) { fs::current_path(to); }
  ~WorkingFolder() { fs::current_path(old_); }

 private:
  fs::path old_;
};

// Every name that reaches the file open for reading must be refused for output, with EBUSY
// reported as kCreateInUse and the output record left closed.
TEST(LineFileRealFiles, OutputNamingTheOpenInputIsRefused) {
  TempDir dir;
  const std::string input = dir / "in.txt";
  const std::string content = "first\r\nsecond\r\n";
  fs::create_directory(dir.path() / "sub");
  fs::create_symlink(input, dir.path() / "link.txt");
  struct Case {
    const char* name;
    std::string output;  // relative names are taken from the temporary folder
  };
  // The relative cases resolve against the temporary folder only because of the WorkingFolder set
  // below.
  const Case cases[] = {
      {"the same name", input},      {"a symbolic link", dir / "link.txt"},  {"a hard link", dir / "hard.txt"},
      {"a relative name", "in.txt"}, {"a name through ..", "sub/../in.txt"},
  };
  WorkingFolder here(dir.path());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The input is rewritten each round because the successful create at the end of the round
    // empties it.
    testsupport::WriteBytes(input, content);
    std::error_code ignored;
    // create_hard_link fails if the name already exists, so any old link is removed first. The
    // error code is ignored for the first round, when there is none.
    fs::remove(dir.path() / "hard.txt", ignored);
    fs::create_hard_link(input, dir.path() / "hard.txt");

    TLineFile in;
    TLineFile out;
    LineFileAssign(in, input);
    LineFileOpenRead(in);
    // The check finds the open input through whatever name the case gives.
    EXPECT_TRUE(FileIsOpenForReading(c.output));
    LineFileAssign(out, c.output);
    LineFileCreate(out);
    EXPECT_EQ(out.mode(), lmClosed);
    EXPECT_EQ(LineFileError(out), (LineFileFailure{LineFileOp::kCreateInUse, EBUSY}));
    // The loop reads the whole input and writes nothing.
    Lines lines;
    // The usual read-and-write loop: it must still read the whole input while every write goes to
    // a refused, closed record.
    while (!LineFileAtEnd(in)) {
      lines.push_back(LineFileReadLine(in));
      LineFileSkipLine(in);
      LineFileWrite(out, "x");
      LineFileWriteLineEnd(out);
    }
    EXPECT_EQ(lines, (Lines{"first", "second"}));
    LineFileClose(in);
    LineFileClose(out);
    // The refusal wrote nothing, so the input keeps its content.
    EXPECT_EQ(testsupport::ReadBytes(input), content);
    // Once the input is closed the same create goes through.
    EXPECT_FALSE(FileIsOpenForReading(c.output));
    // Once nothing holds the file for reading, the same create goes through and truncates it,
    // which leaves the input empty.
    LineFileCreate(out);
    EXPECT_EQ(out.mode(), lmWrite);
    LineFileClose(out);
    EXPECT_EQ(testsupport::ReadBytes(input), "");
  }
}

// /dev/full opens for writing, but every write to it fails with ENOSPC. Ten bytes fit in the
// 128-byte buffer, so the loss shows at close as kCloseWrite. Three hundred bytes overflow the
// buffer, so the loss shows during the write as kWrite.
TEST(LineFileRealFiles, FullDeviceReportsTheLostBytes) {
  struct Case {
    const char* name;
    std::size_t bytes;
    LineFileOp op;
    TLineMode after_close;
  };
  const Case cases[] = {
      {"lost at close", 10, LineFileOp::kCloseWrite, lmWrite},
      {"lost when the buffer fills", 300, LineFileOp::kWrite, lmWrite},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BasicLineFile<128> file;
    LineFileAssign(file, "/dev/full");
    LineFileCreate(file);
    ASSERT_EQ(file.mode(), lmWrite);
    LineFileWrite(file, std::string(c.bytes, 'x'));
    LineFileClose(file);
    EXPECT_EQ(LineFileError(file), (LineFileFailure{c.op, ENOSPC}));
    // After a failed flush the record may still be in write mode, and a second close must then
    // leave it closed.
    if (file.mode() == lmWrite) LineFileClose(file);
    EXPECT_EQ(file.mode(), lmClosed);
  }
}

// /dev/null opens for reading and is at its end before any line is read.
TEST(LineFileRealFiles, DevNullReadsEmptyAndTakesWrites) {
  TLineFile in;
  LineFileAssign(in, "/dev/null");
  LineFileOpenRead(in);
  EXPECT_EQ(in.mode(), lmRead);
  EXPECT_TRUE(LineFileAtEnd(in));
  TLineFile out;
  LineFileAssign(out, "/dev/null");
  LineFileCreate(out);
  EXPECT_EQ(out.mode(), lmWrite);  // a device held for reading may still be written
  LineFileWrite(out, "abc");
  LineFileWriteLineEnd(out);
  LineFileClose(out);
  EXPECT_FALSE(LineFileError(out));
}

// A FIFO with no writer opens for reading without waiting, and reads as empty. An output open with
// no reader fails with ENXIO instead of blocking, which is what a non-blocking write open of such
// a FIFO gives.
TEST(LineFileRealFiles, FifoWithoutPeerNeverBlocks) {
  TempDir dir;
  const std::string fifo = dir / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

  TLineFile in;
  LineFileAssign(in, fifo);
  LineFileOpenRead(in);
  EXPECT_EQ(in.mode(), lmRead);
  EXPECT_TRUE(LineFileAtEnd(in));  // no writer: empty input
  LineFileClose(in);

  TLineFile out;
  LineFileAssign(out, fifo);
  LineFileCreate(out);
  EXPECT_EQ(out.mode(), lmClosed);
  EXPECT_EQ(LineFileError(out), (LineFileFailure{LineFileOp::kCreate, ENXIO}));
}

// A FIFO open here for reading counts as in use for output, just as a regular file does.
TEST(LineFileRealFiles, FifoBeingReadIsNotWrittenBack) {
  TempDir dir;
  const std::string fifo = dir / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  TLineFile in;
  LineFileAssign(in, fifo);
  LineFileOpenRead(in);
  TLineFile out;
  LineFileAssign(out, fifo);
  LineFileCreate(out);
  EXPECT_EQ(LineFileError(out), (LineFileFailure{LineFileOp::kCreateInUse, EBUSY}));
}

TEST(LineFileRealFiles, FifoInputEndsWhenItsWriterCloses) {
  TempDir dir;
  const std::string fifo = dir / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  TLineFile in;
  LineFileAssign(in, fifo);
  LineFileOpenRead(in);
  // With the reader in place the write end opens at once; a thread feeds it in pieces, then closes it.
  const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::fcntl(fd, F_SETFL, 0), 0);
  std::thread writer([fd] {
    // "alpha\r" and "\nbe" split a CR LF across two writes, so the CR must be held until the next
    // data. The 300-byte line is longer than a 128-byte buffer, and "tail" is the 4 bytes after
    // the Ctrl-Z.
    const std::string pieces[] = {"alpha\r", "\nbe", "ta\n", std::string(300, 'g') + "\n\x1Atail"};
    for (const std::string& p : pieces) {
      EXPECT_EQ(::write(fd, p.data(), p.size()), static_cast<ssize_t>(p.size()));
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ::close(fd);
  });
  Lines lines = testsupport::ReadAllLines(in);
  // The count is taken before the join. The writer has closed its end once all its pieces are
  // sent, so the count can run to the FIFO's end and be exact.
  const auto rest = LineFileRestAfterCtrlZ(in);
  writer.join();
  EXPECT_EQ(lines, (Lines{"alpha", "beta", std::string(300, 'g')}));
  ASSERT_TRUE(rest.has_value());
  EXPECT_EQ(rest->bytes, 4u);
  EXPECT_TRUE(rest->exact);
}

TEST(LineFileRealFiles, FifoWriterThatStaysOpenDoesNotHoldTheCountAfterCtrlZ) {
  TempDir dir;
  const std::string fifo = dir / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  TLineFile in;
  LineFileAssign(in, fifo);
  LineFileOpenRead(in);
  // The writer stays non-blocking, and the 10 bytes go into the pipe in one write.
  const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
  ASSERT_GE(fd, 0);
  const std::string text = "abc\r\n\x1Arest";
  ASSERT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  // The writer keeps its end open: the data ended at the Ctrl-Z, and counting what follows must not wait for it.
  EXPECT_EQ(testsupport::ReadAllLines(in), (Lines{"abc"}));
  const auto rest = LineFileRestAfterCtrlZ(in);
  ASSERT_TRUE(rest.has_value());
  EXPECT_EQ(rest->bytes, 4u);
  // The 4 bytes of "rest" are counted, but the record cannot know whether more will come, so the
  // count is not exact.
  EXPECT_FALSE(rest->exact);
  EXPECT_TRUE(LineFileAtEnd(in));
  ::close(fd);
}

// A folder is refused for reading, reported as kOpenRead, and for output, reported as kCreate,
// both with EISDIR.
TEST(LineFileRealFiles, DirectoryIsRefusedBothWays) {
  TempDir dir;
  TLineFile in;
  LineFileAssign(in, dir.path().string());
  LineFileOpenRead(in);
  EXPECT_EQ(in.mode(), lmClosed);
  EXPECT_EQ(LineFileError(in), (LineFileFailure{LineFileOp::kOpenRead, EISDIR}));
  TLineFile out;
  LineFileAssign(out, dir.path().string());
  LineFileCreate(out);
  EXPECT_EQ(out.mode(), lmClosed);
  EXPECT_EQ(LineFileError(out), (LineFileFailure{LineFileOp::kCreate, EISDIR}));
}

// Creating a file does not make the missing folders on its path.
TEST(LineFileRealFiles, MissingFolderRefusesTheCreate) {
  TempDir dir;
  TLineFile out;
  LineFileAssign(out, dir / "no/such/out.txt");
  LineFileCreate(out);
  EXPECT_EQ(LineFileError(out), (LineFileFailure{LineFileOp::kCreate, ENOENT}));
}

// The name is passed as its UTF-8 bytes, and the high bytes of the content come back unchanged
// from a 128-byte read.
TEST(LineFileRealFiles, CyrillicNameRoundTrips) {
  TempDir dir;
  const std::string name =
      dir / "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 \xD0\xBC\xD0\xB8\xD1\x80.txt";  // "Привет мир.txt"
  TLineFile out;
  LineFileAssign(out, name);
  LineFileCreate(out);
  LineFileWrite(out, "\xCF\xF0\xE8");
  LineFileWriteLineEnd(out);
  LineFileClose(out);
  EXPECT_TRUE(FileIsPresent(name));
  EXPECT_EQ(testsupport::ReadFileLines<128>(name), Lines{"\xCF\xF0\xE8"});
}

// Present means that something exists and, once links are followed, is not a folder. Its age, its
// permissions and any pattern characters in its name make no difference.
TEST(FileIsPresent, AnyExistingNonDirectory) {
  TempDir dir;
  testsupport::WriteBytes(dir / "plain.txt", "x");
  testsupport::WriteBytes(dir / "old.txt", "x");
  const std::string old_name = dir / "old.txt";
  // Sets both the access and the modification time to zero, so a zero time is not taken to mean
  // the file is absent.
  const struct timespec epoch[2] = {{0, 0}, {0, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, old_name.c_str(), epoch, 0), 0);
  testsupport::WriteBytes(dir / "read-only.txt", "x");
  fs::permissions(dir.path() / "read-only.txt", fs::perms::owner_read);
  testsupport::WriteBytes(dir / "star*.txt", "x");
  testsupport::WriteBytes(dir / " blank.txt", "x");
  fs::create_directory(dir.path() / "folder");
  fs::create_symlink(dir.path() / "plain.txt", dir.path() / "link");
  // The target "gone" is never created, so the link dangles.
  fs::create_symlink(dir.path() / "gone", dir.path() / "dangling");
  fs::create_symlink(dir.path() / "folder", dir.path() / "folder-link");
  struct Case {
    const char* name;
    std::string path;
    bool present;
  };
  const Case cases[] = {
      {"a plain file", dir / "plain.txt", true},
      {"a file from 1970", dir / "old.txt", true},
      {"a read-only file", dir / "read-only.txt", true},
      {"an asterisk is a name character", dir / "star*.txt", true},
      {"no pattern matching", dir / "*.txt", false},
      {"a question mark neither", dir / "plain.tx?", false},
      {"a leading blank is kept", dir / " blank.txt", true},
      {"the name is not trimmed", dir / "plain.txt ", false},
      {"a link to a file", dir / "link", true},
      {"a dangling link", dir / "dangling", false},
      {"a directory", dir.path().string(), false},
      {"a link to a directory", dir / "folder-link", false},
      {"an empty name", "", false},
      {"a missing name", dir / "missing", false},
      {"a device", "/dev/null", true},
      {"a name holding NUL", dir / "plain.txt" + std::string(1, '\0') + "x", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FileIsPresent(c.path), c.present);
  }
}

// A dropped file's first bytes: a regular file only, never waiting on a FIFO, every failure with its errno.
TEST(ReadFileHead, ReadsRegularFilesOnly) {
  TempDir dir;
  testsupport::WriteBytes(dir / "short.txt", "\xCF\xF0\r\n");
  testsupport::WriteBytes(dir / "long.txt", std::string(100, 'x'));
  fs::create_directory(dir.path() / "folder");
  const std::string fifo = dir / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);  // no writer: opening it to wait would hang the test
  struct Case {
    const char* name;
    std::string path;
    FileHead::Status status;
    std::string bytes;
    int error;
  };
  const Case cases[] = {
      {"a file shorter than the limit", dir / "short.txt", FileHead::kRead, "\xCF\xF0\r\n", 0},
      {"a file longer than the limit is cut there", dir / "long.txt", FileHead::kRead, std::string(10, 'x'), 0},
      {"a FIFO without a writer", fifo, FileHead::kNotRegular, "", 0},
      {"a folder", dir / "folder", FileHead::kNotRegular, "", 0},
      {"a device", "/dev/zero", FileHead::kNotRegular, "", 0},
      {"a missing file", dir / "missing", FileHead::kFailed, "", ENOENT},
      {"an empty name", "", FileHead::kFailed, "", ENOENT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const FileHead head = ReadFileHead(c.path, 10);
    EXPECT_EQ(head.status, c.status);
    EXPECT_EQ(head.bytes, c.bytes);
    EXPECT_EQ(head.error, c.error);
  }
  // The file opens, but the first read fails, and the result carries EIO.
  testsupport::FakeSys sys;
  sys.Fail(testsupport::Call::kRead, 1, EIO);
  const FileHead failed = ReadFileHead(dir / "short.txt", 10);
  EXPECT_EQ(failed.status, FileHead::kFailed);
  EXPECT_EQ(failed.error, EIO);
}

// A writer waiting for the FIFO's reader is not let through by a look at the FIFO: it would write into a pipe
// that nobody reads any more, and lose its text.
TEST(ReadFileHead, LeavesAWaitingWriterWaiting) {
  TempDir dir;
  const std::string fifo = dir / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Atomic because the writer thread sets it while the test thread reads it.
  std::atomic<bool> opened = false;
  // An open for writing of a FIFO with no reader blocks until a reader opens, so `opened` stays
  // false for as long as no reader has opened it.
  std::thread writer([&] {
    const int fd = ::open(fifo.c_str(), O_WRONLY);
    opened = true;
    if (fd >= 0) ::close(fd);
  });
  // The 50 ms gives the thread time to reach its open before the look. The 100 ms after it would
  // let the writer run on if the look had released it.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the writer waits in its open
  EXPECT_EQ(ReadFileHead(fifo, 10).status, FileHead::kNotRegular);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(opened);
  // A reader that opens without waiting releases the writer. Without it the join would hang.
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);  // lets the writer go
  writer.join();
  ::close(reader);
}

}  // namespace
