// SPDX-License-Identifier: MIT
#include "ui/memo.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextDocumentLayout>
#include <QScopeGuard>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QUrl>
#include <algorithm>
#include <memory>

#include "conv/utf8_bridge.h"
#include "ui/detect_commands.h"
#include "ui/message_box.h"

using conv::Norm_WideConvert;
using conv::Wide_NormConvert;

namespace {

constexpr char16_t kParagraphSeparator = u'\u2029';
constexpr char16_t kLineSeparator = u'\u2028';
constexpr char16_t kLoneCr = kLoneCrMark;
constexpr char16_t kLoneLf = kLoneLfMark;

// Whole texts the pane keeps for undo: at least the last one, and older ones while all of them together hold
// no more characters than this and are no more than kKeptSteps.
constexpr int kKeptCharacters = 4 * 1024 * 1024;
constexpr std::size_t kKeptSteps = 10;

std::u16string_view unitsOf(const QString& text) {
  return {reinterpret_cast<const char16_t*>(text.constData()), static_cast<std::size_t>(text.size())};
}

// Qt wraps a line with no blank in it in a time that grows with the square of its length: a solid line of
// 256 KiB takes seconds, one of 1 MiB minutes. Broken anywhere, lines wrap in linear time. A text holding a line
// longer than this is shown with every line broken anywhere; its bytes stay as they are.
constexpr std::size_t kLongestWordWrappedLine = 16 * 1024;

std::size_t longestLine(std::string_view content) {
  std::size_t longest = 0;
  for (std::size_t at = 0; at < content.size();) {
    const std::size_t end = std::min(content.find('\n', at), content.size());
    longest = std::max(longest, end - at);
    at = end + 1;
  }
  return longest;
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
      const bool afterCr = n > 0 && out[n - 1] == u'\r';
      if (unit == u'\n' && afterCr) {
        out[n - 1] = kParagraphSeparator;
        continue;
      }
      if (afterCr) out[n - 1] = kLoneCr;
      out[n++] = unit == u'\n' ? kLoneLf : unit;
    }
  }
  if (n > 0 && out[n - 1] == u'\r') out[n - 1] = kLoneCr;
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
      switch (piece[i]) {
        case kParagraphSeparator:
        case kLineSeparator:
          *put++ = '\r';
          *put++ = '\n';
          break;
        case kLoneCr:
          *put++ = '\r';
          break;
        case kLoneLf:
          *put++ = '\n';
          break;
        default:
          *put++ = bytes[i];
      }
    }
  }
  return out;
}

bool carriesLocalFiles(const QMimeData* mime) {
  // Links to the web still drop as their text.
  const QList<QUrl> urls = mime->urls();
  return std::any_of(urls.begin(), urls.end(), [](const QUrl& url) { return url.isLocalFile(); });
}

QString answerFileDrag(QDropEvent* event) {
  const QList<QUrl> urls = event->mimeData()->urls();
  QString path;
  if (urls.size() == 1 && urls.front().isLocalFile()) path = urls.front().toLocalFile();
  if (path.isEmpty() || QFileInfo(path).isDir()) {
    event->ignore();
    return {};
  }
  event->acceptProposedAction();
  return path;
}

TMemo::TMemo(QWidget* parent, std::size_t capacity) : QPlainTextEdit(parent), TTextPane(capacity) {
  setLineWrapMode(QPlainTextEdit::WidgetWidth);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setTabChangesFocus(true);
  setDocument(newDocument());
}

TMemo::~TMemo() {
  // The document on show goes with the widget; the kept ones are ours alone.
  for (const Kept& kept : undo_) delete kept.document;
  for (const Kept& kept : redo_) delete kept.document;
}

QTextDocument* TMemo::newDocument() {
  auto* doc = new QTextDocument(this);
  doc->setDocumentLayout(new QPlainTextDocumentLayout(doc));
  doc->setDefaultFont(font());
  adopt(doc);
  return doc;
}

void TMemo::adopt(QTextDocument* document) {
  document->setParent(this);
  // An edit of a text brought back by undo starts a new history: what was undone is gone.
  connect(document, &QTextDocument::undoCommandAdded, this, &TMemo::forgetRedo);
}

QTextDocument* TMemo::prepareDocument(std::string_view content, const QFont& font, QThread* owner) {
  auto doc = std::make_unique<QTextDocument>();
  doc->setDocumentLayout(new QPlainTextDocumentLayout(doc.get()));
  doc->setDefaultFont(font);
  doc->setPlainText(memoTextFromBytes(content));
  doc->moveToThread(owner);
  return doc.release();
}

void TMemo::replaceContentPrepared(std::string_view content, QTextDocument* prepared) {
  prepared_.reset(prepared);
  // Left over when the pane already holds the content or refuses it; never kept for another text.
  const auto forget = qScopeGuard([this] { prepared_.reset(); });
  replaceContentAsIs(content);
}

void TMemo::showDocument(QTextDocument* document, bool anywhere) {
  // A change of the wrapping lays out the text on show again: to anywhere before a text with a long line comes,
  // back to words only once it has gone.
  if (anywhere) setWordWrapMode(QTextOption::WrapAnywhere);
  setDocument(document);
  if (!anywhere) setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
}

TMemo::Kept TMemo::keepPresent() const {
  const QTextCursor cursor = textCursor();
  return {document(), cursor.anchor(), cursor.position()};
}

void TMemo::bringBack(const Kept& kept) {
  kept.document->setDefaultFont(font());
  int longest = 0;
  for (QTextBlock block = kept.document->begin(); block.isValid(); block = block.next()) {
    longest = std::max(longest, block.length());
  }
  showDocument(kept.document, static_cast<std::size_t>(longest) > kLongestWordWrappedLine);
  QTextCursor cursor(kept.document);
  cursor.setPosition(kept.anchor);
  cursor.setPosition(kept.position, QTextCursor::KeepAnchor);
  setTextCursor(cursor);
}

void TMemo::forgetRedo() {
  // A large text takes a while to free; that waits until the event loop runs, after the pane shows its new text.
  for (const Kept& kept : redo_) kept.document->deleteLater();
  redo_.clear();
}

void TMemo::dropOldest() {
  int characters = 0;
  for (const Kept& kept : undo_) characters += kept.document->characterCount();
  while (undo_.size() > 1 && (undo_.size() > kKeptSteps || characters > kKeptCharacters)) {
    characters -= undo_.front().document->characterCount();
    undo_.front().document->deleteLater();
    undo_.erase(undo_.begin());
  }
}

void TMemo::undoStep() {
  if (document()->isUndoAvailable()) {
    undo();
  } else if (!undo_.empty()) {
    stepOver(undo_, redo_);
  }
}

void TMemo::redoStep() {
  if (document()->isRedoAvailable()) {
    redo();
  } else if (!redo_.empty()) {
    stepOver(redo_, undo_);
  }
}

void TMemo::stepOver(std::vector<Kept>& from, std::vector<Kept>& to) {
  to.push_back(keepPresent());
  const Kept kept = from.back();
  from.pop_back();
  bringBack(kept);
}

bool TMemo::canUndoStep() const { return document()->isUndoAvailable() || !undo_.empty(); }

bool TMemo::canRedoStep() const { return document()->isRedoAvailable() || !redo_.empty(); }

std::string TMemo::readContent() const {
  // toPlainText() would turn the no-break space into a blank; the raw text keeps every character.
  return memoBytesFromText(document()->toRawText());
}

void TMemo::storeContent(std::string_view content) {
  if (content.empty() && document()->isEmpty()) return;
  // The text on show is kept whole for undo, and the new one goes into a document of its own: emptying the
  // present document would cost as much as filling it, and filling it with undo on would keep every text
  // the pane ever held.
  forgetRedo();
  undo_.push_back(keepPresent());
  const bool anywhere = longestLine(content) > kLongestWordWrappedLine;
  if (prepared_) {
    QTextDocument* doc = prepared_.release();
    adopt(doc);
    showDocument(doc, anywhere);
  } else {
    setDocument(newDocument());
    setWordWrapMode(anywhere ? QTextOption::WrapAnywhere : QTextOption::WrapAtWordBoundaryOrAnywhere);
    setPlainText(memoTextFromBytes(content));
  }
  dropOldest();
}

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

std::optional<std::string> TMemo::firstForeignCharacter() const {
  const QString text = document()->toRawText();
  const std::u16string_view units = unitsOf(text);
  for (std::size_t at = 0; at < units.size(); at += kPiece) {
    const std::u16string_view piece = units.substr(at, kPiece);
    const std::u16string back = Norm_WideConvert(Wide_NormConvert(piece));
    for (std::size_t i = 0; i < piece.size(); ++i) {
      const char16_t unit = piece[i];
      if (unit == back[i] || unit == kParagraphSeparator || unit == kLineSeparator || unit == kLoneCr ||
          unit == kLoneLf) {
        continue;
      }
      const auto index = static_cast<qsizetype>(at + i);
      const bool pair = QChar::isHighSurrogate(unit) && index + 1 < text.size() && text[index + 1].isLowSurrogate();
      return text.mid(index, pair ? 2 : 1).toStdString();
    }
  }
  return std::nullopt;
}

QMimeData* TMemo::createMimeDataFromSelection() const {
  // The selection's own characters: Qt's plain-text export would make blanks of no-break spaces.
  QString text = textCursor().selectedText();
  text.replace(QChar(kParagraphSeparator), QChar(u'\n'));
  text.replace(QChar(kLineSeparator), QChar(u'\n'));
  auto* mime = new QMimeData;
  mime->setText(text);
  return mime;
}

void TMemo::keyPressEvent(QKeyEvent* event) {
  if (event->matches(QKeySequence::Undo)) {
    undoStep();
  } else if (event->matches(QKeySequence::Redo)) {
    redoStep();
  } else {
    QPlainTextEdit::keyPressEvent(event);
    return;
  }
  event->accept();
}

QMenu* TMemo::createPaneMenu(const QPoint& position) {
  QMenu* menu = createStandardContextMenu(position);
  const auto rewire = [this](QAction* action, void (TMemo::*step)(), bool enabled) {
    disconnect(action, &QAction::triggered, nullptr, nullptr);
    connect(action, &QAction::triggered, this, step);
    action->setEnabled(enabled);
  };
  for (QAction* action : menu->actions()) {
    if (action->objectName() == QLatin1String("edit-undo")) rewire(action, &TMemo::undoStep, canUndoStep());
    if (action->objectName() == QLatin1String("edit-redo")) rewire(action, &TMemo::redoStep, canRedoStep());
  }
  menu->addSeparator();
  menu->addAction(QStringLiteral("Определить кодировку"), this, &TMemo::detectEncoding)
      ->setObjectName(QStringLiteral("detect-encoding"));
  menu->addAction(QStringLiteral("Исправить текст"), this, &TMemo::repairText)
      ->setObjectName(QStringLiteral("repair-text"));
  return menu;
}

void TMemo::detectEncoding() {
  const std::string message = commands::describeEncoding(PaneReadText());
  ShowInfoMessage(QString::fromStdString(message), window());
}

void TMemo::repairText() {
  const commands::TextRepair r = commands::repairPaneText(PaneReadText());
  if (r.bytes) PaneReplaceText(*r.bytes);
  ShowInfoMessage(QString::fromStdString(r.message), window());
}

void TMemo::contextMenuEvent(QContextMenuEvent* event) {
  const std::unique_ptr<QMenu> menu(createPaneMenu(event->pos()));
  menu->exec(event->globalPos());
}

void TMemo::dragEnterEvent(QDragEnterEvent* event) {
  if (takesFiles(event->mimeData())) {
    answerFileDrag(event);
  } else {
    QPlainTextEdit::dragEnterEvent(event);
  }
}

void TMemo::dragMoveEvent(QDragMoveEvent* event) {
  if (takesFiles(event->mimeData())) {
    answerFileDrag(event);
  } else {
    QPlainTextEdit::dragMoveEvent(event);
  }
}

void TMemo::dropEvent(QDropEvent* event) {
  if (!takesFiles(event->mimeData())) return QPlainTextEdit::dropEvent(event);
  const QString path = answerFileDrag(event);
  if (!path.isEmpty()) on_file_drop_(path);
}

bool TMemo::takesFiles(const QMimeData* mime) const { return on_file_drop_ && carriesLocalFiles(mime); }
