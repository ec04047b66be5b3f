// SPDX-License-Identifier: MIT
#pragma once
// What the window's benchmarks share: a steady clock, a heartbeat that tells how long the window's thread was kept
// from its events (and how much of that time the thread ran, and how long it waited for a CPU), and their main's
// work.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <QApplication>
#include <QObject>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>

namespace benchui {

using Clock = std::chrono::steady_clock;

inline double seconds(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}

// The scheduler's account of the calling thread (/proc/thread-self/schedstat): nanoseconds it ran on a CPU and
// nanoseconds it was runnable but waited for one. Zero where the kernel keeps no such account.
class ThreadSchedule {
 public:
  ThreadSchedule() : fd_(::open("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC)) {}
  ~ThreadSchedule() {
    if (fd_ >= 0) ::close(fd_);
  }
  ThreadSchedule(const ThreadSchedule&) = delete;
  ThreadSchedule& operator=(const ThreadSchedule&) = delete;

  struct Sample {
    double ran = 0;     // seconds on a CPU
    double waited = 0;  // seconds runnable, waiting for a CPU
  };
  Sample sample() const {
    char text[128];
    const ssize_t got = fd_ >= 0 ? ::pread(fd_, text, sizeof text - 1, 0) : -1;
    if (got <= 0) return {};
    text[got] = '\0';
    unsigned long long ran = 0, waited = 0;
    if (std::sscanf(text, "%llu %llu", &ran, &waited) != 2) return {};
    return {static_cast<double>(ran) * 1e-9, static_cast<double>(waited) * 1e-9};
  }

 private:
  int fd_;
};

// Ticks on the thread that makes it every `interval_ms` while it lives, and keeps the longest gap between two ticks
// beyond that interval: the longest time the thread was kept from its events. Of that gap it tells how long the
// thread ran (our own work, or Qt's) and how long it was ready but waited for a CPU (the machine's load); the rest
// it slept, waiting for something else (the X server, a lock).
class Heartbeat : public QObject {
 public:
  explicit Heartbeat(int interval_ms) : interval_ms_(interval_ms) {
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, [this] {
      const auto now = Clock::now();
      const ThreadSchedule::Sample at = schedule_.sample();
      const double gap = seconds(last_, now) - interval_ms_ * 1e-3;
      most_ran_ = std::max(most_ran_, at.ran - last_sample_.ran);
      if (gap > longest_) {
        longest_ = gap;
        longest_from_ = last_;
        longest_ran_ = at.ran - last_sample_.ran;
        longest_waited_ = at.waited - last_sample_.waited;
      }
      last_ = now;
      last_sample_ = at;
    });
    restart();
    timer_.start(interval_ms_);
  }
  // Forgets what came before: only gaps from now on count.
  void restart() {
    last_ = Clock::now();
    last_sample_ = from_sample_ = schedule_.sample();
    longest_ = longest_ran_ = longest_waited_ = most_ran_ = 0;
  }
  double longest() const { return longest_; }
  // When the longest gap began.
  Clock::time_point longestFrom() const { return longest_from_; }
  // Of the longest gap: how long the thread ran, and how long it waited for a CPU.
  double longestRan() const { return longest_ran_; }
  double longestWaited() const { return longest_waited_; }
  // How long the thread has waited for a processor in all since the start or the last restart.
  double waitedInAll() const { return schedule_.sample().waited - from_sample_.waited; }
  // The most the thread ran between two ticks: its longest piece of work, whether or not a CPU was at hand.
  double mostRan() const { return most_ran_; }

 private:
  const int interval_ms_;
  QTimer timer_;
  ThreadSchedule schedule_;
  Clock::time_point last_;
  ThreadSchedule::Sample last_sample_, from_sample_;
  Clock::time_point longest_from_;
  double longest_ = 0, longest_ran_ = 0, longest_waited_ = 0, most_ran_ = 0;
};

// Runs the benchmarks the command line asks for inside a QApplication; gives main's exit status.
inline int runInApplication(int& argc, char** argv) {
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

}  // namespace benchui
