// SPDX-License-Identifier: MIT
#pragma once
// How the runs of this layer turn what went wrong into their outcome; not for their callers.

#include "filerun/outcome.h"
#include "textfile/replacing_output.h"

namespace filerun {

// Settles the outcome from the output's failure, unless an earlier failure settled it: the status and step,
// errno, and what the output's name holds now.
void SettleOutput(const textfile::ReplacingOutput& output, FileRunOutcome& outcome);

}  // namespace filerun
