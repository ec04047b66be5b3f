// SPDX-License-Identifier: MIT
// The banner: the timer model's rules and the banner's states, event by event.
//
// Expiries are driven by TTimer::expire so that every order of events can be set up; whether a
// countdown was kept or started afresh shows in its remaining time after a short wait.

#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include "ui/banner_timer.h"
#include "ui/main_window.h"

namespace {

constexpr int kWait = 400;  // ms of waiting in a script ("w")
constexpr int kInterval = 5000;

const QString kCyrillic = QStringLiteral("Кестрелон");
const QString kLatin = QStringLiteral("Kestrelon");

// A countdown started afresh has nearly all of its interval left; one kept across a wait has less.
bool fresh(const TTimer& t) { return t.remainingTime() > kInterval - kWait / 2; }
bool kept(const TTimer& t) { return t.counting() && t.remainingTime() <= kInterval - kWait + 20; }

}  // namespace

class BannerTest : public QObject {
  Q_OBJECT

 private slots:
  void timerModel_data();
  void timerModel();
  void states_data();
  void states();
  void firstActivationStartsTheBannerOnce();
  void alternatesInRealTime();
};

void BannerTest::timerModel_data() {
  // Script: '+' enable, '-' disable, 'w' wait, '0' interval 0, 'i' interval back, 'x' no handler.
  QTest::addColumn<QString>("script");
  QTest::addColumn<bool>("counting");
  QTest::addColumn<QString>("countdown");  // "fresh", "kept" or "" when none runs
  QTest::newRow("stopped at start") << "" << false << "";
  QTest::newRow("enabling starts a countdown") << "+" << true << "fresh";
  QTest::newRow("enabling again keeps it") << "+w+" << true << "kept";
  QTest::newRow("disabling stops it") << "+w-" << false << "";
  QTest::newRow("disabling a stopped timer does nothing") << "-" << false << "";
  QTest::newRow("off and on restarts it in full") << "+w-+" << true << "fresh";
  QTest::newRow("interval 0 stops it") << "+0" << false << "";
  QTest::newRow("an interval again starts it in full") << "+w0i" << true << "fresh";
  QTest::newRow("no handler, no countdown") << "x+" << false << "";
}

void BannerTest::timerModel() {
  QFETCH(QString, script);
  QFETCH(bool, counting);
  QFETCH(QString, countdown);
  TTimer timer(nullptr, kInterval);
  timer.setOnTimer([] {});
  for (const QChar op : script) {
    switch (op.unicode()) {
      case '+':
        timer.setEnabled(true);
        break;
      case '-':
        timer.setEnabled(false);
        break;
      case 'w':
        QTest::qWait(kWait);
        break;
      case '0':
        timer.setInterval(0);
        break;
      case 'i':
        timer.setInterval(kInterval);
        break;
      case 'x':
        timer.setOnTimer({});
        break;
    }
  }
  QCOMPARE(timer.counting(), counting);
  if (countdown == "fresh") QVERIFY2(fresh(timer), qPrintable(QString::number(timer.remainingTime())));
  if (countdown == "kept") QVERIFY2(kept(timer), qPrintable(QString::number(timer.remainingTime())));
}

void BannerTest::states_data() {
  // Script: 'a' activation, '1' Timer1 expires, '2' Timer2 expires, 'w' wait.
  // Each timer's column: "stopped", "fresh" or "kept".
  QTest::addColumn<QString>("script");
  QTest::addColumn<QString>("banner");
  QTest::addColumn<QString>("timer1");
  QTest::addColumn<QString>("timer2");
  // clang-format off
  QTest::newRow("waiting")                          << ""      << kCyrillic << "stopped" << "stopped";
  QTest::newRow("activation: Cyrillic phase")       << "a"     << kCyrillic << "fresh"   << "stopped";
  QTest::newRow("activation again keeps Timer1")    << "awa"   << kCyrillic << "kept"    << "stopped";
  QTest::newRow("Timer1: Latin phase")              << "a1"    << kLatin    << "stopped" << "fresh";
  QTest::newRow("Timer2: Cyrillic phase again")     << "a12"   << kCyrillic << "fresh"   << "stopped";
  QTest::newRow("and round once more")              << "a121"  << kLatin    << "stopped" << "fresh";
  QTest::newRow("activation in Latin: both count")  << "a1wa"  << kLatin    << "fresh"   << "kept";
  QTest::newRow("activation again changes nothing") << "a1awa" << kLatin    << "kept"    << "kept";
  QTest::newRow("both count, Timer2 first")         << "a1aw2" << kCyrillic << "kept"    << "stopped";
  QTest::newRow("both count, Timer1 first")         << "a1wa1" << kLatin    << "stopped" << "kept";
  // clang-format on
}

void BannerTest::states() {
  QFETCH(QString, script);
  QFETCH(QString, banner);
  QFETCH(QString, timer1);
  QFETCH(QString, timer2);
  TMain main;  // never shown: the script is the only source of activations
  for (const QChar op : script) {
    switch (op.unicode()) {
      case 'a':
        main.FormActivate();
        break;
      case '1':
        main.Timer1->expire();
        break;
      case '2':
        main.Timer2->expire();
        break;
      case 'w':
        QTest::qWait(kWait);
        break;
    }
  }
  QCOMPARE(main.Label5->text(), banner);
  const auto check = [](const TTimer& t, const QString& want) {
    if (want == "stopped") return !t.counting();
    if (want == "fresh") return t.counting() && fresh(t);
    return kept(t);
  };
  QVERIFY2(check(*main.Timer1, timer1), qPrintable(QString::number(main.Timer1->remainingTime())));
  QVERIFY2(check(*main.Timer2, timer2), qPrintable(QString::number(main.Timer2->remainingTime())));
}

void BannerTest::firstActivationStartsTheBannerOnce() {
  TMain main;
  QVERIFY(!main.Timer1->counting());
  main.show();
  QVERIFY(QTest::qWaitForWindowActive(&main));
  QVERIFY(main.Timer1->counting());
  QVERIFY(!main.Timer2->counting());
  QCOMPARE(QApplication::focusWidget(), main.Edit1);

  // In the Latin phase another window of the program takes the focus and gives it back. Were that an
  // activation, Timer1 would start again beside Timer2.
  main.Timer1->expire();
  QCOMPARE(main.Label5->text(), kLatin);
  QTest::qWait(kWait);
  {
    QWidget other;
    other.show();
    other.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&other));
  }
  main.activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(&main));
  QVERIFY(!main.Timer1->counting());
  QVERIFY2(kept(*main.Timer2), qPrintable(QString::number(main.Timer2->remainingTime())));
}

void BannerTest::alternatesInRealTime() {
  TMain main;
  main.Timer1->setInterval(30);
  main.Timer2->setInterval(30);
  main.show();
  QVERIFY(QTest::qWaitForWindowActive(&main));
  QCOMPARE(main.Label5->text(), kCyrillic);
  QTRY_COMPARE(main.Label5->text(), kLatin);
  QTRY_COMPARE(main.Label5->text(), kCyrillic);
  QTRY_COMPARE(main.Label5->text(), kLatin);
}

QTEST_MAIN(BannerTest)
#include "banner_test.moc"
