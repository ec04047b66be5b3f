// SPDX-License-Identifier: MIT
#pragma once
// The window's two file runs, free of any widget: the refusals before a run, the run over the window's two
// records with the lines collected in two panes, and the words that tell the user how it went.
//
//   const commands::FileName input{bytes, shown}, output{...};
//   if (auto refusal = commands::fileRunRefusal(input, output)) { tell(*refusal); return; }
//   commands::ShownLines shown;
//   const FileRunOutcome r = commands::runFile(in_record, out_record, input, output, mode, window1, window2, &shown,
//                                              &control);  // on a worker thread; control.RequestCancel() stops it
//   tell(commands::fileRunMessage(mode, r, full_input, full_output, reason_for(r.error), shown));

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "filerun/file_run.h"
#include "textfile/line_file.h"
#include "ui/commands.h"

namespace commands {

// The most bytes a file run shows in each pane: the first lines up to this size (some four thousand lines of
// prose, more than anyone reads in a pane), while the file gets every line. Measured under a window manager on
// a busy machine, the window's thread puts two such texts on show in 10-50 ms, two of 1 MiB in ~100 ms, and
// two of 16 MiB took seconds and hundreds of MB.
inline constexpr std::size_t kRunPaneCapacity = 256 * 1024;

// The window's runs read and write through records of this many bytes: a 128-byte record makes some two
// million system calls for 100 MiB, and the files come out the same whatever the record's size.
inline constexpr std::size_t kRunRecordSize = 64 * 1024;
using TRunFile = textfile::BasicLineFile<kRunRecordSize>;

// A name from a file-name field, twice: the platform's file-name bytes that open the file, and the text
// as the field holds it (UTF-8), which the messages show.
struct FileName {
  std::string_view bytes;
  std::string_view shown;
};

// The message that stops a run before any file is opened, or nothing when the run may go on. The input
// must name an existing file that is not a folder ("Файл  не найден!" for an empty name, with two blanks),
// neither name may be empty once the bytes up to 0x20 are trimmed from its ends, and the output name may
// hold no character that cannot be seen (a control character, or a line or paragraph separator); otherwise
// the names are used as they stand.
std::optional<std::string> fileRunRefusal(const FileName& input, const FileName& output);

// How many lines of a run each pane took before it was full.
struct ShownLines {
  std::uint64_t window1 = 0;
  std::uint64_t window2 = 0;
};

// Runs the file conversion on the two records, which it assigns afresh: clears both panes, then appends
// every line as read to `window1` and what was written for it to `window2`. An existing output is replaced
// without asking, once the whole run has succeeded; until then, and after a failure, it keeps its content.
// Both files are closed on return, and the outcome says whether anything failed; `shown`, when given, gets the
// lines each pane took. With a `control` (a run on a thread of its own, which another thread may cancel) a FIFO
// waits for its other end, as `cat` does; without one, nothing could end the wait, so a FIFO without a writer
// is empty input and one without a reader is refused. `panes_full`, when given, is called once on the run's
// thread as soon as neither pane takes another line: their content is final from then on, while the run goes on.
// `from_page`, for an encode run, is the code page its input is read in (Windows-1251 when null).
filerun::FileRunOutcome runFile(textfile::LineFileBase& in, textfile::LineFileBase& out, const FileName& input,
                                const FileName& output, filerun::FileRunMode mode, TTextPane& window1,
                                TTextPane& window2, ShownLines* shown = nullptr,
                                filerun::FileRunControl* control = nullptr,
                                const std::function<void()>& panes_full = {},
                                const conv::CodePage* from_page = nullptr);

// What the progress dialog of a run says: the percentage of the input read when its size is known, else the
// amount read so far.
struct RunProgress {
  std::string text;
  int percent;  // 0-100; -1 when the input's size is unknown (a pipe or a device)
};
//   fileRunProgress(kDecode, 3 << 20, 12 << 20).text == "Раскодирование из UTF8…\nПрочитано 3,0 МБ из 12,0 МБ (25 %)"
RunProgress fileRunProgress(filerun::FileRunMode mode, std::uint64_t bytes_read, std::uint64_t input_size);

// What the user is told after a run: "Кодирование завершено!" or "Раскодирование завершено!", with a line for each
// kind of text that was not converted (lines refused as UTF-8, lines that a Ctrl-Z ended midway, bytes after the
// Ctrl-Z that ended the data) and one when the panes show fewer lines than the run had; or, instead, what failed,
// `reason` (the system's words for the outcome's errno) and what became of the output: not changed, not created
// (when no file of its name was there before the run, `output_existed` false) or written in part. Every message
// then names both files in quotes, so that blanks at a name's ends show; the caller gives their full paths.
//   "Преобразование прервано. Выходной файл не создан.\nВходной файл: «/д/fifo»\nВыходной файл: «/д/new.txt »"
std::string fileRunMessage(filerun::FileRunMode mode, const filerun::FileRunOutcome& outcome,
                           std::string_view input_shown, std::string_view output_shown, std::string_view reason,
                           const ShownLines& shown, bool output_existed = true);

}  // namespace commands
