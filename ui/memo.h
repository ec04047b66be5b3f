// SPDX-License-Identifier: MIT
#pragma once
// A text pane on screen: a QPlainTextEdit that holds a TTextPane's bytes.
//
// Each byte is shown as its Windows-1251 character, one character per byte, and each CR LF as a
// paragraph break. Typed or pasted line breaks (CR, LF or CR LF) arrive as paragraph breaks too, so
// the bytes read back have CR LF there. A lone CR or LF that an appended line brings in ends no line:
// it shows as the arrow ← (CR) or ↓ (LF) and reads back as its byte (so does an arrow typed or pasted).
//
// What leaves the pane by the clipboard or a drag is exactly its characters (a no-break space stays one),
// with LF between lines. Each whole-text replacement is one step of undo: Ctrl+Z first takes back what was
// typed since, then brings back the text the pane held before. A file dropped on the pane goes to the
// handler set with setOnFileDrop. A text with a line of more than 16 KiB wraps anywhere rather than at words,
// which Qt does in a time that grows with the square of a line's length.

#include <QPlainTextEdit>
#include <functional>
#include <memory>
#include <vector>

#include "ui/commands.h"

class QDropEvent;
class QTextDocument;
class QThread;

class TMemo : public QPlainTextEdit, public TTextPane {
  Q_OBJECT

 public:
  explicit TMemo(QWidget* parent = nullptr, std::size_t capacity = kPaneCapacity);
  ~TMemo() override;

  // Ctrl+Z and Ctrl+Shift+Z (or Ctrl+Y), also the context menu's Undo and Redo: the edits made in the
  // present text first, then whole replacements.
  void undoStep();
  void redoStep();
  bool canUndoStep() const;
  bool canRedoStep() const;

  // The context menu, with Undo and Redo taking whole replacements into account, and two entries of the pane's
  // own: "Определить кодировку" (detectEncoding) and "Исправить текст" (repairText).
  QMenu* createPaneMenu(const QPoint& position);

  // Says in a message box what the pane's bytes look like.
  void detectEncoding();
  // Repairs the pane's text as one step of undo, and says in a message box what was undone.
  void repairText();

  // Called with the local path of a single file dropped on the pane; without a handler the pane takes no files.
  void setOnFileDrop(std::function<void(const QString& path)> handler) { on_file_drop_ = std::move(handler); }

  std::optional<std::string> firstForeignCharacter() const override;

  // The widget's document for `content`, built on any thread (with `font`, the pane's font) and moved to
  // `owner`, the pane's thread, so that the pane's thread need not build it.
  static QTextDocument* prepareDocument(std::string_view content, const QFont& font, QThread* owner);
  // replaceContentAsIs with the document that prepareDocument built for `content`, which the pane takes over.
  void replaceContentPrepared(std::string_view content, QTextDocument* prepared);

 protected:
  std::string readContent() const override;
  void storeContent(std::string_view content) override;
  void appendContent(std::string_view piece) override;
  bool contentEndsLine() const override;
  std::optional<std::size_t> contentSize() const override;

  QMimeData* createMimeDataFromSelection() const override;
  void keyPressEvent(QKeyEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  // A text the pane held before a replacement, kept whole with its own undo history and caret.
  struct Kept {
    QTextDocument* document;
    int anchor;
    int position;
  };

  QTextDocument* newDocument();
  void adopt(QTextDocument* document);
  // Shows `document`, wrapping anywhere when it has a line too long to wrap at words in good time.
  void showDocument(QTextDocument* document, bool anywhere);
  Kept keepPresent() const;
  void bringBack(const Kept& kept);
  // Puts the text on show at the end of `to` and shows the last of `from`.
  void stepOver(std::vector<Kept>& from, std::vector<Kept>& to);
  void forgetRedo();
  void dropOldest();
  bool takesFiles(const QMimeData* mime) const;

  std::vector<Kept> undo_;  // oldest first
  std::vector<Kept> redo_;  // the latest undone last
  std::function<void(const QString&)> on_file_drop_;
  std::unique_ptr<QTextDocument> prepared_;
};

// The marks a lone CR and a lone LF show as: CR as the carriage going back to the left, LF as the paper going one
// line down. Neither is a Windows-1251 character, so neither can be a byte's own, and every DejaVu face the package
// depends on draws both (the control pictures U+240D and U+240A are in none of them).
inline constexpr char16_t kLoneCrMark = u'\u2190';
inline constexpr char16_t kLoneLfMark = u'\u2193';

// The widget's characters for normal text with CR LF line ends, and back. Exposed for the benchmarks.
QString memoTextFromBytes(std::string_view content);
std::string memoBytesFromText(const QString& text);

// Whether a drag carries files of this machine (and not only links to the web, which drop as their text).
bool carriesLocalFiles(const QMimeData* mime);

// Answers a drag or drop that carries files: takes it when it carries exactly one file that is not a folder,
// whose path it gives; refuses anything else and gives an empty string.
QString answerFileDrag(QDropEvent* event);
