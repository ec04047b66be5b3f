// SPDX-License-Identifier: MIT
#pragma once
// A file run on a thread of its own, kept out of the window: the run over the window's two records, the first
// lines of each side collected for the panes, the panes' documents built before the window takes them, and what
// the input looks like, for the completion message.
//
// The window only starts it, shows its progress, and takes its result when `finished` comes:
//   TFileRunJob job(in, out, input, output, mode, {capacity1, Memo1->font()}, {capacity2, Memo2->font()});
//   connect(&job, &TFileRunJob::finished, &loop, &QEventLoop::quit);
//   job.start();  ...  job.cancel();  // from the window's thread, at any time
//   if (!job.cancelled()) { Memo1->replaceContentPrepared(job.asRead(), job.takeDocument1()); ... }
// The names' bytes and texts are copied; the records are used on the run's thread until `finished`.

#include <QFont>
#include <QObject>
#include <atomic>
#include <exception>
#include <memory>
#include <string>
#include <thread>

#include "filerun/file_run.h"
#include "ui/commands.h"
#include "ui/file_commands.h"

class QTextDocument;

// How far a run's threads give way to the window's thread when the processors are busy (nice steps): where the two
// want the same processor, the window's thread is served first (on one busy processor it waited a third less in a
// run); the run gives up a little of its share to the machine's other work.
inline constexpr int kRunThreadNiceSteps = 3;

// What the run needs to know of a pane: the most bytes it takes and the font it shows them in.
struct TPaneLook {
  std::size_t capacity;
  QFont font;
};

class TFileRunJob : public QObject {
  Q_OBJECT

 public:
  TFileRunJob(textfile::LineFileBase& in, textfile::LineFileBase& out, const commands::FileName& input,
              const commands::FileName& output, filerun::FileRunMode mode, const TPaneLook& pane1,
              const TPaneLook& pane2, const conv::CodePage* from_page = nullptr, QObject* parent = nullptr);
  // Cancels a run still going and waits for its thread.
  ~TFileRunJob() override;

  void start();
  // Waits for the run's thread, cancelling a run still going (when a wait for `finished` was cut short).
  void settle();
  // Asks the run to stop at its next block or wait; `finished` follows soon after.
  void cancel() { control_.RequestCancel(); }
  const filerun::FileRunControl& control() const { return control_; }

  // After `finished`: how the run went, and what the panes are to show (nothing when it was cancelled).
  const filerun::FileRunOutcome& outcome() const { return outcome_; }
  bool cancelled() const { return outcome_.status == filerun::FileRunStatus::kCancelled; }
  const commands::ShownLines& shown() const { return shown_; }
  // Pane 1's text: the input as read, in Windows-1251 like every pane's text (recoded when the run read another
  // page, with '?' or a look-alike for what Windows-1251 lacks).
  const std::string& asRead() const { return from_page_ != nullptr ? shown1_ : as_read_.content(); }
  const std::string& written() const { return written_.content(); }
  // The line the completion message adds when the input already looks like what the run makes (or "").
  const std::string& lookLine() const { return look_line_; }
  QTextDocument* takeDocument1() { return document1_.release(); }
  QTextDocument* takeDocument2() { return document2_.release(); }
  // After `finished`: throws what escaped the run on its thread, if anything did.
  void rethrowFailure() const;

 signals:
  void finished();

 private:
  void run();

  textfile::LineFileBase& in_;
  textfile::LineFileBase& out_;
  std::string input_bytes_, input_shown_, output_bytes_, output_shown_;
  filerun::FileRunMode mode_;
  const conv::CodePage* from_page_;
  QFont font1_, font2_;
  filerun::FileRunControl control_;
  filerun::FileRunOutcome outcome_;
  commands::ShownLines shown_;
  TStringPane as_read_;
  std::string shown1_;  // as_read_ in Windows-1251, when the run read another page
  TStringPane written_;
  std::unique_ptr<QTextDocument> document1_, document2_;
  std::string look_line_;
  std::exception_ptr failure_;
  std::atomic<bool> ended_{false};
  std::thread thread_;
};
