// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A block not read may be read again another way (from where the tape's pace
// puts its end, say). That is the same signal once more, and what the first
// reading tried is evidence too: each of its distinct readings was one more
// chance of a lucky match, and a consistent one of other words speaks
// against the new one. The two are weighed here as one ladder.
#include "reader/event_read.h"

namespace velmora::reader {

// The readings of `first` and of `again` (the same event read once more) as
// one result: the reading `again` accepted stands only if it is still sure
// enough against every reading of both tried, and corroborated by them.
EventResult JoinReadings(EventResult first, EventResult again);

}  // namespace velmora::reader
