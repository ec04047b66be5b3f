// SPDX-License-Identifier: MIT
#pragma once
// A label that reports a click: a left-button press and release inside it.

#include <QLabel>
#include <functional>

class TLinkLabel : public QLabel {
 public:
  using QLabel::QLabel;

  void setOnClick(std::function<void()> handler) { on_click_ = std::move(handler); }

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  std::function<void()> on_click_;
  bool pressed_ = false;
};
