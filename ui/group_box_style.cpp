// SPDX-License-Identifier: MIT
#include "ui/group_box_style.h"

#include <QApplication>
#include <QPainter>
#include <QStyleFactory>
#include <QStyleOptionGroupBox>
#include <QWidget>

// A style of the application's kind of its own, since a proxy owns the style it wraps.
TGroupBoxStyle::TGroupBoxStyle() : QProxyStyle(QStyleFactory::create(QApplication::style()->name())) {}

QRect TGroupBoxStyle::subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl sub,
                                     const QWidget* widget) const {
  // Any control other than a group box, or an option of another kind, goes to the wrapped style
  // unchanged.
  const auto* box = qstyleoption_cast<const QStyleOptionGroupBox*>(option);
  if (control != CC_GroupBox || !box) return QProxyStyle::subControlRect(control, option, sub, widget);
  const QFontMetrics metrics = box->fontMetrics;
  // The caption's line is one font height tall; the frame starts at half of it, so with a 16-pixel
  // font its top line runs 8 pixels down, through the caption's middle.
  const int captionHeight = metrics.height();
  switch (sub) {
    case SC_GroupBoxLabel:
      // No caption gives an empty rectangle, which makes drawComplexControl skip both the clipping
      // and the text.
      if (box->text.isEmpty()) return {};
      // The caption's box spans the text's advance plus a gap on each side: a 60-pixel caption
      // gives a box 64 wide starting 8 pixels in.
      return {kCaptionInset, 0, metrics.horizontalAdvance(box->text) + 2 * kCaptionGap, captionHeight};
    case SC_GroupBoxFrame:
      return option->rect.adjusted(0, captionHeight / 2, 0, 0);
    case SC_GroupBoxContents:
      // Contents begin below the whole caption line and keep 2 pixels clear of the other edges,
      // inside the two-pixel etched frame.
      return option->rect.adjusted(2, captionHeight, -2, -2);
    default:
      return QProxyStyle::subControlRect(control, option, sub, widget);
  }
}

void TGroupBoxStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                                        const QWidget* widget) const {
  const auto* box = qstyleoption_cast<const QStyleOptionGroupBox*>(option);
  if (control != CC_GroupBox || !box) return QProxyStyle::drawComplexControl(control, option, painter, widget);
  const QRect frame = subControlRect(control, option, SC_GroupBoxFrame, widget);
  const QRect caption = subControlRect(control, option, SC_GroupBoxLabel, widget);
  painter->save();
  // Clipping the caption's box out of the paint area breaks the frame's top line behind the
  // caption.
  if (!caption.isEmpty()) painter->setClipRegion(QRegion(option->rect).subtracted(caption));
  // An etched line: a shadow line with a light one beside it, below and to the right.
  const QRect outer = frame.adjusted(0, 0, -2, -2);
  painter->setPen(option->palette.color(QPalette::Dark));
  painter->drawRect(outer);
  painter->setPen(option->palette.color(QPalette::Light));
  painter->drawRect(outer.translated(1, 1));
  // Restoring first lifts the clip, which would otherwise hide the caption drawn next.
  painter->restore();
  if (!caption.isEmpty()) {
    drawItemText(painter, caption, Qt::AlignCenter | Qt::TextShowMnemonic, option->palette,
                 option->state & State_Enabled, box->text, QPalette::WindowText);
  }
}
