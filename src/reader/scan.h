// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// First stage: each channel turned into its zero crossings (with hysteresis
// against noise) and the runs of equal half-waves among them, the leaders'
// candidates. This is the only stage that looks at every sample; it works in
// chunks, so chunks of both channels can run on threads side by side.
#include <array>
#include <cstdint>
#include <vector>

#include "reader/signal_window.h"
#include "reader/tape_reader.h"

namespace velmora::reader {

struct Crossings {
  std::vector<double> time;  // in samples, interpolated between samples
  std::vector<int8_t> sign;  // the signal's sign after each crossing

  size_t size() const { return time.size(); }
};

// The crossings of samples [from, to) of a channel (the chunk reads a margin
// on both sides, so consecutive chunks join without a seam).
Crossings ScanChunk(const ChannelSamples& channel, double sample_rate, int64_t from, int64_t to);
// The same in another band than the search band (see LeaderBand).
Crossings ScanChunkInBand(const ChannelSamples& channel, double sample_rate, const Band& band, int64_t from,
                          int64_t to);
// The same for two channels at once.
std::array<Crossings, 2> ScanChunkPair(const ChannelSamples& a, const ChannelSamples& b, double sample_rate,
                                       int64_t from, int64_t to);
std::array<Crossings, 2> ScanChunkPairInBand(const ChannelSamples& a, const ChannelSamples& b, double sample_rate,
                                             const Band& band, int64_t from, int64_t to);
// Appends b to a.
void Append(Crossings& a, const Crossings& b);

// A run of at least six half-waves of nearly one length: a leader, or a
// stretch of equal bits in the data.
struct LeaderRun {
  size_t first = 0;        // index of the crossing that starts the run
  size_t last = 0;         // index of the crossing that ends it (the sync's start for a leader)
  double start = 0;        // time of `first`
  double end = 0;          // time of `last`
  double half_wave = 0;    // its median half-wave, in samples
  int count = 0;           // half-waves in the run
  int8_t polarity = 0;     // sign of the run's last half-wave
};

// The fewest half-waves a run has.
inline constexpr int kRunMinHalfWaves = 6;

// Runs whose half-wave lies between min_len and max_len samples.
std::vector<LeaderRun> FindRuns(const Crossings& c, double min_len, double max_len, int min_count = kRunMinHalfWaves);

}  // namespace velmora::reader
