// SPDX-License-Identifier: MIT
// The window's file runs and the kestrelon-conv tool's encode and decode modes write byte-identical output
// files for the same inputs: each input is converted both ways by the window (its button clicked, its
// message box closed) and by the real tool binary.

#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <string>
#include <string_view>

#include "file_bytes.h"
#include "modal_box.h"
#include "tests/support/shared_inputs.h"
#include "ui/main_window.h"

#ifndef KESTRELON_CONV_TOOL
#error "KESTRELON_CONV_TOOL must name the kestrelon-conv binary"
#endif

namespace {}  // namespace

class ToolMatchTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<TMain> main_;
  std::unique_ptr<QTemporaryDir> dir_;

 private slots:
  void init() {
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    main_ = std::make_unique<TMain>();
    main_->show();
    QVERIFY(QTest::qWaitForWindowActive(main_.get()));
  }
  void cleanup() {
    main_.reset();
    dir_.reset();
  }

  void sameOutput_data();
  void sameOutput();
};

void ToolMatchTest::sameOutput_data() {
  QTest::addColumn<QByteArray>("input");
  for (const testsupport::SharedInput& input : testsupport::SharedInputs())
    QTest::newRow(input.name) << bytes(input.bytes);
}

void ToolMatchTest::sameOutput() {
  QFETCH(QByteArray, input);
  const QString in = dir_->filePath("in.txt");
  QVERIFY(writeFile(in, input));
  for (const bool decode : {false, true}) {
    const QString mode = decode ? "decode" : "encode";
    const QString byWindow = dir_->filePath("window-" + mode + ".txt");
    const QString byTool = dir_->filePath("tool-" + mode + ".txt");

    main_->Edit1->setText(in);
    main_->Edit2->setText(byWindow);
    const auto box = closeNextBox();
    QTest::mouseClick(decode ? main_->BitBtn8 : main_->BitBtn7, Qt::LeftButton);
    QVERIFY2(box->text.startsWith(decode ? "Раскодирование завершено!" : "Кодирование завершено!"),
             qPrintable(box->text));

    QProcess tool;
    tool.start(QStringLiteral(KESTRELON_CONV_TOOL), {mode, in, byTool});
    QVERIFY(tool.waitForFinished(60000));
    QCOMPARE(tool.exitStatus(), QProcess::NormalExit);
    // The tool says with its status what the window's message adds to "... завершено!" and the files' names.
    // (The line on what the input looks like, which the window adds at the end, and the one on the panes showing
    // only the first lines tell nothing of losses.)
    const bool lossy = QString(box->text)
                           .remove(QRegularExpression(QStringLiteral("\nВходной файл [^\n]*$")))
                           .remove(QRegularExpression(QStringLiteral("\n(Входной|Выходной) файл: «[^\n]*»")))
                           .remove(QRegularExpression(QStringLiteral("\nВ окнах показано только начало[^\n]*")))
                           .count('\n') > 0;
    QVERIFY2(tool.exitCode() == (lossy ? 1 : 0), qPrintable(mode + ": " + tool.readAllStandardError()));

    const QByteArray window = readFile(byWindow).value_or("<missing>");
    const QByteArray byToolBytes = readFile(byTool).value_or("<missing>");
    QVERIFY2(window == byToolBytes,
             qPrintable(mode +
                        QStringLiteral(": window %1 bytes, tool %2 bytes").arg(window.size()).arg(byToolBytes.size())));
  }
}

QTEST_MAIN(ToolMatchTest)
#include "tool_match_test.moc"
