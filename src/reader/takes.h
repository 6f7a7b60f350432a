// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Several recordings of one tape read together: each take is read on its own
// (its rate, speed, level and polarity are its own business), then the
// programs are matched (by their header, or for a plain save by its place
// among the plain saves) and every block is taken from the take that read it
// surest; takes that accepted other words for a block are weighed against
// each other. A block no take read alone is weighed again from the readings
// of all takes together: the LLRs of one block from independent recordings
// add. A take that made no program of it lends the blocks it heard (its
// stray blocks, placed by the numbers their readings say), and with the
// takes' signals a block no take read is read again from each take where
// the blocks read around it put it.
#include <vector>

#include "reader/tape_reader.h"

namespace velmora::reader {

// The programs of all takes as one report. Block places (`sample`,
// `seconds`) are those of the take that gave the block; `takes` names it.
// The first take's rate and length stand for the report's. With the takes'
// recordings (in the same order; none, or a null one, where not at hand) a
// block no take read is read again from each take's signal, where the
// blocks read around it put it.
TapeReport MergeTakes(const std::vector<TapeReport>& takes, const std::vector<const Recording*>& recordings = {});

}  // namespace velmora::reader
