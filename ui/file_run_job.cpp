// SPDX-License-Identifier: MIT
#include "ui/file_run_job.h"

#include <QTextDocument>
#include <QThread>

#include "conv/registry.h"
#include "textfile/sys.h"
#include "ui/detect_commands.h"
#include "ui/memo.h"

using filerun::FileRunMode;
using textfile::LineFileBase;

namespace {

// `text`, read in `page`, in Windows-1251.
std::string inWindows1251(std::string_view text, const conv::CodePage& page) {
  // Builds a 256-entry byte table once per call, taking each byte of `page` through its Unicode
  // value to a Windows-1251 byte, then maps the text through it in one pass, so the result has
  // exactly as many bytes as `text`: byte b becomes to_win[b].
  const conv::CodePage& win = *conv::find_encoding("windows-1251")->page;
  std::array<unsigned char, 256> to_win{};
  for (std::size_t b = 0; b < to_win.size(); ++b) to_win[b] = win.from_unicode(page.to_unicode[b]);
  std::string shown(text);
  for (char& c : shown) c = static_cast<char>(to_win[static_cast<unsigned char>(c)]);
  return shown;
}

}  // namespace

// The four names are kept as strings of their own so that run() can still read them on the worker
// thread after the caller's views are gone.
TFileRunJob::TFileRunJob(LineFileBase& in, LineFileBase& out, const commands::FileName& input,
                         const commands::FileName& output, FileRunMode mode, const TPaneLook& pane1,
                         const TPaneLook& pane2, const conv::CodePage* from_page, QObject* parent)
    : QObject(parent),
      in_(in),
      out_(out),
      input_bytes_(input.bytes),
      input_shown_(input.shown),
      output_bytes_(output.bytes),
      output_shown_(output.shown),
      mode_(mode),
      from_page_(from_page),
      font1_(pane1.font),
      font2_(pane2.font),
      as_read_(pane1.capacity),
      written_(pane2.capacity) {}

TFileRunJob::~TFileRunJob() { settle(); }

// Returns at once when start() never ran or the thread was already joined, so calling it again (as
// the destructor does after runFile's call) is harmless.
void TFileRunJob::settle() {
  if (!thread_.joinable()) return;
  if (!ended_) cancel();
  thread_.join();
}

void TFileRunJob::start() {
  // The thread uses `this` until run() returns; settle(), called by the destructor, joins it
  // before the members go away.
  thread_ = std::thread([this] { run(); });
}

void TFileRunJob::run() {
  // Best effort: a run at the window's own priority only answers a little later on a busy machine.
  textfile::SysLowerThreadPriority(kRunThreadNiceSteps);
  try {
    // No `panes_full` callback is passed: the panes' text is taken only after `finished`.
    outcome_ = commands::runFile(in_, out_, {input_bytes_, input_shown_}, {output_bytes_, output_shown_}, mode_,
                                 as_read_, written_, &shown_, &control_, {}, from_page_);
    // The widgets' documents are built here, so that the window's thread only puts them on show; a cancelled
    // run shows nothing.
    if (!cancelled()) {
      // thread() is the thread the job was created on, not this worker, so the documents are built
      // for the thread that will show them.
      QThread* const home = thread();
      // Must come before building document1_: asRead() returns shown1_ whenever from_page_ is set,
      // so an empty shown1_ would give pane 1 an empty document.
      if (from_page_ != nullptr) shown1_ = inWindows1251(as_read_.content(), *from_page_);
      document1_.reset(TMemo::prepareDocument(asRead(), font1_, home));
      document2_.reset(TMemo::prepareDocument(written_.content(), font2_, home));
      look_line_ = commands::inputLookLine(mode_, outcome_, as_read_.content());
    }
  } catch (...) {
    // An exception escaping a std::thread's function would call std::terminate; it is kept here
    // and rethrown by rethrowFailure() on the window's thread.
    failure_ = std::current_exception();
  }
  // Set before `finished` is posted, so a settle() after it joins without cancelling a run that
  // already ended.
  ended_ = true;
  // Queued to the job's own thread, so `finished` reaches the window's event loop there rather
  // than being emitted on the worker.
  QMetaObject::invokeMethod(this, &TFileRunJob::finished, Qt::QueuedConnection);
}

void TFileRunJob::rethrowFailure() const {
  if (failure_) std::rethrow_exception(failure_);
}
