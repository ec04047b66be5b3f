// SPDX-License-Identifier: MIT
#pragma once
// What the window says about the encoding of text, free of any widget: the two pane menu entries "Определить
// кодировку" and "Исправить текст", and the line a file run's completion message adds when the input already looks
// like what the run makes.
//
//   tell(commands::describeEncoding(pane.PaneReadText()));
//   const commands::TextRepair r = commands::repairPaneText(pane.PaneReadText());
//   if (r.bytes) pane.PaneReplaceText(*r.bytes);   // one step of undo
//   tell(r.message);
//   tell(commands::fileRunMessage(mode, outcome, ...) + commands::inputLookLine(mode, outcome, input_bytes));

#include <optional>
#include <string>
#include <string_view>

#include "conv/code_page.h"
#include "filerun/file_run.h"

namespace commands {

// What the bytes look like: the likeliest encoding with its confidence and language, the next likeliest readings
// of other text when they have a chance of 1 % or more, or that they look like binary data or hold no text.
//   "Текст похож на windows-1251 (русский), уверенность 99 %."
std::string describeEncoding(std::string_view bytes);

// A pane's text (its bytes, shown as Windows-1251 characters) repaired: `bytes` is the repaired text in Windows-1251
// when anything was undone, and `message` says what was undone, that nothing needed undoing, or that the repaired
// text has characters Windows-1251 lacks (the pane is then left as it is).
struct TextRepair {
  std::optional<std::string> bytes;
  std::string message;
};
TextRepair repairPaneText(std::string_view bytes);

// The line to add to a file run's completion message when the run succeeded but its input (its first bytes, `head`)
// already looks like what the run makes: an encode run on UTF-8, which comes out encoded twice, or a decode run on
// a single-byte code page. Begins with a line break; empty when the run failed or the input looks as the run
// expects, is plain ASCII, or says too little.
std::string inputLookLine(filerun::FileRunMode mode, const filerun::FileRunOutcome& outcome, std::string_view head);

// The question a file run asks before it starts when its input (its first bytes, `head`) looks like other text than
// the run reads: an encode run on UTF-8 or on a code page other than Windows-1251, a decode run on a code page.
//   "Входной файл похож на текст в кодировке KOI8-R, а не Windows-1251."
// `page` is the code page the input looks like, which an encode run can read instead (null for UTF-8, or for a
// decode run, which reads only UTF-8), and `name` how the question names it. Nothing when the input looks as the
// run expects, is plain ASCII, looks like binary data, or says too little. `head` may end inside a line (and so
// inside a character): only its lines up to the last line end are read.
struct RunQuestion {
  std::string text;
  std::string name;
  const conv::CodePage* page;
};
std::optional<RunQuestion> runQuestion(filerun::FileRunMode mode, std::string_view head);

// How the window names an encoding: "Windows-1251", "KOI8-R", "DOS 866", "UTF-8".
std::string shownEncodingName(std::string_view name);

}  // namespace commands
