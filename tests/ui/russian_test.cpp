// SPDX-License-Identifier: MIT
// The window in Russian: Qt's own texts (the file dialog, a pane's context menu) through Qt's translations, and
// the system's reason in a failure message through the C library's, under a Russian locale.
//
// The Russian locale is built for this test alone with localedef into a temporary folder; where that cannot be
// done, the part that needs it is skipped.

#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <clocale>
#include <cstring>
#include <memory>

#include "modal_box.h"
#include "ui/application.h"
#include "ui/main_window.h"
#include "ui/memo.h"
#include "ui/open_dialog.h"

class RussianTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { QVERIFY(installQtTranslations(QLocale(QLocale::Russian, QLocale::Russia))); }
  void paneMenuSpeaksRussian();
  void fileDialogSpeaksRussian();
  void failureReasonFollowsTheLocale();
};

void RussianTest::paneMenuSpeaksRussian() {
  TMemo memo;
  const std::unique_ptr<QMenu> menu(memo.createPaneMenu({1, 1}));
  QStringList texts;
  for (const QAction* action : menu->actions()) texts << action->text();
  QVERIFY2(texts.join('|').contains(QStringLiteral("Отменить")), qPrintable(texts.join('|')));
  QVERIFY2(texts.join('|').contains(QStringLiteral("Копировать")), qPrintable(texts.join('|')));
}

void RussianTest::fileDialogSpeaksRussian() {
  TOpenDialog dialog;
  QStringList texts;
  for (const QPushButton* button : dialog.findChildren<QPushButton*>()) texts << button->text();
  QVERIFY2(texts.join('|').contains(QStringLiteral("Отмена")), qPrintable(texts.join('|')));
}

void RussianTest::failureReasonFollowsTheLocale() {
  QTemporaryDir locales;
  QVERIFY(locales.isValid());
  QProcess localedef;
  localedef.start(QStringLiteral("localedef"), {QStringLiteral("-i"), QStringLiteral("ru_RU"), QStringLiteral("-f"),
                                                QStringLiteral("UTF-8"), locales.filePath("ru_RU.UTF-8")});
  // localedef says 1 for mere warnings.
  if (!localedef.waitForFinished(60000) || localedef.exitStatus() != QProcess::NormalExit || localedef.exitCode() > 1) {
    QSKIP("no Russian locale can be built here (localedef or its sources are missing)");
  }
  qputenv("LOCPATH", locales.path().toLocal8Bit());
  const std::string before = std::setlocale(LC_ALL, nullptr);
  if (!std::setlocale(LC_ALL, "ru_RU.UTF-8")) QSKIP("the Russian locale built here does not load");
  const QString reason = QString::fromLocal8Bit(std::strerror(ENOENT));
  if (reason == QStringLiteral("No such file or directory")) {
    std::setlocale(LC_ALL, before.c_str());
    QSKIP("the C library's messages in Russian are not installed (libc-l10n)");
  }

  QTemporaryDir dir;
  QFile input(dir.filePath("in.txt"));
  QVERIFY(input.open(QIODevice::WriteOnly) && input.write("abc\r\n") == 5);
  input.close();
  TMain window;
  window.Edit1->setText(dir.filePath("in.txt"));
  window.Edit2->setText(dir.filePath("no/out.txt"));
  auto seen = closeNextBox();
  QTest::mouseClick(window.BitBtn7, Qt::LeftButton);
  std::setlocale(LC_ALL, before.c_str());
  QVERIFY(seen->shown);
  QCOMPARE(seen->text, "Не удалось создать выходной файл " + dir.filePath("no/out.txt") + ": " + reason);
  QVERIFY2(reason.contains(QStringLiteral("Нет такого файла")), qPrintable(reason));
}

QTEST_MAIN(RussianTest)
#include "russian_test.moc"
