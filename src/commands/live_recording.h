// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Record Z1013 reading the tape while it plays: the recording is read as it
// comes (see LiveTapeReader), the log names each program as it completes,
// the map of what was seen grows, and with "Stop when complete" ticked a
// complete program ends the recording as the second click would. After the
// stop the words hold the program read, for Save File.
#include "commands/tape_reading.h"

namespace velmora {
struct Session;

// The recording has started: its reading begins.
void BeginLiveReading(Session& s);
// The recording has stopped (the device stopped, not yet closed): the last
// of what it recorded is handed on.
void StopLiveReading(Session& s);
// After the save: the rest is read (off the window's thread, with Cancel)
// and the program found goes into the words.
void FinishLiveReading(Session& s);

// While recording: hands on what was recorded since the last call and tells
// what the reader has seen since; ends the recording when a program is
// complete and "Stop when complete" is ticked. Nothing while a command runs.
// True when the map has changed.
bool LiveReadingTick(Session& s);

// The map of what the live reading has seen so far (the programs read, and
// the blocks of the one under way); null when no recording was read live.
const TapeReading* LiveTapeReading(const Session& s);
// Whether a recording is being read live right now.
bool LiveReadingRuns(const Session& s);

// Waits until everything recorded so far has been read (tests).
void SettleLiveReading(Session& s);

}  // namespace velmora
