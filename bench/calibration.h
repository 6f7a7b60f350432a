// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The reader's odds held against the truth: every verdict the reader weighs
// (through reader::WatchVerdicts) is kept with its terms, and once the bench
// has told every true block of its tapes, the verdicts are binned by the
// probability the model gave and by the term that outweighs the others, and
// the wrong rate the model predicts is set beside the rate seen.
#include <array>
#include <cstdint>
#include <vector>

#include "reader/verify.h"

namespace velmora::bench {

using Words = std::array<uint16_t, reader::kBlockWords>;

// Starts keeping verdicts of at least `floor`.
void StartCalibration(double floor = 0.99);
// A true block of some tape the bench reads (of the tape a TapeScope on this
// thread stands for, if one lives).
void AddTrueBlock(const Words& words);
// The true blocks added and the verdicts weighed on this thread while one
// of these lives are of one tape: a verdict is right when its words are
// those of a true block of its own tape (some block of it, not necessarily
// the one the reader was reading: a start found on a neighbour reads that
// neighbour, which does no harm).
struct TapeScope {
  TapeScope();
  ~TapeScope();
};
// Verdicts weighed on this thread while one of these lives are not the
// reader's (the reference reader's) and are not kept.
struct NotTheReader {
  NotTheReader();
  ~NotTheReader();
};
// Prints the tables.
void PrintCalibration();

}  // namespace velmora::bench
