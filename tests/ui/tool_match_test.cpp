// The window's file runs and the kestrelon-conv tool's encode and decode modes write byte-identical output
// files for the same inputs: each input is converted both ways by the window (its button clicked, its
// message box closed) and by the real tool binary.

#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <string>
#include <string_view>

#include "conv/utf8_bridge.h"
#include "modal_box.h"
#include "ui/main_window.h"

#ifndef KESTRELON_CONV_TOOL
#error "KESTRELON_CONV_TOOL must name the kestrelon-conv binary"
#endif

using namespace std::string_view_literals;

namespace {

QByteArray bytes(std::string_view s) { return QByteArray(s.data(), static_cast<qsizetype>(s.size())); }
QByteArray bytes(const std::string& s) { return bytes(std::string_view(s)); }

QByteArray readFile(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

bool writeFile(const QString& path, const QByteArray& content) {
  QFile file(path);
  return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(content) == content.size();
}

// Russian prose in both encodings, with blanks and tabs around some lines and LF, CR LF and lone CR ends.
QByteArray prose(bool utf8) {
  const std::string_view utf = "Съешь же ещё этих мягких французских булок";
  const QByteArray line = utf8 ? bytes(utf) : bytes(conv::Utf8_NormConvert(utf));
  QByteArray text;
  for (int i = 0; i < 2000; ++i) {
    text += QByteArray(i % 4, ' ') + (i % 9 == 0 ? "\t" : "") + line.left(i % (line.size() + 1));
    text += (i % 5 == 0) ? "  \n" : (i % 7 == 0) ? "\r\r\n" : "\r\n";
  }
  return text;
}

// Every byte value, in lines of all lengths up to a few hundred bytes.
QByteArray everyByte() {
  QByteArray text;
  for (int i = 0; i < 3000; ++i) {
    for (int j = 0; j < i % 300; ++j) text += static_cast<char>((i * 7 + j * 13) % 256);
    text += "\r\n";
  }
  return text;
}

}  // namespace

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

  QTest::newRow("empty") << QByteArray();
  QTest::newRow("Russian prose, normal text") << prose(false);
  QTest::newRow("Russian prose, UTF-8") << prose(true);
  QTest::newRow("blank lines, no final line end") << QByteArray("a\r\n \t \r\n\r\n\n b ");
  QTest::newRow("lone CR and LF CR") << QByteArray("a\rb\r\nc\n\rd\r");
  QTest::newRow("byte-order mark") << QByteArray("\xEF\xBB\xBF\xD0\x90\r\nx\r\n");
  QTest::newRow("NUL bytes") << bytes("a\0b\r\n\0\r\n \0 \r\n"sv);
  QTest::newRow("Ctrl-Z ends a line, then the data") << QByteArray(
      "ab\x1A"
      "cd\r\nef\r\n\x1A"
      "rest\r\n");
  QTest::newRow("lines not in UTF-8 among good ones") << QByteArray("ok\r\n\xD0\r\n\xD0\x90\r\n\xE0\x80\r\nx\xFFy\r\n");
  QTest::newRow("a line of 100000 bytes") << QByteArray(100000, '\xC0') + "\r\n" + QByteArray(99999, 'a');
  QTest::newRow("every byte value") << everyByte();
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
    // The tool says with its status what the window's message adds to "... завершено!" and the output's name.
    const bool lossy = box->text.count('\n') > 1;
    QVERIFY2(tool.exitCode() == (lossy ? 1 : 0), qPrintable(mode + ": " + tool.readAllStandardError()));

    const QByteArray window = readFile(byWindow);
    const QByteArray byToolBytes = readFile(byTool);
    QVERIFY2(window == byToolBytes,
             qPrintable(mode +
                        QStringLiteral(": window %1 bytes, tool %2 bytes").arg(window.size()).arg(byToolBytes.size())));
  }
}

QTEST_MAIN(ToolMatchTest)
#include "tool_match_test.moc"
