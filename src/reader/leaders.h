// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Second stage: from the runs of equal half-waves, the clock of the tape,
// the bit cell as this tape has it (the machine's own saves do not keep our
// encoder's ratios), and the block starts on both tracks paired into events.
#include <array>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "reader/block_read.h"
#include "reader/scan.h"

namespace velmora::reader {

// The machine's leader half-wave at each clock, in seconds.
double NominalLeaderSeconds(int clock_mhz);
// A leader's half-waves lie within this of the clock's, whatever the tape's speed.
inline constexpr double kLeaderSpeedRange = 0.25;
// A leader broken for less than this many of its half-waves (a dropout) goes on after the break.
inline constexpr double kLeaderBreak = 6;

// The slowest clock whose leader half-wave repeats often enough (a faster
// clock's leader is as long as a slower one's data half-waves); 0 if none.
int FindClock(const std::vector<const Crossings*>& channels, double sample_rate);
// Every clock whose programs' leaders are on the tape, slowest first, from
// runs found once for every clock (FindRuns over LeaderRange).
std::vector<int> FindClocksInRuns(const std::vector<const std::vector<LeaderRun>*>& runs, double sample_rate);
// The first of them.
int FindClockInRuns(const std::vector<const std::vector<LeaderRun>*>& runs, double sample_rate);
// The half-wave lengths a leader of any clock at any speed can have, in samples.
std::pair<double, double> LeaderRange(double sample_rate);

// A leader's end followed by a sync, on one track.
struct BlockStart {
  size_t crossing = 0;   // index of the crossing at the leader's end
  double x = 0;          // its time
  double leader = 0;     // the leader's half-wave, in samples
  int polarity = 1;      // sign of the last leader half-wave
  double leader_count = 0;  // half-waves of leader before it (through breaks)
  double leader_start = 0;  // where that leader began: the end of the block before
  bool from_band = false;   // found in the leader band only: no tape signal unless its block reads
};

std::vector<BlockStart> FindBlockStarts(const Crossings& c, int clock_mhz, double sample_rate);
// The same from runs found over LeaderRange.
std::vector<BlockStart> FindBlockStartsInRuns(const Crossings& c, const std::vector<LeaderRun>& runs, int clock_mhz,
                                              double sample_rate);

// The cells as the machine's monitor writes them, and as our encoder does:
// what a tape is likely to hold where its crossings cannot tell.
CellGeometry MachineGeometry();
CellGeometry EncoderGeometry();

// The long and short half-waves against the leader, from the data after the starts.
CellGeometry MeasureGeometry(const std::vector<const Crossings*>& channels,
                             const std::vector<const std::vector<BlockStart>*>& starts);

// One block on tape as the tracks saw it.
struct Event {
  std::array<std::optional<BlockStart>, 2> at;
  double time = 0;          // where it starts, in samples
  double leader_count = 0;  // the longest leader either track saw
};

// Pairs the starts of the two tracks (the same place on one transport).
std::vector<Event> PairStarts(const std::vector<std::vector<BlockStart>>& per_channel, double cell);

// How track B's starts lie against track A's: one tape runs past both heads,
// so the skew between them and the way their polarities relate hold for the
// whole tape. Measured where both tracks saw a leader's end.
struct TrackSkew {
  double offset = 0;  // B's start minus A's, in samples
  int polarity = 0;   // B's polarity against A's: 1 or -1, 0 while not known
};
TrackSkew MeasureSkew(const std::vector<Event>& events);
// The skew from places where both tracks were found: `offsets` B's start
// minus A's at each, `same` how many more of them keep the polarities'
// relation than turn it; unknown under `least` places or where the margin
// is under `agree` of them. A few starts misread in a dropout must not set
// it: the median, and a polarity most of the places agree on.
TrackSkew SkewFrom(std::vector<double> offsets, int same, int least, double agree);

}  // namespace velmora::reader
