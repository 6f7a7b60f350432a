// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A block not read may be read again another way (from where the tape's pace
// puts its end, say). That is the same signal once more, and what the first
// reading tried is evidence too: each of its distinct readings was one more
// chance of a lucky match, and a consistent one of other words speaks
// against the new one. The two are weighed here as one ladder.
#include <array>
#include <optional>
#include <vector>

#include "reader/event_read.h"

namespace velmora::reader {

// The readings of `first` and of `again` (the same event read once more) as
// one result: the reading `again` accepted stands only if it is still sure
// enough against every reading of both tried, and corroborated by them.
EventResult JoinReadings(EventResult first, EventResult again);

// Where the cells of the blocks read begin against the starts each track
// saw at their leaders' end, in leader half-waves (positive: later), the
// median over the blocks; nothing for a track with too few of them. The
// filters shift a leader's low tone otherwise than the cells, by as much
// as the tape's band limits and its clock make it, so the one shift holds
// for every block of one clock on one track.
std::array<std::optional<double>, 2> MeasureStartShift(const Recording& rec, const std::vector<Event>& events,
                                                       const std::vector<EventResult>& results,
                                                       const CellGeometry& geometry);
// The event with each track's start moved by its shift (where known); false
// where none moved.
bool ShiftStarts(Event& e, const std::array<std::optional<double>, 2>& shift);

}  // namespace velmora::reader
