#include "ui/banner_timer.h"

TTimer::TTimer(QObject* parent, int interval) : QObject(parent), interval_(interval) {
  timer_.setTimerType(Qt::PreciseTimer);
  connect(&timer_, &QTimer::timeout, this, [this] { Fire(); });
}

void TTimer::SetEnabled(bool enabled) {
  if (enabled == enabled_) return;
  enabled_ = enabled;
  Update();
}

void TTimer::SetInterval(int interval) {
  if (interval == interval_) return;
  interval_ = interval;
  Update();
}

void TTimer::SetOnTimer(std::function<void()> handler) {
  on_timer_ = std::move(handler);
  Update();
}

void TTimer::Expire() {
  if (!timer_.isActive()) return;
  timer_.start(interval_);
  Fire();
}

void TTimer::Update() {
  timer_.stop();
  if (enabled_ && interval_ != 0 && on_timer_) timer_.start(interval_);
}

void TTimer::Fire() {
  // The handler may replace itself; keep the one that runs alive until it returns.
  const std::function<void()> handler = on_timer_;
  if (handler) handler();
}
