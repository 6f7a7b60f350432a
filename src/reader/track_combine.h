// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The two tracks of a stereo recording made into one. Both heads read the
// same tape: its signal lies in both, a fraction of a millisecond apart and
// perhaps turned over, while the hiss of each channel is its own. Aligned and
// summed, each weighed by its own signal over its own noise, the signal adds
// up and the hiss only partly, so that a tape recorded far too low gives
// crossings and a timing no single track holds. A channel where the signal
// is gone (a dropout, a dead head) is weighed at nothing there.
#include <cstdint>
#include <optional>
#include <vector>

#include "reader/tape_reader.h"

namespace velmora::reader {

// How track B lies against track A.
struct TrackLag {
  double lag = 0;     // B's samples this much later than A's (fractional)
  int polarity = 0;   // B against A: 1 or -1; 0: the tracks share no signal to tell it
  double correlation = 0;  // the normalised cross-correlation at the lag
};

// B's lag against A, up to `max_lag` samples either way, from the
// cross-correlation of the two filtered channels (the hiss, independent
// between them, averages out of it); unknown where the correlation is not
// clearly above what the hiss alone gives over that many samples.
TrackLag MeasureTrackLag(const std::vector<float>& a, const std::vector<float>& b, int max_lag);

// Both channels aligned to A by the measured lag and summed with weights
// from each one's signal and noise power over short stretches (maximal-ratio
// combining), scaled so that the noise keeps one level; nothing where the
// tracks share no signal.
struct CombinedTrack {
  ChannelSamples channel;  // in A's time and polarity
  TrackLag lag;
};
std::optional<CombinedTrack> CombineTracks(const ChannelSamples& a, const ChannelSamples& b, double sample_rate);

// The signal's power over the noise's in the two tracks' sum, where the tape
// signal is loudest (a few pieces of the tape weighed, so that it costs
// little); 0 where the tracks share no signal.
double SumSignalToNoise(const ChannelSamples& a, const ChannelSamples& b, double sample_rate);

}  // namespace velmora::reader
