// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The tape reader: a recording in, every program on it out, with a report of
// every block. It stands on plain values only (no session, no working state,
// no platform), so it can run on any thread and each stage can be tried on
// its own. The stages live in the files beside this one; this is the whole
// pipeline behind one call.
#include "reader/recording.h"
#include "reader/report.h"

namespace velmora::reader {

struct ReaderOptions {
  int clock_hint_mhz = 0;  // 0: find it; a hint never overrides what is measured
  int threads = 0;         // 0: the machine's cores
};

// Reads every program on the recording.
TapeReport ReadTape(const Recording& recording, const ReaderOptions& options = {});

}  // namespace velmora::reader
