// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A reader for the stress bench that is told where every bit cell of a block
// begins and ends, how strong the signal is in each (the dropouts) and how
// much hiss the deck adds (the simulator knows all three): it takes the
// same half-cell integrals as the tape reader and leaves the checksum to the
// same weighing, so what it cannot read is lost to the noise and the
// dropouts, not to finding the cells or guessing their strength. It shows
// how far the tape reader is from what a level holds.
#include <optional>
#include <vector>

#include "reader/tape_reader.h"
#include "reader/verify.h"

namespace velmora::bench {

struct TrueCells {
  const reader::ChannelSamples* channel = nullptr;
  // the ends of the leader's last half-waves, oldest first; the last one is
  // where the sync begins
  std::vector<double> leader_edges;
  // where the sync begins, then where each cell ends: the two sync cells,
  // then the block's 288
  std::vector<double> cell_ends;
  // about how far the deck's filters delay the signal, in samples; the
  // reader looks for the exact delay near it, less than a cell away
  double delay = 0;
  // per g (the second sync cell, then the block's cells): the factor on the
  // signal's level there, below 1 in a dropout
  std::vector<double> level;
  double noise_rms = 0;  // the deck's hiss per sample, on the channel's scale
};

// One block read from one or more tracks whose cells are known; `number`:
// the block's number, known from its place as the tape reader knows it.
reader::Verdict ReferenceRead(const std::vector<TrueCells>& tracks, std::optional<uint16_t> number = std::nullopt);

}  // namespace velmora::bench
