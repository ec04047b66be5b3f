// SPDX-License-Identifier: MIT
#pragma once
// What the window's benchmarks share: a steady clock, a heartbeat that tells how long the window's thread was kept
// from its events, and their main's work.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QObject>
#include <QTimer>
#include <chrono>

namespace benchui {

using Clock = std::chrono::steady_clock;

inline double seconds(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}

// Ticks on the window's thread every `interval_ms` while it lives, and keeps the longest gap between two ticks
// beyond that interval: the longest time the thread was kept from its events.
class Heartbeat : public QObject {
 public:
  explicit Heartbeat(int interval_ms) : interval_ms_(interval_ms) {
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, [this] {
      const auto now = Clock::now();
      const double gap = seconds(last_, now) - interval_ms_ * 1e-3;
      if (gap > longest_) {
        longest_ = gap;
        longest_from_ = last_;
      }
      last_ = now;
    });
    restart();
    timer_.start(interval_ms_);
  }
  // Forgets what came before: only gaps from now on count.
  void restart() {
    last_ = Clock::now();
    longest_ = 0;
  }
  double longest() const { return longest_; }
  // When the longest gap began.
  Clock::time_point longestFrom() const { return longest_from_; }

 private:
  const int interval_ms_;
  QTimer timer_;
  Clock::time_point last_;
  Clock::time_point longest_from_;
  double longest_ = 0;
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
