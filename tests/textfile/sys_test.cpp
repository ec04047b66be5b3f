// SPDX-License-Identifier: MIT
// The calls as the program makes them: what an interrupted, short or empty call turns into, copying between
// descriptors, and the waits on FIFOs and pipes that a cancel request ends.

#include "textfile/sys.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>

#include "tests/support/fake_sys.h"
#include "tests/support/temp_dir.h"

using namespace textfile;

namespace {

using testsupport::Call;
using testsupport::Effect;
using testsupport::FakeSys;
using testsupport::TempDir;
using Clock = std::chrono::steady_clock;

// Each case arranges one kind of fault on the first write call of a 1000-byte SysWriteAll and
// names the errno it must return; 0 means the fault was worked around and every byte still reached
// the file.
TEST(SysWriteAll, CompletesOrSaysWhyNot) {
  struct Case {
    const char* name;
    void (*arrange)(FakeSys&);
    int error;  // what SysWriteAll gives
  };
  const Case cases[] = {
      {"short writes are completed", [](FakeSys& s) { s.Cut(Call::kWrite, 1, Effect::kShort, 5); }, 0},
      {"interrupted writes are retried", [](FakeSys& s) { s.Fail(Call::kWrite, 1, EINTR, 3); }, 0},
      {"a write that takes nothing is a full device", [](FakeSys& s) { s.Cut(Call::kWrite, 1, Effect::kZero); },
       ENOSPC},
      {"a failed write gives its errno", [](FakeSys& s) { s.Fail(Call::kWrite, 1, EIO); }, EIO},
  };
  TempDir dir;
  const std::string text(1000, 'w');
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Reopening with O_TRUNC for every case empties the file, so bytes left by an earlier case
    // cannot make this case's content check pass.
    const int fd = ::open((dir / "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    {
      // The fake lives only in this block, which ends before the descriptor is closed with the
      // real ::close below.
      FakeSys sys;
      c.arrange(sys);
      EXPECT_EQ(SysWriteAll(fd, text.data(), text.size()), c.error);
      // fired() shows the arranged fault was really met, so a passing result cannot come from a
      // write that never saw it.
      EXPECT_TRUE(sys.fired());
    }
    ::close(fd);
    // After a failed write the file may hold any prefix of the text, so its content is compared
    // only in the cases expected to succeed.
    if (c.error == 0) {
      EXPECT_EQ(testsupport::ReadBytes(dir / "out"), text);
    }
  }
}

// The first close is made to fail with EINTR and the second with EIO: SysClose must report the
// first as success (0) and pass EIO through from the second.
TEST(SysClose, AnInterruptedCloseCountsAsDone) {
  TempDir dir;
  FakeSys sys;
  sys.Fail(Call::kClose, 1, EINTR);
  sys.Fail(Call::kClose, 2, EIO);
  EXPECT_EQ(SysClose(::open((dir / "a").c_str(), O_WRONLY | O_CREAT, 0600)), 0);
  EXPECT_EQ(SysClose(::open((dir / "b").c_str(), O_WRONLY | O_CREAT, 0600)), EIO);
  // Two SysClose calls and exactly two close calls: neither the EINTR nor the EIO close led to a
  // second attempt on the same descriptor.
  EXPECT_EQ(sys.count(Call::kClose), 2);  // never tried again
}

// Into a file, a pipe, and a file opened for appending, where the kernel's copy refuses and reading and writing
// take over. An input that ends early is a failure.
TEST(SysCopyAll, CopiesWhatItIsToldWhateverTheTarget) {
  TempDir dir;
  std::string text;
  // 300000 bytes cycling through a to z: many pipe reads of 4096 bytes, and any lost, doubled or
  // reordered chunk shifts the pattern and fails the comparison.
  for (int i = 0; i < 300'000; ++i) text += static_cast<char>('a' + i % 26);
  testsupport::WriteBytes(dir / "from", text);
  // The append target already holds these five bytes, which the copy must leave in front of what
  // it adds.
  testsupport::WriteBytes(dir / "appended", "head:");
  for (const char* name : {"file", "pipe", "appended"}) {
    SCOPED_TRACE(name);
    const int from = ::open((dir / "from").c_str(), O_RDONLY);
    // The copy starts at offset 5 and is asked for text.size() - 5 bytes, so each target must end
    // with text from byte 5 on; a copy that started at offset 0 would give a different result.
    ASSERT_EQ(::lseek(from, 5, SEEK_SET), 5);  // from the position on
    std::string got;
    if (std::string(name) == "pipe") {
      int fds[2];
      ASSERT_EQ(::pipe(fds), 0);
      // The reader drains the pipe while SysCopyAll writes into it; without it the copy would
      // block once the pipe buffer filled and never return.
      std::thread reader([&] {
        char buf[4096];
        for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) got.append(buf, static_cast<std::size_t>(n));
      });
      EXPECT_EQ(SysCopyAll(fds[1], from, text.size() - 5), 0);
      ::close(fds[1]);
      reader.join();
      ::close(fds[0]);
    } else {
      const bool append = std::string(name) == "appended";
      // O_APPEND keeps the head bytes in place, while O_TRUNC empties the plain file left by an
      // earlier run.
      const int to = ::open((dir / name).c_str(), O_WRONLY | O_CREAT | (append ? O_APPEND : O_TRUNC), 0600);
      EXPECT_EQ(SysCopyAll(to, from, text.size() - 5), 0);
      ::close(to);
      got = testsupport::ReadBytes(dir / name);
      if (append) {
        EXPECT_EQ(got.substr(0, 5), "head:");
      }
      // With the five head bytes removed, the appended result is compared exactly as the other two
      // targets are.
      if (append) got.erase(0, 5);
    }
    ::close(from);
    // EXPECT_TRUE instead of EXPECT_EQ keeps two 300 KB strings out of a failure message; only the
    // size that was received is printed.
    EXPECT_TRUE(got == text.substr(5)) << got.size();
  }
  const int from = ::open((dir / "from").c_str(), O_RDONLY);
  const int to = ::open("/dev/null", O_WRONLY);
  // Opened afresh at offset 0, the input holds text.size() bytes but one more is asked for, so it
  // ends early and the copy must return EIO.
  EXPECT_EQ(SysCopyAll(to, from, text.size() + 1), EIO);
  ::close(from);
  ::close(to);
}

TEST(SysWaitReady, GivesUpAfterItsTimeOrACancelRequest) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  CancelFlag cancel{false};
  auto start = Clock::now();
  // Nothing is written to the pipe, so only the 120 ms limit can end this wait; the check below
  // allows 100 ms to give some slack for clock measurement.
  EXPECT_EQ(SysWaitReady(fds[0], POLLIN, &cancel, 120), ETIMEDOUT);
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(100));
  std::thread later([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    cancel.store(true);
  });
  start = Clock::now();
  // No time limit is given here, so only the cancel request set by the thread after 100 ms can end
  // the wait; the 2 s bound shows the request was noticed promptly.
  EXPECT_EQ(SysWaitReady(fds[0], POLLIN, &cancel), ECANCELED);
  later.join();
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(2));
  // With a byte waiting in the pipe and the cancel request cleared, the same call reports
  // readiness with 0.
  ASSERT_EQ(::write(fds[1], "x", 1), 1);
  cancel.store(false);
  EXPECT_EQ(SysWaitReady(fds[0], POLLIN, &cancel), 0);
  ::close(fds[0]);
  ::close(fds[1]);
}

// A FIFO opened for reading or writing waits for its other end when asked to, and a cancel request ends the
// wait; without waiting, one without a writer is empty and one without a reader is refused.
TEST(SysOpen, FifosWaitForTheirOtherEnd) {
  TempDir dir;
  const std::string fifo = dir / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  struct stat st {};
  {
    SCOPED_TRACE("no waiting");
    const int in = SysOpenForReading(fifo.c_str(), nullptr, false, &st);
    ASSERT_GE(in, 0);
    char b;
    EXPECT_EQ(::read(in, &b, 1), 0);  // empty
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    ::close(in);
    EXPECT_EQ(SysOpenForWriting(fifo.c_str(), 0, nullptr, false, &st), -1);
    EXPECT_EQ(errno, ENXIO);
  }
  for (const bool reading : {true, false}) {
    SCOPED_TRACE(reading ? "waiting for a writer" : "waiting for a reader");
    CancelFlag cancel{false};
    std::thread peer([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(150));
      const int fd = ::open(fifo.c_str(), reading ? O_WRONLY : O_RDONLY);
      if (reading) {
        EXPECT_EQ(::write(fd, "data", 4), 4);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      ::close(fd);
    });
    const auto start = Clock::now();
    const int fd = reading ? SysOpenForReading(fifo.c_str(), &cancel, true, &st)
                           : SysOpenForWriting(fifo.c_str(), 0, &cancel, true, &st);
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(100));
    ASSERT_GE(fd, 0);
    EXPECT_EQ(::fcntl(fd, F_GETFL) & O_NONBLOCK, 0);  // blocking once open
    if (reading) {
      char buf[8];
      EXPECT_EQ(::read(fd, buf, sizeof buf), 4);
    }
    peer.join();
    ::close(fd);

    std::thread canceller([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      cancel.store(true);
    });
    EXPECT_EQ(reading ? SysOpenForReading(fifo.c_str(), &cancel, true, &st)
                      : SysOpenForWriting(fifo.c_str(), 0, &cancel, true, &st),
              -1);
    EXPECT_EQ(errno, ECANCELED);
    canceller.join();
  }
}

TEST(SysOpen, AFolderIsRefusedBothWays) {
  TempDir dir;
  struct stat st {};
  EXPECT_EQ(SysOpenForReading(dir.path().c_str(), nullptr, true, &st), -1);
  EXPECT_EQ(errno, EISDIR);
  EXPECT_EQ(SysOpenForWriting(dir.path().c_str(), 0, nullptr, true, &st), -1);
  EXPECT_EQ(errno, EISDIR);
}

TEST(SysOpenTemp, MakesAFreshNameEveryTime) {
  TempDir dir;
  const int folder = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY);
  std::string first = ".out.kestrelon-XXXXXX", second = first;
  const int a = SysOpenTemp(folder, first.data(), 0600);
  const int b = SysOpenTemp(folder, second.data(), 0600);
  ASSERT_GE(a, 0);
  ASSERT_GE(b, 0);
  EXPECT_NE(first, second);
  EXPECT_EQ(first.rfind(".out.kestrelon-", 0), 0u);
  EXPECT_EQ(dir.Leftovers(), (std::vector<std::string>{std::min(first, second), std::max(first, second)}));
  std::string bad = "no-x-at-the-end";
  EXPECT_EQ(SysOpenTemp(folder, bad.data(), 0600), -1);
  EXPECT_EQ(errno, EINVAL);
  ::close(a);
  ::close(b);
  ::close(folder);
}

}  // namespace

// The worker thread lowers its own priority by 3 and then by 40; the niceness values read back
// show how far each step went and that only that thread changed.
TEST(SysLowerThreadPriority, LowersOnlyTheCallingThreadAndStopsAtTheLowest) {
  // The process's other threads (the window's among them) keep their value, and so does the caller's next call
  // once it is as low as it goes.
  const auto niceOf = [](pid_t thread) { return getpriority(PRIO_PROCESS, static_cast<id_t>(thread)); };
  // The calling thread's niceness, read before the worker starts. It is compared with this thread
  // again at the end and is used as the worker's starting value in the cap below.
  const int mine = niceOf(gettid());
  int lowered = 0, lowest = 0, error = -1;
  std::thread worker([&] {
    const int before = niceOf(gettid());
    error = SysLowerThreadPriority(3);
    lowered = niceOf(gettid()) - before;
    SysLowerThreadPriority(40);
    lowest = niceOf(gettid());
  });
  worker.join();
  EXPECT_EQ(error, 0);
  // The drop is capped at 19: starting from 0 the worker goes down by 3, and starting from 18 it
  // goes down by only 1.
  EXPECT_EQ(lowered, std::min(3, 19 - mine));
  // A request for 40 steps still stops at the lowest niceness, 19.
  EXPECT_EQ(lowest, 19);
  EXPECT_EQ(niceOf(gettid()), mine);
}
