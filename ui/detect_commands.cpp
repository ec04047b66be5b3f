// SPDX-License-Identifier: MIT
#include "ui/detect_commands.h"

#include <cmath>
#include <vector>

#include "conv/registry.h"
#include "conv/unicode.h"
#include "detect/detect.h"
#include "detect/repair.h"
#include "detect/standard.h"

using filerun::FileRunMode;
using filerun::FileRunOutcome;

namespace commands {

namespace {

// The detector reads up to this much of a file run's input.
constexpr std::size_t kHead = 64 * 1024;

// Text of another script is named by its language's code, as the tool names it.
std::string languageWord(detect::Language language) {
  switch (language) {
    case detect::Language::russian:
      return "русский";
    case detect::Language::ukrainian:
      return "украинский";
    case detect::Language::belarusian:
      return "белорусский";
    default:
      return std::string(detect::language_name(language)) + ", не похоже на кириллицу";
  }
}

std::string reading(const detect::Candidate& c) {
  return std::string(detect::standard_detector().name(c)) + " (" + std::string(languageWord(c.language)) + ")";
}

// A chance in whole percent, rounded down so that only a certainty shows as 100 %.
std::string percent(double confidence) { return std::to_string(static_cast<int>(std::floor(confidence * 100))) + " %"; }

const conv::CodePage& normalText() { return *conv::find_encoding("windows-1251")->page; }

// The pane's bytes as the characters it shows, in UTF-8; and back, or nothing when a character is not there.
std::string textOf(std::string_view bytes) {
  std::string text;
  for (char ch : bytes) {
    const conv::Utf8Form& form = normalText().utf8[static_cast<unsigned char>(ch)];
    text.append(reinterpret_cast<const char*>(form.data()), form[3]);
  }
  return text;
}

std::optional<std::string> bytesOf(std::string_view text) {
  std::string bytes;
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  for (std::size_t i = 0; i < text.size();) {
    const conv::Sequence s = conv::decode_utf8(p + i, text.size() - i);
    if (s.kind != conv::Sequence::kGood) return std::nullopt;
    const unsigned char b = normalText().from_unicode(s.code);
    if (!normalText().is_exact(s.code, b)) return std::nullopt;
    bytes += static_cast<char>(b);
    i += s.length;
  }
  return bytes;
}

// The wrong readings undone, in the order they happened, in the window's language: "utf-8 прочитан как windows-1251".
std::string undoneWords(const std::vector<detect::Misreading>& undone) {
  std::string words;
  for (detect::Misreading m : undone) {
    const detect::MisreadingNames names = detect::names_of(m);
    if (!words.empty()) words += ", затем ";
    words.append(names.written).append(" прочитан как ").append(names.read_as);
  }
  return words;
}

}  // namespace

std::string describeEncoding(std::string_view bytes) {
  if (bytes.empty()) return "Текст пуст.";
  const detect::Detection d = detect::standard_detector().detect(bytes);
  if (!d.text || d.ranked.empty()) return "Похоже на двоичные данные, а не на текст.";
  const detect::Candidate& best = d.ranked.front();
  if (best.form == detect::Form::ascii) return "Текст состоит из одних символов ASCII: он одинаков во всех кодировках.";
  if (d.unknown) return "Кодировка не определена (unknown): не похоже на кириллицу.";
  std::string message = "Текст похож на " + reading(best) + ", уверенность " + percent(best.confidence) + ".";
  int others = 0;
  for (const detect::Candidate& c : d.ranked) {
    // Readings of the same text share the best one's confidence; those of other text come after it.
    if (c.confidence == best.confidence || c.confidence < 0.01 || others == 2) continue;
    message += "\nИли на " + reading(c) + ", " + percent(c.confidence) + ".";
    ++others;
  }
  return message;
}

TextRepair repairPaneText(std::string_view bytes) {
  const detect::Repair r = detect::repair(textOf(bytes));
  if (r.undone.empty()) return {std::nullopt, "Текст не нуждается в исправлении."};
  const std::string chain = undoneWords(r.undone);
  std::optional<std::string> repaired = bytesOf(r.text);
  if (!repaired)
    return {std::nullopt, "Исправленный текст (" + chain +
                              ") содержит символы, которых нет в кодировке windows-1251; " +
                              "текст оставлен как есть."};
  return {std::move(repaired), "Исправлено: " + chain + "."};
}

std::string inputLookLine(FileRunMode mode, const FileRunOutcome& outcome, std::string_view head) {
  if (!outcome.done()) return "";
  const detect::Detection d = detect::standard_detector().detect(head.substr(0, kHead));
  if (!d.text || d.ranked.empty()) return "";
  const detect::Candidate& best = d.ranked.front();
  if (mode == FileRunMode::kEncode && best.form == detect::Form::utf8)
    return "\nВходной файл уже похож на текст в UTF-8: его текст закодирован в UTF-8 повторно.";
  if (mode == FileRunMode::kDecode && best.form == detect::Form::single_byte)
    return "\nВходной файл похож на текст в кодировке " + std::string(detect::standard_detector().name(best)) +
           ", а не в UTF-8.";
  return "";
}

std::string shownEncodingName(std::string_view name) {
  if (name.starts_with("windows-")) return "Windows-" + std::string(name.substr(8));
  if (name == "ibm866") return "DOS 866";
  if (name == "cp1125") return "DOS 1125";
  if (name == "mac-cyrillic") return "Mac Cyrillic";
  std::string shown(name);
  for (char& c : shown) c = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  return shown;
}

std::optional<RunQuestion> runQuestion(FileRunMode mode, std::string_view head) {
  // The one place the window asks the detector about a file run's input. A sample of a longer file may end inside
  // a character: it is taken up to its last line end.
  if (const std::size_t end = head.rfind('\n'); end != std::string_view::npos) head = head.substr(0, end + 1);
  const detect::Detection d = detect::standard_detector().detect(head);
  if (!d.text || d.ranked.empty()) return std::nullopt;
  const detect::Candidate& best = d.ranked.front();
  const std::string_view expected = mode == FileRunMode::kEncode ? "Windows-1251" : "UTF-8";
  const auto question = [&](std::string name, const conv::CodePage* page) {
    std::string text = "Входной файл похож на текст в кодировке " + name + ", а не " + std::string(expected) + ".";
    return RunQuestion{std::move(text), std::move(name), page};
  };
  if (mode == FileRunMode::kEncode && best.form == detect::Form::utf8) return question("UTF-8", nullptr);
  // Text the detector cannot place, or in an encoding it names but does not convert, gets no offer to convert from it.
  if (d.unknown || best.form != detect::Form::single_byte) return std::nullopt;
  const conv::Encoding* encoding = detect::encoding_of(best);
  if (encoding == nullptr || (mode == FileRunMode::kEncode && encoding->name == "windows-1251")) return std::nullopt;
  return question(shownEncodingName(encoding->name), mode == FileRunMode::kEncode ? encoding->page : nullptr);
}

}  // namespace commands
