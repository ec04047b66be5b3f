// SPDX-License-Identifier: MIT
// A file read ahead gives its bytes in order, in pieces of the size asked for, and then its end or its error for
// good: on a thread of its own, and read when needed where a test's Sys is in force.

#include "textfile/read_ahead.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <string>

#include "tests/support/fake_sys.h"
#include "tests/support/temp_dir.h"

using namespace textfile;

namespace {

using testsupport::Call;
using testsupport::FakeSys;
using testsupport::TempDir;
using testsupport::WriteBytes;

constexpr std::size_t kBlock = ReadAhead::kBlock;

std::string Text(std::size_t size) {
  std::string text(size, '\0');
  for (std::size_t i = 0; i < size; ++i) text[i] = static_cast<char>('a' + i * 7 % 26);
  return text;
}

// Every piece of `ahead` put together, up to its end; the error that ended it, if one did.
std::string Drain(ReadAhead& ahead, std::size_t most, int& error) {
  std::string all;
  for (;;) {
    const ReadAhead::Piece p = ahead.Next(most);
    error = p.error;
    if (p.size == 0) return all;
    EXPECT_LE(p.size, most);
    all.append(p.data, p.size);
    p.data[0] = '!';  // the caller's to write over
  }
}

TEST(ReadAhead, GivesTheFileInOrderAndThenItsEndForGood) {
  TempDir dir;
  for (const bool threaded : {true, false}) {
    for (const std::size_t size : {std::size_t{0}, std::size_t{1}, kBlock - 1, kBlock, 7 * kBlock + 5}) {
      for (const std::size_t most : {std::size_t{1000}, kBlock, 3 * kBlock}) {
        SCOPED_TRACE((threaded ? "threaded, " : "read when needed, ") + std::to_string(size) + " bytes in pieces of " +
                     std::to_string(most));
        const std::string text = Text(size);
        WriteBytes(dir / "in", text);
        const int fd = ::open((dir / "in").c_str(), O_RDONLY);
        ASSERT_GE(fd, 0);
        std::optional<FakeSys> fake;
        if (!threaded) fake.emplace();
        {
          ReadAhead ahead(fd, nullptr);
          int error = -1;
          EXPECT_EQ(Drain(ahead, most, error), text);
          EXPECT_EQ(error, 0);
          for (int again = 0; again < 2; ++again) EXPECT_EQ(ahead.Next(most).size, 0u);
        }
        if (fake) {
          const std::size_t piece = std::min(most, kBlock);
          EXPECT_EQ(fake->count(Call::kRead), static_cast<int>((size + piece - 1) / piece + 1));
        }
        ::close(fd);
      }
    }
  }
}

// A failed read or a cancel request ends the pieces with its errno, after those read before it; a ReadAhead left
// before its end stops reading.
TEST(ReadAhead, EndsAtAFailureACancelOrWhenLeft) {
  TempDir dir;
  const std::string text = Text(6 * kBlock);
  WriteBytes(dir / "in", text);
  {
    SCOPED_TRACE("the third read fails");
    const int fd = ::open((dir / "in").c_str(), O_RDONLY);
    FakeSys sys;
    sys.Fail(Call::kRead, 3, EIO);
    ReadAhead ahead(fd, nullptr);
    int error = 0;
    EXPECT_EQ(Drain(ahead, kBlock, error), text.substr(0, 2 * kBlock));
    EXPECT_EQ(error, EIO);
    EXPECT_EQ(ahead.Next(kBlock).error, EIO);
    ::close(fd);
  }
  for (const bool threaded : {true, false}) {
    SCOPED_TRACE(threaded ? "cancelled, threaded" : "cancelled, read when needed");
    const int fd = ::open((dir / "in").c_str(), O_RDONLY);
    std::optional<FakeSys> fake;
    if (!threaded) fake.emplace();
    CancelFlag cancel{true};
    ReadAhead ahead(fd, &cancel);
    int error = 0;
    EXPECT_EQ(Drain(ahead, kBlock, error), "");
    EXPECT_EQ(error, ECANCELED);
    ::close(fd);
  }
  {
    SCOPED_TRACE("left after one piece");
    const int fd = ::open((dir / "in").c_str(), O_RDONLY);
    {
      ReadAhead ahead(fd, nullptr);
      EXPECT_EQ(std::string(ahead.Next(kBlock).data, kBlock), text.substr(0, kBlock));
    }
    // The reading stopped short of the end: one block taken, the others ahead.
    EXPECT_LE(::lseek(fd, 0, SEEK_CUR), static_cast<off_t>(ReadAhead::kSlots * kBlock));
    ::close(fd);
  }
}

}  // namespace
