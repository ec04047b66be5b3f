// SPDX-License-Identifier: MIT
#pragma once
// kestrelon-conv -f FROM -t TO --in-place [-r] FILE...: each file converted into itself through the replacing
// output (written beside, renamed over; its permissions, owner and links kept; left as it was on any failure).
//
// A file is left as it is, with a note, when it holds NUL bytes (no text, unless FROM is UTF-16), when it is in TO
// already (with -f auto: when its text reads the same in TO), or when converting it would change no byte. With -r a
// FILE that is a folder is walked: its files and those of its folders, in name order. A symbolic link to a folder is
// not followed; a link to a file converts the file it points to and stays a link; a file reached by several names
// (links, hard links) is converted once. What is neither a file nor a folder (a FIFO, a device, a socket) is passed
// with a note. A file that fails is told and the rest go on; a summary line ends the run. Files are committed in
// batches (FolderSyncs): a batch's texts are written beside, then synced, then renamed; each folder is synced once,
// after the last rename in it, before the summary. What is told of a file comes once its batch is committed.

#include <ostream>

#include "cli/options.h"

namespace cli {

// Runs `options` (Action::kConvert, in place). Gives the exit status: kExitFailed when any file failed or had
// something left out.
int run_in_place(const Options& options, std::ostream& err);

}  // namespace cli
