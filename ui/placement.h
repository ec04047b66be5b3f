// SPDX-License-Identifier: MIT
#pragma once
// Placing a window centred on the screen by its outer size, frame and caption bar included.
//
// Under a window manager the frame is known only once the window is on screen; until then the window's own
// size stands in for it, so a window is centred when it is shown and once more at its first expose.

#include <QPoint>
#include <QRect>
#include <QSize>
#include <functional>

class QWidget;

// The top-left corner of a window of outer size `outer` centred on `screen`. A screen narrower or lower than
// the window puts the window's left or top edge at the screen's edge, so that its caption bar stays on screen.
//   centredTopLeft({0, 0, 1024, 768}, {507, 668}) == QPoint(258, 50)
//   centredTopLeft({0, 0, 1280, 1024}, {1014, 1336}) == QPoint(133, 0)
QPoint centredTopLeft(const QRect& screen, const QSize& outer);

// Centres `window` on the primary screen now, and again at its first expose if the frame then turns out to
// differ from the size it was centred by. Call it when the window is shown.
// `fit`, when given, is called before each placement, so that it can size the window to the screen by its frame.
void centreOnScreen(QWidget* window, const std::function<void()>& fit = {});
