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
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "reader/tape_reader.h"

namespace velmora::reader {

// One block's words as one reading accepted them.
struct AcceptedVote {
  uint32_t held = 0;       // the takes whose signals the reading holds (two for a pair read as two tracks)
  size_t words = 0;        // which of the words read: votes for the same words share it
  double probability = 0;  // that the words are right, as the reading weighed them
};
struct StandingWords {
  size_t words = 0;
  double probability = 0;
};

// Accepted readings of one block weighed against each other: each right as
// sure as it was weighed, and two wrong ones never agree. Readings that
// hold one take's signal both are not independent: the readings are
// weighed in every largest set of them that shares no take, and the words
// stand only where every such set chooses them, at the least odds any
// gives. None without votes, or where the sets choose other words.
std::optional<StandingWords> WeighVotes(const std::vector<AcceptedVote>& votes);

// The programs of all takes as one report. Block places (`sample`,
// `seconds`) are those of the take that gave the block; `takes` names it.
// The first take's rate and length stand for the report's. With the takes'
// recordings (in the same order; none, or a null one, where not at hand) a
// block no take read is read again from each take's signal, where the
// blocks read around it put it.
TapeReport MergeTakes(const std::vector<TapeReport>& takes, const std::vector<const Recording*>& recordings = {});

}  // namespace velmora::reader
