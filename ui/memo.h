#pragma once
// A text pane on screen: a QPlainTextEdit that holds a TTextPane's bytes.
//
// Each byte is shown as its Windows-1251 character, one character per byte, and each CR LF as a
// paragraph break. Typed or pasted line breaks (CR, LF or CR LF) arrive as paragraph breaks too, so
// the bytes read back have CR LF there.

#include <QPlainTextEdit>

#include "ui/commands.h"

class TMemo : public QPlainTextEdit, public TTextPane {
 public:
  explicit TMemo(QWidget* parent = nullptr, std::size_t capacity = kPaneCapacity);

 protected:
  std::string readContent() const override;
  void storeContent(std::string_view content) override;
  void appendContent(std::string_view piece) override;
  bool contentEndsLine() const override;
  std::optional<std::size_t> contentSize() const override;
};

// The widget's characters for normal text with CR LF line ends, and back. Exposed for the benchmarks.
QString memoTextFromBytes(std::string_view content);
std::string memoBytesFromText(const QString& text);
