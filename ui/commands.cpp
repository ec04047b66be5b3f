// SPDX-License-Identifier: MIT
#include "ui/commands.h"

#include <algorithm>

#include "conv/recode.h"
#include "conv/utf8_bridge.h"

std::string normalizeLineEnds(std::string_view text) {
  std::string out;
  // One spare byte per 64 of input is room for one lone line end in every 64 bytes to grow into
  // two bytes without a reallocation.
  out.reserve(text.size() + text.size() / 64);
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r') {
      out += "\r\n";
      // Skipping the LF after a CR writes CR LF once; otherwise "\r\n" would become "\r\n\r\n".
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else if (c == '\n') {
      out += "\r\n";
    } else {
      out += c;
    }
  }
  return out;
}

namespace {

// Without a NUL, find gives npos and substr keeps the whole text.
std::string_view cutAtNul(std::string_view text) { return text.substr(0, text.find('\0')); }

// True when every CR starts a CR LF and every LF ends one: the text needs no normalising.
bool hasOnlyCrLf(std::string_view text) {
  std::size_t pairs = 0;
  // Each LF must follow a CR; then the CRs must all be those pairs: "a\r\nb" has 1 pair and 1 CR
  // and passes, "a\rb" has 0 pairs and 1 CR and fails.
  for (std::size_t at = text.find('\n'); at != std::string_view::npos; at = text.find('\n', at + 1)) {
    if (at == 0 || text[at - 1] != '\r') return false;
    ++pairs;
  }
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\r')) == pairs;
}

}  // namespace

// An unknown size makes equalsContent always read and compare the whole content.
std::optional<std::size_t> TTextPane::contentSize() const { return std::nullopt; }

void TTextPane::PaneReplaceText(std::string_view text) {
  // Converted text mostly has its line ends in order already; then it is used as it is, uncopied.
  std::string normalised;
  std::string_view normal = text;
  // `normalised` owns the bytes `normal` views when normalising was needed, so it must stay alive
  // until the store below.
  if (!hasOnlyCrLf(text)) normal = normalised = normalizeLineEnds(text);
  if (!equalsContent(normal)) store(cutAtNul(normal));
}

void TTextPane::replaceContentAsIs(std::string_view content) {
  if (!equalsContent(content)) store(content);
}

bool TTextPane::equalsContent(std::string_view text) const {
  const std::optional<std::size_t> size = contentSize();
  // A known size that differs from the text's length decides the answer before readContent is
  // called.
  return (!size || *size == text.size()) && text == readContent();
}

void TTextPane::store(std::string_view content) {
  // The throw comes before `full_` or the content is touched, so a refused replacement leaves the
  // pane exactly as it was.
  if (content.size() > capacity_) throw EInvalidOperation(std::string(kMemoCapacityMessage));
  full_ = false;
  storeContent(content);
}

void TTextPane::PaneAppendLine(std::string_view line) {
  // Once one append was dropped, every later one is dropped too, so the kept lines have no gap.
  if (full_) return;
  piece_.clear();
  // With content "a\r\n", line "b" gives "b\r\n"; with content "a", it gives "\r\nb".
  if (contentEndsLine()) {
    piece_.append(line).append("\r\n");
  } else {
    piece_.append("\r\n").append(line);
  }
  const std::string_view kept = cutAtNul(piece_);
  if (kept.empty()) return;
  const std::optional<std::size_t> known = contentSize();
  const std::size_t size = known ? *known : readContent().size();
  // Testing size > capacity_ first keeps capacity_ - size from wrapping when setPaneCapacity
  // lowered the capacity below the content's size.
  if (size > capacity_ || kept.size() > capacity_ - size) {
    full_ = true;
    return;
  }
  appendContent(kept);
}

void TStringPane::storeContent(std::string_view content) {
  content_ = content;
  ++writes_;
}

void TStringPane::appendContent(std::string_view piece) {
  content_ += piece;
  ++writes_;
}

bool TStringPane::contentEndsLine() const { return content_.empty() || content_.ends_with("\r\n"); }

namespace commands {

void BitBtn1Click(TTextPane& window1, TTextPane& window2, const TInfoSink& info) {
  conv::Utf8Decoded decoded = conv::Utf8_NormDecode(window2.PaneReadText());
  if (!decoded) {
    // Emptying Window 1 here would throw away the user's text without a word.
    if (info) info(notUtf8Message(window2.PaneReadText(), *decoded.fault, window2.firstForeignCharacter()));
    return;
  }
  window1.PaneReplaceText(decoded.text);
}

void BitBtn2Click(TTextPane& window1, TTextPane& window2, const TInfoSink&) {
  window2.PaneReplaceText(conv::Norm_Utf8Convert(window1.PaneReadText()));
}

void BitBtn3Click(TTextPane& window1, TTextPane& window2, const TInfoSink&) {
  window1.PaneReplaceText(conv::Koi_WinConvert(window2.PaneReadText()));
}

void BitBtn4Click(TTextPane& window1, TTextPane& window2, const TInfoSink&) {
  window2.PaneReplaceText(conv::Win_KoiConvert(window1.PaneReadText()));
}

std::string notUtf8Message(std::string_view window2, std::size_t offset, const std::optional<std::string>& foreign) {
  // Where a person finds it: the line, and the place in it, both counted from 1 (a character of the pane is a byte).
  const std::string_view before = window2.substr(0, std::min(offset, window2.size()));
  const std::size_t line = static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n')) + 1;
  const std::size_t start = before.rfind('\n');
  const std::size_t place = offset - (start == std::string_view::npos ? 0 : start + 1) + 1;
  std::string text = "Окно 2 не содержит правильного текста UTF-8: первый неверный знак — в строке " +
                     std::to_string(line) + ", " + std::to_string(place) + "-й по счёту. Окно 1 не изменено.\n";
  if (foreign) {
    text += "В окне 2 есть символы, которых нет в Windows-1251 (например, «" + *foreign +
            "»): это обычный текст, а не байты UTF-8.";
  } else {
    text +=
        "Окно 2 должно содержать байты UTF-8, показанные как символы Windows-1251: например, «РџСЂРёРІРµС‚» "
        "для «Привет».";
  }
  return text;
}

}  // namespace commands
