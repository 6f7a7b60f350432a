// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Two takes of one tape laid on one time axis, so that they can be read as
// the two tracks of one tape. The takes ran at their own speeds, with their
// own wow and flutter, at their own rates: the blocks both read say roughly
// where each sample of one lies in the other, and the signals themselves,
// matched window by window, follow what is left (flutter, the wow between
// the blocks). Where the signals do not show the way (one take silent or in
// a long dropout), the other take's track is left silent rather than laid
// on a guess.
#include <cstdint>
#include <optional>
#include <vector>

#include "reader/recording.h"

namespace velmora::reader {

// One place both takes read: the same spot of the tape, in samples of each.
struct TakeAnchor {
  double axis = 0;
  double other = 0;
};

struct TakePair {
  // track A: the axis take's first channel over [from, to); track B: the
  // other laid on it, silent where it could not be laid; both silent
  // outside [from, to), at the axis take's rate and length
  Recording recording;
  double laid = 0;  // the share of [from, to) where track B could be laid
  // where the other take's samples were taken from, at the middles of the
  // stretches it was laid on (axis samples rising)
  std::vector<TakeAnchor> path;
};

// Places both takes show by their signal alone, over [from, to) of the
// axis take: runs of half-waves told short, long or leader by their length
// at the clock, that occur once in each take and match. A block neither take
// could read still has most of its half-waves right in each.
std::vector<TakeAnchor> SignalAnchors(const Recording& axis, const Recording& other, int clock, int64_t from,
                                      int64_t to);

// The other take laid on the axis take over [from, to) of the axis take's
// samples. `clock`: the programs' clock, which sets how long a stretch of
// signal is matched at a time. `slope_hint`: the other take's samples per
// axis sample as their leaders show it, 0 where not known; with it one
// anchor is enough, and anchors that keep another ratio are refused. None
// without two anchors (or one and the hint) that agree on the speeds.
std::optional<TakePair> PairTakes(const Recording& axis, const Recording& other, std::vector<TakeAnchor> anchors,
                                  int64_t from, int64_t to, int clock, double slope_hint = 0);

}  // namespace velmora::reader
