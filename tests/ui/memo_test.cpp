// SPDX-License-Identifier: MIT
// A pane on screen: every byte survives a trip through the widget, shows as its Windows-1251
// character, and the pane rules hold on the widget as they do in memory.

#include "ui/memo.h"

#include <iconv.h>

#include <QFontDatabase>
#include <QRawFont>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <stdexcept>
#include <string>

using namespace std::string_literals;

namespace {

// The character that the system's iconv gives a Windows-1251 byte, or none where it has no mapping.
QString iconvChar(unsigned char byte) {
  iconv_t cd = iconv_open("UTF-16LE", "CP1251");
  if (cd == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error("no CP1251 in iconv");
  char in[1] = {static_cast<char>(byte)};
  char16_t out[2] = {};
  char* inp = in;
  char* outp = reinterpret_cast<char*>(out);
  std::size_t inleft = 1, outleft = sizeof out;
  const std::size_t done = iconv(cd, &inp, &inleft, &outp, &outleft);
  iconv_close(cd);
  if (done == static_cast<std::size_t>(-1)) return {};
  return QString::fromUtf16(out, 1);
}

}  // namespace

class MemoTest : public QObject {
  Q_OBJECT

 private slots:
  void everyByteSurvivesTheWidget();
  void everyByteShowsItsCharacter();
  void lineEndsAreParagraphs();
  void appendLine_data();
  void appendLine();
  void loneLineEndMarksAreDrawn();
  void equalTextLeavesTheWidgetAlone();
  void refusalKeepsTheContent();
  void undoHistoryIsBounded();
  void longLinesWrapAnywhere();
};

void MemoTest::everyByteSurvivesTheWidget() {
  TMemo memo;
  std::string all;
  for (int b = 1; b < 256; ++b) {
    const std::string one(1, static_cast<char>(b));
    all += one;
    memo.PaneReplaceText(one);
    const std::string expected = normalizeLineEnds(one);
    QVERIFY2(memo.PaneReadText() == expected, qPrintable(QString("byte 0x%1").arg(b, 2, 16, QChar('0'))));
  }
  memo.PaneReplaceText(all);
  QCOMPARE(memo.PaneReadText(), normalizeLineEnds(all));
  memo.PaneReplaceText(all + all);
  QCOMPARE(memo.PaneReadText(), normalizeLineEnds(all + all));
}

void MemoTest::everyByteShowsItsCharacter() {
  TMemo memo;
  for (int b = 0x20; b < 256; ++b) {
    memo.PaneReplaceText(std::string(1, static_cast<char>(b)));
    const QString expected = b == 0x98 ? QString(QChar(0x98)) : iconvChar(static_cast<unsigned char>(b));
    QVERIFY2(memo.document()->toRawText() == expected, qPrintable(QString("byte 0x%1").arg(b, 2, 16, QChar('0'))));
  }
}

void MemoTest::lineEndsAreParagraphs() {
  TMemo memo;
  memo.PaneReplaceText("ab\r\ncd\r\n");
  QCOMPARE(memo.document()->blockCount(), 3);
  QCOMPARE(memo.document()->firstBlock().text(), QStringLiteral("ab"));
  QCOMPARE(memo.PaneReadText(), "ab\r\ncd\r\n"s);
  memo.PaneReplaceText("\r\n\r\n");
  QCOMPARE(memo.document()->blockCount(), 3);
  QCOMPARE(memo.PaneReadText(), "\r\n\r\n"s);
}

void MemoTest::appendLine_data() {
  QTest::addColumn<QByteArray>("before");
  QTest::addColumn<QList<QByteArray>>("lines");
  QTest::addColumn<QByteArray>("after");
  using L = QList<QByteArray>;
  QTest::newRow("one line into an empty pane") << QByteArray() << L{"abc"} << QByteArray("abc\r\n");
  QTest::newRow("two lines") << QByteArray() << L{"abc", "def"} << QByteArray("abc\r\ndef\r\n");
  QTest::newRow("after text without a line end") << QByteArray("abc") << L{"x", "y"} << QByteArray("abc\r\nx\r\ny");
  QTest::newRow("empty line into an empty pane") << QByteArray() << L{""} << QByteArray("\r\n");
  QTest::newRow("after an empty last line") << QByteArray("a\r\n\r\n") << L{"b"} << QByteArray("a\r\n\r\nb\r\n");
  QTest::newRow("NUL cuts the piece") << QByteArray() << L{QByteArray("ab\0cd", 5), "ef"} << QByteArray("ab\r\nef");
  QTest::newRow("no-break space and Cyrillic") << QByteArray() << L{"\xA0\xC0\xFF"} << QByteArray("\xA0\xC0\xFF\r\n");
  QTest::newRow("a lone CR and LF stay inside their line")
      << QByteArray() << L{"a\rb\nc", "d\r"} << QByteArray("a\rb\nc\r\nd\r\r\n");
}

void MemoTest::appendLine() {
  QFETCH(QByteArray, before);
  QFETCH(QList<QByteArray>, lines);
  QFETCH(QByteArray, after);
  TMemo memo;
  memo.PaneReplaceText(before.toStdString());
  for (const QByteArray& line : lines)
    memo.PaneAppendLine(std::string_view(line.data(), static_cast<std::size_t>(line.size())));
  QCOMPARE(QByteArray::fromStdString(memo.PaneReadText()), after);
  // One line on screen for each line end the pane holds.
  QCOMPARE(memo.document()->blockCount(), after.count("\r\n") + 1);
  memo.PaneClear();
  QVERIFY(memo.document()->isEmpty());
}

void MemoTest::loneLineEndMarksAreDrawn() {
  TMemo memo;
  memo.PaneAppendLine("a\rb\nc");
  QCOMPARE(memo.document()->firstBlock().text(),
           QStringLiteral("a") + QChar(kLoneCrMark) + u'b' + QChar(kLoneLfMark) + u'c');
  QVERIFY(kLoneCrMark != kLoneLfMark);
  // Neither mark may be a byte's own character, or that byte would read back as a line end.
  for (int b = 0; b < 256; ++b) {
    const QString own = iconvChar(static_cast<unsigned char>(b));
    QVERIFY2(own != QChar(kLoneCrMark) && own != QChar(kLoneLfMark), qPrintable(QString::number(b, 16)));
  }
  // Each face of the fonts the package depends on draws both itself, without a fallback font (an empty box in
  // the face that lacks one). The window's panes use DejaVu Sans, narrowed.
  int faces = 0;
  for (const QString& family : QFontDatabase::families()) {
    if (!family.startsWith(QStringLiteral("DejaVu"))) continue;
    for (const QString& style : QFontDatabase::styles(family)) {
      const QRawFont face = QRawFont::fromFont(QFontDatabase::font(family, style, 11));
      ++faces;
      for (const char16_t mark : {kLoneCrMark, kLoneLfMark}) {
        QVERIFY2(face.supportsCharacter(QChar(mark)), qPrintable(family + u' ' + style));
      }
    }
  }
  QVERIFY2(faces > 0, "no DejaVu font installed");
}

void MemoTest::equalTextLeavesTheWidgetAlone() {
  TMemo memo;
  memo.PaneReplaceText("abc\r\ndef");
  QTextCursor cursor = memo.textCursor();
  cursor.setPosition(2);
  memo.setTextCursor(cursor);
  QSignalSpy changes(memo.document(), &QTextDocument::contentsChange);
  memo.PaneReplaceText("abc\ndef");
  QVERIFY(changes.isEmpty());
  QCOMPARE(memo.textCursor().position(), 2);
}

void MemoTest::refusalKeepsTheContent() {
  TMemo memo(nullptr, 6);
  memo.PaneReplaceText("abc\r\nd");
  QVERIFY_THROWS_EXCEPTION(EInvalidOperation, memo.PaneReplaceText("abcdefg"));
  QCOMPARE(memo.PaneReadText(), "abc\r\nd"s);
}

// The pane keeps ten replaced texts for undo, and older ones only while they are small; the last one is always kept.
void MemoTest::undoHistoryIsBounded() {
  TMemo memo;
  for (int i = 0; i < 15; ++i) memo.PaneReplaceText(std::to_string(i));
  int steps = 0;
  for (; memo.canUndoStep(); ++steps) memo.undoStep();
  QCOMPARE(steps, 10);
  QCOMPARE(memo.PaneReadText(), "4"s);

  std::string large;
  while (large.size() < (5u << 20)) large += std::string(70, 'a') + "\r\n";
  memo.PaneReplaceText("small");
  memo.PaneReplaceText(large);
  memo.PaneReplaceText("last");
  memo.undoStep();
  QVERIFY(memo.PaneReadText() == large);
  QVERIFY(!memo.canUndoStep());  // the texts before the large one were let go
  memo.redoStep();
  QCOMPARE(memo.PaneReadText(), "last"s);
}

// A line without blanks wraps at words in a time that grows with the square of its length (minutes for 1 MiB):
// a text with a long line wraps anywhere, through undo and redo too, and its bytes stay as they were.
void MemoTest::longLinesWrapAnywhere() {
  TMemo memo;
  memo.resize(225, 241);
  memo.show();
  const std::string solid(1u << 20, '\xC0');
  const std::string prose = "one line of words\r\nand another\r\n";
  const auto wrap = [&] { return memo.wordWrapMode(); };
  QCOMPARE(wrap(), QTextOption::WrapAtWordBoundaryOrAnywhere);
  memo.PaneReplaceText(solid);
  QCOMPARE(wrap(), QTextOption::WrapAnywhere);
  QVERIFY(memo.PaneReadText() == solid);
  memo.PaneReplaceText(prose);
  QCOMPARE(wrap(), QTextOption::WrapAtWordBoundaryOrAnywhere);
  memo.undoStep();
  QCOMPARE(wrap(), QTextOption::WrapAnywhere);
  QVERIFY(memo.PaneReadText() == solid);
  memo.redoStep();
  QCOMPARE(wrap(), QTextOption::WrapAtWordBoundaryOrAnywhere);
  QCOMPARE(memo.PaneReadText(), prose);
}

QTEST_MAIN(MemoTest)
#include "memo_test.moc"
