// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Finding a block start where no leader was seen (a dropout over the leader's
// end or the sync, a leader broken into pieces): the signal is correlated with
// what the start must look like, the last leader half-waves, the sync and,
// when the block's number is known from its place, the number's bits.
#include <cstdint>
#include <optional>
#include <vector>

#include "reader/leaders.h"
#include "reader/signal_window.h"

namespace velmora::reader {

struct StartFound {
  double x = 0;
  int polarity = 1;
  double score = 0;  // the correlation against what a clean start of this level gives, 0..1
  // The sync's (and the bits') correlation per sample against the leader's:
  // about 1 at a block's start, about 0 where the leader stops into silence
  // or goes on, which the score alone, ruled by the leader, hardly tells.
  double sync_fit = 0;
};

// The best start with its leader's end in [lo, hi] of the window; `bits`:
// the block's first bits as far as they are known (its number, or more).
std::optional<StartFound> SearchStart(const SignalWindow& w, double lo, double hi, double leader,
                                      const CellGeometry& geometry, const std::vector<bool>& bits);
// A start seen where its leader ends, placed again where the signal within
// `reach` leader half-waves of it fits a leader's end and a sync best: the
// band limits and the hiss move the crossing where a leader ends. Nothing
// where no place there fits well (see StartFound::score) or the best lies
// closer than `least_move` half-waves.
std::optional<BlockStart> RefitStart(const ChannelSamples& channel, const BlockStart& start, const CellGeometry& geometry,
                                     double reach, double least_move);
// Where the cells of a block whose first bits are known begin, within
// `reach` leader half-waves of `start`: fitted to the sync and those bits
// alone, not to the leader, whose low tone the filters shift in time
// otherwise than the cells. Nothing where they fit badly.
std::optional<double> CellsStart(const SignalWindow& w, const BlockStart& start, const CellGeometry& geometry,
                                 const std::vector<bool>& bits, double reach);
// The 16 bits of a block number, least significant first.
std::vector<bool> NumberBits(uint16_t number);

}  // namespace velmora::reader
