// The information box, the error report box and the dispatch that leads errors to it.

#include "ui/message_box.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <stdexcept>

#include "modal_box.h"
#include "ui/dispatch.h"

class MessageBoxTest : public QObject {
  Q_OBJECT

 private slots:
  void errorReportText_data();
  void errorReportText();
  void infoBox_data();
  void infoBox();
  void errorBox();
  void dispatchReportsAndSkipsTheRest();
  void cleanup() { QCOMPARE(QApplication::topLevelWidgets().size(), 0); }
};

void MessageBoxTest::errorReportText_data() {
  QTest::addColumn<QString>("message");
  QTest::addColumn<QString>("shown");
  QTest::newRow("a letter gets a full stop") << "Text exceeds memo capacity" << "Text exceeds memo capacity.";
  QTest::newRow("a Cyrillic letter too") << "Ошибка" << "Ошибка.";
  QTest::newRow("'/' comes after '.'") << "a/" << "a/.";
  QTest::newRow("'.' stays alone") << "Done." << "Done.";
  QTest::newRow("'!' is before '.'") << "Stop!" << "Stop!";
  QTest::newRow("')' is before '.'") << "(x)" << "(x)";
  QTest::newRow("'-' is before '.'") << "a-" << "a-";
  QTest::newRow("a closing blank") << "x " << "x ";
  QTest::newRow("empty stays empty") << "" << "";
}

void MessageBoxTest::errorReportText() {
  QFETCH(QString, message);
  QFETCH(QString, shown);
  QCOMPARE(::errorReportText(message), shown);
}

void MessageBoxTest::infoBox_data() {
  QTest::addColumn<QString>("text");
  QTest::addColumn<int>("key");
  QTest::addColumn<bool>("wraps");
  QTest::newRow("Enter closes it") << "Кодирование завершено!" << int(Qt::Key_Return) << false;
  QTest::newRow("Esc closes it") << "Раскодирование завершено!" << int(Qt::Key_Escape) << false;
  QTest::newRow("& is an ordinary character") << "Файл a&b.txt не найден!" << int(Qt::Key_Return) << false;
  QTest::newRow("a long text wraps")
      << QString("Файл ") + QString("очень-длинное-имя ").repeated(20) + " не найден!" << int(Qt::Key_Enter) << true;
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
  QVERIFY2((seen->frame.center() - centre).manhattanLength() <= 4, "not centred on the screen");
}

void MessageBoxTest::errorBox() {
  auto seen = closeNextBox();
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
  QCOMPARE(steps, 1);
  QVERIFY(seen->shown);
  QCOMPARE(seen->text, QStringLiteral("Сбой."));

  // Something that is not a std::exception carries no message.
  seen = closeNextBox();
  dispatch([] { throw 42; });
  QVERIFY(seen->shown);
  QCOMPARE(seen->text, QString());
  QCOMPARE(seen->icon, QMessageBox::Critical);
}

QTEST_MAIN(MessageBoxTest)
#include "message_box_test.moc"
