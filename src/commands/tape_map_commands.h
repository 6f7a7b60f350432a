// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The commands behind the tape map: a click on a block, and File > Save All
// Programs..., which writes every program the tape reader finds on the
// loaded recording into one folder with the names and rules of the command
// line's scan.
#include <string>

#include "reader/tape_reader.h"

namespace velmora {
struct Session;

// A click on block i of a program on the map of `recording`: From and To
// take the block's samples and Plot shows them. False (after a message)
// when the loaded samples are no longer that recording's.
bool ShowTapeBlock(Session& s, const std::string& recording, const reader::Program& p, size_t i,
                   double sample_rate);

// Writes the programs into `folder` (made when missing); a file that exists
// already is kept and said so in the log. The number of programs written.
int SaveAllPrograms(Session& s, const std::string& folder);

}  // namespace velmora
