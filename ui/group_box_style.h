// SPDX-License-Identifier: MIT
#pragma once
// The look of the window's group boxes: an etched frame whose top line runs through the middle of the
// caption's line, with the caption on it, 8 pixels in from the left edge, and the line broken behind it.
// Everything else is drawn by the application's style.

#include <QProxyStyle>

class TGroupBoxStyle : public QProxyStyle {
 public:
  TGroupBoxStyle();

  QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl sub,
                       const QWidget* widget) const override;
  void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                          const QWidget* widget) const override;

  // How far the caption stands in from the group box's left edge, and the gap kept around it in the line.
  static constexpr int kCaptionInset = 8;
  static constexpr int kCaptionGap = 2;
};
