// SPDX-License-Identifier: MIT
#pragma once
// Every event handler of the window runs through dispatch: an exception that escapes the handler is
// caught here, before it can unwind through Qt, and shown in the error report box. The handler's
// remaining steps are skipped and the program goes on.

#include <QObject>
#include <exception>
#include <utility>

#include "ui/message_box.h"

template <class Handler>
void dispatch(Handler&& handler) noexcept {
  try {
    std::forward<Handler>(handler)();
  } catch (const std::exception& error) {
    ReportUnhandledError(error);
  } catch (...) {
    ReportUnhandledError(QString());
  }
}

// Connects `signal` of `sender` to `handler`, run through dispatch in `context`'s thread.
template <class Sender, class Signal, class Handler>
QMetaObject::Connection connectHandler(Sender* sender, Signal signal, QObject* context, Handler handler) {
  return QObject::connect(sender, signal, context, [handler = std::move(handler)] { dispatch(handler); });
}
