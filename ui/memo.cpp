#include "ui/memo.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include "conv/utf8_bridge.h"

using conv::Norm_WideConvert;
using conv::Wide_NormConvert;

namespace {

constexpr char16_t kParagraphSeparator = u'\u2029';
constexpr char16_t kLineSeparator = u'\u2028';

std::u16string_view unitsOf(const QString& text) {
  return {reinterpret_cast<const char16_t*>(text.constData()), static_cast<std::size_t>(text.size())};
}

// Both directions convert in pieces of this many bytes, so that no second buffer of the whole text's
// size is ever allocated (and paged in) on the way.
constexpr std::size_t kPiece = 16 * 1024;

}  // namespace

QString memoTextFromBytes(std::string_view content) {
  QString text(static_cast<qsizetype>(content.size()), Qt::Uninitialized);
  auto* const out = reinterpret_cast<char16_t*>(text.data());
  qsizetype n = 0;
  for (std::size_t at = 0; at < content.size(); at += kPiece) {
    for (const char16_t unit : Norm_WideConvert(content.substr(at, kPiece))) {
      // Each CR LF becomes one paragraph break, also when the two fall into different pieces.
      if (unit == u'\n' && n > 0 && out[n - 1] == u'\r') {
        out[n - 1] = kParagraphSeparator;
      } else {
        out[n++] = unit;
      }
    }
  }
  text.truncate(n);
  return text;
}

std::string memoBytesFromText(const QString& text) {
  const std::u16string_view units = unitsOf(text);
  std::size_t breaks = 0;
  for (const char16_t unit : units) breaks += (unit == kParagraphSeparator) | (unit == kLineSeparator);
  std::string out(units.size() + breaks, '\0');
  char* put = out.data();
  for (std::size_t at = 0; at < units.size(); at += kPiece) {
    const std::u16string_view piece = units.substr(at, kPiece);
    const std::string bytes = Wide_NormConvert(piece);  // one byte per code unit
    for (std::size_t i = 0; i < piece.size(); ++i) {
      if (piece[i] == kParagraphSeparator || piece[i] == kLineSeparator) {
        *put++ = '\r';
        *put++ = '\n';
      } else {
        *put++ = bytes[i];
      }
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

std::string TMemo::readContent() const {
  // toPlainText() would turn the no-break space into a blank; the raw text keeps every character.
  return memoBytesFromText(document()->toRawText());
}

void TMemo::storeContent(std::string_view content) { setPlainText(memoTextFromBytes(content)); }

void TMemo::appendContent(std::string_view piece) {
  QTextCursor cursor(document());
  cursor.movePosition(QTextCursor::End);
  cursor.insertText(memoTextFromBytes(piece));
}

std::optional<std::size_t> TMemo::contentSize() const {
  // One byte per character, and two for each paragraph break between blocks. A line separator inside a
  // block (Shift+Enter) also reads as two bytes but counts as one here; such a pane then merely gets
  // rewritten with equal text instead of being left alone.
  const QTextDocument* doc = document();
  return static_cast<std::size_t>(doc->characterCount() - 1 + doc->blockCount() - 1);
}

bool TMemo::contentEndsLine() const {
  const QTextDocument* doc = document();
  return doc->isEmpty() || (doc->blockCount() > 1 && doc->lastBlock().length() == 1);
}
