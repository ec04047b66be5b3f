#include "ui/memo.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include "conv/utf8_bridge.h"

namespace {

constexpr char16_t kParagraphSeparator = u'\u2029';
constexpr char16_t kLineSeparator = u'\u2028';

std::u16string_view Units(const QString& text) {
  return {reinterpret_cast<const char16_t*>(text.constData()), static_cast<std::size_t>(text.size())};
}

}  // namespace

QString MemoTextFromBytes(std::string_view content) {
  const std::u16string wide = Norm_WideConvert(content);
  QString text(static_cast<qsizetype>(wide.size()), Qt::Uninitialized);
  auto* out = reinterpret_cast<char16_t*>(text.data());
  qsizetype n = 0;
  for (std::size_t i = 0; i < wide.size(); ++i) {
    // Content is normalised: every CR starts a CR LF, which becomes one paragraph break.
    if (wide[i] == u'\r' && i + 1 < wide.size() && wide[i + 1] == u'\n') {
      out[n++] = kParagraphSeparator;
      ++i;
    } else {
      out[n++] = wide[i];
    }
  }
  text.truncate(n);
  return text;
}

std::string MemoBytesFromText(const QString& text) {
  const std::u16string_view units = Units(text);
  // One byte per code unit, so a separator's index is the same in both strings.
  std::string bytes = Wide_NormConvert(units);
  if (bytes.size() != units.size()) {
    // Not one byte per unit after all: convert unit by unit so the indices agree again.
    bytes.clear();
    for (const char16_t unit : units) bytes += Wide_NormConvert(std::u16string_view(&unit, 1)).substr(0, 1);
  }
  std::string out;
  out.reserve(bytes.size() + static_cast<std::size_t>(text.count(QChar(kParagraphSeparator))));
  for (std::size_t i = 0; i < units.size(); ++i) {
    if (units[i] == kParagraphSeparator || units[i] == kLineSeparator) {
      out += "\r\n";
    } else {
      out += bytes[i];
    }
  }
  return out;
}

TMemo::TMemo(QWidget* parent, std::size_t capacity) : QPlainTextEdit(parent), TTextPane(capacity) {
  setLineWrapMode(QPlainTextEdit::WidgetWidth);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setTabChangesFocus(true);
}

std::string TMemo::ReadContent() const {
  // toPlainText() would turn the no-break space into a blank; the raw text keeps every character.
  return MemoBytesFromText(document()->toRawText());
}

void TMemo::StoreContent(std::string_view content) { setPlainText(MemoTextFromBytes(content)); }

void TMemo::AppendContent(std::string_view piece) {
  QTextCursor cursor(document());
  cursor.movePosition(QTextCursor::End);
  cursor.insertText(MemoTextFromBytes(piece));
}

bool TMemo::ContentEndsLine() const {
  const QTextDocument* doc = document();
  return doc->isEmpty() || (doc->blockCount() > 1 && doc->lastBlock().length() == 1);
}
