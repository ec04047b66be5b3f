// SPDX-License-Identifier: MIT
// The window on a screen smaller than it at the present scale (the offscreen screen of 800 x 800 pixels at twice
// the size, 400 x 400 in the window's units): it fits the screen, and every control can be scrolled into sight
// and clicked.

#include <QApplication>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include "ui/main_window.h"

class SmallScreenTest : public QObject {
  Q_OBJECT

 private slots:
  void everyControlCanBeReached();
};

void SmallScreenTest::everyControlCanBeReached() {
  TMain window;
  window.show();
  QVERIFY(QTest::qWaitForWindowExposed(&window));
  const QRect screen = window.screen()->availableGeometry();
  QVERIFY2(screen.height() < 637, "the screen is not smaller than the window; QT_SCALE_FACTOR was not taken");
  QVERIFY2(screen.contains(window.frameGeometry()), "the window is larger than the screen");
  QVERIFY(window.ScrollBox->verticalScrollBar()->isVisible());
  QWidget* const viewport = window.ScrollBox->viewport();
  int clicked = 0;
  for (QPushButton* button : window.Client->findChildren<QPushButton*>()) {
    if (button->window() != &window) continue;
    window.ScrollBox->ensureWidgetVisible(button, 0, 0);
    const QRect inViewport(button->mapTo(viewport, QPoint(0, 0)), button->size());
    QVERIFY2(viewport->rect().contains(inViewport), qPrintable(button->objectName()));
    // A click at its centre reaches it, not a control over it.
    QCOMPARE(window.childAt(button->mapTo(&window, button->rect().center())), button);
    ++clicked;
  }
  QCOMPARE(clicked, 8);
  // Tab scrolls too: the last button of the walk comes into sight.
  window.BitBtn4->setFocus();
  QTest::keyClick(window.BitBtn4, Qt::Key_Tab);
  QCOMPARE(QApplication::focusWidget(), window.Edit1);
  // The field is wider than the screen here: its middle, where a click goes, is in sight.
  const QPoint middle = window.Edit1->mapTo(viewport, window.Edit1->rect().center());
  QVERIFY(viewport->rect().contains(middle));
  QCOMPARE(window.childAt(window.Edit1->mapTo(&window, window.Edit1->rect().center())), window.Edit1);
}

int main(int argc, char** argv) {
  qputenv("QT_SCALE_FACTOR", "2");
  QApplication app(argc, argv);
  SmallScreenTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "small_screen_test.moc"
