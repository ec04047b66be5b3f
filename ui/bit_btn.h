// SPDX-License-Identifier: MIT
#pragma once
// A push button of the window. Enter (either Enter key) presses the button that has the focus, as Space
// does; no button is the window's default.

#include <QPushButton>

class TBitBtn : public QPushButton {
 public:
  using QPushButton::QPushButton;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
};
