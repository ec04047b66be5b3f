// SPDX-License-Identifier: MIT
#include "ui/link_label.h"

#include <QMouseEvent>

void TLinkLabel::mousePressEvent(QMouseEvent* event) {
  // Only a left press arms the click; any other button clears it.
  pressed_ = event->button() == Qt::LeftButton;
  QLabel::mousePressEvent(event);
}

void TLinkLabel::mouseReleaseEvent(QMouseEvent* event) {
  // A click needs a left press followed by a left release inside the label; releasing after
  // dragging outside reports nothing.
  const bool click = pressed_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
  pressed_ = false;
  QLabel::mouseReleaseEvent(event);
  // The handler runs after QLabel's own handling and after the press is cleared.
  if (click && on_click_) on_click_();
}
