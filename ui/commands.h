// SPDX-License-Identifier: MIT
#pragma once
// The text panes and the four in-window conversions, free of any widget so that they run without a window.
//
// A pane holds one byte string of normal text with CR LF line ends and never a NUL byte. The rules for
// replacing and appending live in TTextPane; a subclass only stores the bytes (in memory, or in a widget).

#include <cstddef>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

// The most bytes a pane takes in one whole-text replacement: room for the UTF-8 form of any 16 MiB of
// normal text (at most three bytes a byte). The text widget builds 16 MiB in well under a second and
// 48 MiB in a few; far beyond that it stops being usable.
inline constexpr std::size_t kPaneCapacity = 48 * 1024 * 1024;

// Raised by a pane that refuses a text for its size; escapes the command and reaches the error report box.
class EInvalidOperation : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

inline constexpr std::string_view kMemoCapacityMessage = "Text exceeds memo capacity";

// CR LF stays, a lone CR and a lone LF each become CR LF; every other byte is copied.
//   normalizeLineEnds("a\rb\nc\r\n") == "a\r\nb\r\nc\r\n"
std::string normalizeLineEnds(std::string_view text);

class TTextPane {
 public:
  explicit TTextPane(std::size_t capacity = kPaneCapacity) : capacity_(capacity) {}
  virtual ~TTextPane() = default;
  TTextPane(const TTextPane&) = delete;
  TTextPane& operator=(const TTextPane&) = delete;

  // The whole content exactly as held: no line end added or taken away.
  std::string PaneReadText() const { return readContent(); }

  // Normalises the line ends of `text`; leaves the pane untouched when that equals the content, else
  // stores it up to its first NUL. Throws EInvalidOperation when the result is longer than the capacity;
  // the pane then keeps its content.
  void PaneReplaceText(std::string_view text);

  // Replaces the content with `content`, which is already a pane's content (taken from another pane): it is
  // neither normalised nor cut, so a lone CR or LF that an append brought in stays. Leaves the pane untouched
  // when equal; throws EInvalidOperation as PaneReplaceText does.
  void replaceContentAsIs(std::string_view content);

  // Appends `line` (not normalised) after the last line: line + CR LF when the content is empty or ends
  // in CR LF, else CR LF + line. The piece is cut at its first NUL. Never fails: a piece that would take
  // the content beyond the capacity is dropped, and so is every later one until the pane is cleared or
  // replaced, so that the pane holds the first lines without a gap.
  void PaneAppendLine(std::string_view line);

  void PaneClear() {
    full_ = false;
    storeContent({});
  }

  // True once an append was dropped for the capacity, until the pane is cleared or replaced.
  bool paneFull() const { return full_; }

  // The first character the pane holds that has no Windows-1251 byte (as UTF-8), or nothing. Only a pane that
  // holds characters rather than bytes (one on screen, filled by pasting) can hold such a character; reading
  // the pane gives a look-alike byte or "?" in its place.
  virtual std::optional<std::string> firstForeignCharacter() const { return std::nullopt; }

  std::size_t paneCapacity() const { return capacity_; }
  void setPaneCapacity(std::size_t capacity) { capacity_ = capacity; }

 protected:
  virtual std::string readContent() const = 0;
  // Replaces the whole content; `content` is normalised and holds no NUL.
  virtual void storeContent(std::string_view content) = 0;
  virtual void appendContent(std::string_view piece) = 0;
  // True when the content is empty or ends in CR LF, so that the next line starts by itself.
  virtual bool contentEndsLine() const = 0;
  // The content's length in bytes where it is known without reading the content; lets a replacement
  // of a different length skip the comparison.
  virtual std::optional<std::size_t> contentSize() const;

 private:
  bool equalsContent(std::string_view text) const;
  void store(std::string_view content);  // refuses a content beyond the capacity

  std::size_t capacity_;
  bool full_ = false;  // an append was dropped for the capacity
  std::string piece_;  // reused by every append
};

// A pane in memory; the commands' tests run on it.
class TStringPane final : public TTextPane {
 public:
  using TTextPane::TTextPane;
  explicit TStringPane(std::string content, std::size_t capacity = kPaneCapacity)
      : TTextPane(capacity), content_(std::move(content)) {}

  // How many times the content was replaced or appended to: a pane left untouched keeps its count.
  int writes() const { return writes_; }

  // The content without a copy.
  const std::string& content() const { return content_; }

 protected:
  std::string readContent() const override { return content_; }
  void storeContent(std::string_view content) override;
  void appendContent(std::string_view piece) override;
  bool contentEndsLine() const override;
  std::optional<std::size_t> contentSize() const override { return content_.size(); }

 private:
  std::string content_;
  int writes_ = 0;
};

// Tells the user something in the information message box; the text is UTF-8.
using TInfoSink = std::function<void(std::string_view text)>;

// The four in-window commands. Window 1 holds normal text, Window 2 its encoded form. Each reads its
// source pane, converts the whole text in one call and replaces the other pane with the result.
namespace commands {

// "UTF8   --> Норм.текст": Window 2 to Window 1. A Window 2 that is not well-formed UTF-8 leaves
// Window 1 as it is and tells the user where the first fault is and what Window 2 should hold.
void BitBtn1Click(TTextPane& window1, TTextPane& window2, const TInfoSink& info);
// "Норм.текст --> UTF8": Window 1 to Window 2.
void BitBtn2Click(TTextPane& window1, TTextPane& window2, const TInfoSink& info);
// "KOI8-R --> Норм.текст": Window 2 to Window 1.
void BitBtn3Click(TTextPane& window1, TTextPane& window2, const TInfoSink& info);
// "   Норм.текст --> KOI8-R ": Window 1 to Window 2.
void BitBtn4Click(TTextPane& window1, TTextPane& window2, const TInfoSink& info);

// The message for a Window 2 whose bytes `window2` were refused at byte `offset` (counted from 0): where, as the
// line and the place in it counted from 1, and what Window 2 should hold (UTF-8 bytes shown as Windows-1251
// characters), or, when it holds `foreign`, a character that Windows-1251 lacks, that it holds ordinary text.
//   notUtf8Message("ab\r\n\xD0", 4)  starts  "Окно 2 не содержит правильного текста UTF-8: первый неверный знак —
//   в строке 2, 1-й по счёту."
std::string notUtf8Message(std::string_view window2, std::size_t offset,
                           const std::optional<std::string>& foreign = std::nullopt);

}  // namespace commands
