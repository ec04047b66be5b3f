// SPDX-License-Identifier: MIT
// The information box, the error report box and the dispatch that leads errors to it.

#include "ui/message_box.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <cstdlib>
#include <stdexcept>

#include "modal_box.h"
#include "ui/dispatch.h"
#include "ui/placement.h"

// Every test below that shows a box first arms closeNextBox, because the box runs modal and the
// call under test returns only after the poll has closed it.
class MessageBoxTest : public QObject {
  Q_OBJECT

 private slots:
  void errorReportText_data();
  void errorReportText();
  void infoBox_data();
  void infoBox();
  void errorBox();
  void centredEvenWithAParent();
  void centredTopLeft_data();
  void centredTopLeft();
  void dispatchReportsAndSkipsTheRest();
  // Runs after each test function: no top-level widget may be left, so a box that was never closed
  // fails the test that showed it rather than the next one.
  void cleanup() { QCOMPARE(QApplication::topLevelWidgets().size(), 0); }
};

// The rule the rows pin down: a full stop is added after a letter (Latin or Cyrillic) or after a
// character ordered after '.'. For example '/' (0x2F) follows '.' (0x2E), so "a/" becomes "a/.",
// while '!' (0x21), ')' (0x29), '-' (0x2D) and a blank come before it and keep the text as is. An
// empty message stays empty, with no lone full stop.
void MessageBoxTest::errorReportText_data() {
  QTest::addColumn<QString>("message");
  QTest::addColumn<QString>("shown");
  QTest::newRow("a letter gets a full stop") << "Text exceeds memo capacity"
                                             << "Text exceeds memo capacity.";
  QTest::newRow("a Cyrillic letter too") << "Ошибка"
                                         << "Ошибка.";
  QTest::newRow("'/' comes after '.'") << "a/"
                                       << "a/.";
  QTest::newRow("'.' stays alone") << "Done."
                                   << "Done.";
  QTest::newRow("'!' is before '.'") << "Stop!"
                                     << "Stop!";
  QTest::newRow("')' is before '.'") << "(x)"
                                     << "(x)";
  QTest::newRow("'-' is before '.'") << "a-"
                                     << "a-";
  QTest::newRow("a closing blank") << "x "
                                   << "x ";
  QTest::newRow("empty stays empty") << ""
                                     << "";
}

void MessageBoxTest::errorReportText() {
  QFETCH(QString, message);
  QFETCH(QString, shown);
  // The leading '::' reaches the free function, which the slot of the same name would otherwise
  // hide.
  QCOMPARE(::errorReportText(message), shown);
}

// Return, Escape and Enter must each close the box, since OK is both its default and its escape
// button. The ampersand row only passes if the text is plain and keeps '&' as written. The long
// row repeats an 18-character chunk 20 times, so its text is wider than any screen line and must
// wrap.
void MessageBoxTest::infoBox_data() {
  QTest::addColumn<QString>("text");
  QTest::addColumn<int>("key");
  QTest::addColumn<bool>("wraps");
  QTest::newRow("Enter closes it") << "Кодирование завершено!" << int(Qt::Key_Return) << false;
  QTest::newRow("a short text") << "Файл  не найден!" << int(Qt::Key_Return) << false;
  QTest::newRow("Esc closes it") << "Раскодирование завершено!" << int(Qt::Key_Escape) << false;
  QTest::newRow("& is an ordinary character") << "Файл a&b.txt не найден!" << int(Qt::Key_Return) << false;
  QTest::newRow("a long text wraps") << QString("Файл ") + QString("очень-длинное-имя ").repeated(20) + " не найден!"
                                     << int(Qt::Key_Enter) << true;
}

void MessageBoxTest::infoBox() {
  QFETCH(QString, text);
  QFETCH(int, key);
  QFETCH(bool, wraps);
  auto seen = closeNextBox(key);
  ShowInfoMessage(text);
  QVERIFY(seen->shown);
  QCOMPARE(seen->title, QStringLiteral("Kestrelon"));
  QCOMPARE(seen->text, text);
  QCOMPARE(seen->format, Qt::PlainText);
  QCOMPARE(seen->icon, QMessageBox::NoIcon);
  QCOMPARE(seen->buttons, QStringList{"OK"});
  QVERIFY(seen->okIsDefault);
  QVERIFY(seen->okIsEscape);
  QVERIFY(seen->modal);
  QCOMPARE(seen->wraps, wraps);
  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  QVERIFY(seen->frame.width() <= screen.width());
  const QPoint centre = screen.center();
  // The tolerance of 4 in Manhattan length allows for the half-pixel rounding of odd widths and
  // heights.
  QVERIFY2((seen->frame.center() - centre).manhattanLength() <= 4, "not centred on the screen");
  // OK stands in the middle, and the box is wide enough for its caption bar to show the whole caption.
  QVERIFY2(std::abs(seen->okButton.center().x() - seen->frame.width() / 2) <= 4, "OK is not centred");
  // The extra 100 pixels keep room beside the caption for the caption bar's buttons.
  QVERIFY(seen->frame.width() >= seen->captionWidth + 100);
}

void MessageBoxTest::centredEvenWithAParent() {
  QWidget parent;
  // The parent's centre (110, 60) lies far from the screen's, so a box centred on its parent
  // misses the 4-pixel check.
  parent.setGeometry(10, 10, 200, 100);
  parent.show();
  QVERIFY(QTest::qWaitForWindowExposed(&parent));
  auto seen = closeNextBox();
  ShowInfoMessage(QStringLiteral("Кодирование завершено!"), &parent);
  QVERIFY(seen->shown);
  const QPoint centre = QGuiApplication::primaryScreen()->geometry().center();
  QVERIFY2((seen->frame.center() - centre).manhattanLength() <= 4, "centred on its parent instead of the screen");
}

void MessageBoxTest::centredTopLeft_data() {
  QTest::addColumn<QRect>("screen");
  QTest::addColumn<QSize>("outer");
  QTest::addColumn<QPoint>("topLeft");
  // Top-left is the screen's origin plus half the spare room, rounded down and never below zero.
  // For example 1024 - 507 = 517 gives 258, and 768 - 668 = 100 gives 50. In the odd row 525 / 2 =
  // 262 and 169 / 2 = 84. A negative room (1024 - 1336) gives 0 on that axis, and the second
  // screen adds its x origin: 1920 + 258 = 2178.
  QTest::newRow("room on every side") << QRect(0, 0, 1024, 768) << QSize(507, 668) << QPoint(258, 50);
  QTest::newRow("odd room rounds down") << QRect(0, 0, 1025, 769) << QSize(500, 600) << QPoint(262, 84);
  QTest::newRow("a screen lower than the window: top edge on screen")
      << QRect(0, 0, 1280, 1024) << QSize(1014, 1336) << QPoint(133, 0);
  QTest::newRow("a screen narrower than the window: left edge on screen")
      << QRect(0, 0, 400, 900) << QSize(507, 668) << QPoint(0, 116);
  QTest::newRow("a second screen's origin") << QRect(1920, 0, 1024, 768) << QSize(507, 668) << QPoint(2178, 50);
}

void MessageBoxTest::centredTopLeft() {
  QFETCH(QRect, screen);
  QFETCH(QSize, outer);
  QFETCH(QPoint, topLeft);
  QCOMPARE(::centredTopLeft(screen, outer), topLeft);
}

void MessageBoxTest::errorBox() {
  auto seen = closeNextBox();
  // The exception's what() text is shown with a full stop added, under the Critical icon.
  ReportUnhandledError(std::runtime_error("Text exceeds memo capacity"));
  QVERIFY(seen->shown);
  QCOMPARE(seen->title, QStringLiteral("Kestrelon"));
  QCOMPARE(seen->text, QStringLiteral("Text exceeds memo capacity."));
  QCOMPARE(seen->icon, QMessageBox::Critical);
  QCOMPARE(seen->buttons, QStringList{"OK"});
  QVERIFY(seen->modal);
}

void MessageBoxTest::dispatchReportsAndSkipsTheRest() {
  int steps = 0;
  auto seen = closeNextBox();
  dispatch([&] {
    ++steps;
    throw std::runtime_error("Сбой");
    ++steps;
  });
  // Exactly 1 step: the throw ends the lambda, so the second increment never runs, and dispatch
  // catches the exception instead of letting it escape.
  QCOMPARE(steps, 1);
  QVERIFY(seen->shown);
  QCOMPARE(seen->text, QStringLiteral("Сбой."));

  // Something that is not a std::exception carries no message.
  seen = closeNextBox();
  // An int is not a std::exception, so there is no text to show, but the box still comes up with
  // the Critical icon.
  dispatch([] { throw 42; });
  QVERIFY(seen->shown);
  QCOMPARE(seen->text, QString());
  QCOMPARE(seen->icon, QMessageBox::Critical);
}

QTEST_MAIN(MessageBoxTest)
#include "message_box_test.moc"
