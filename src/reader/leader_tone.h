// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Leaders found as a tone: a leader is a long run of equal half-waves, a
// tone at 1 / (2 leader) with nearly all its energy in one frequency. Where
// the signal lies near or under the noise, its zero crossings are the
// noise's, yet the tone summed coherently over many of its periods stands far
// above it. A short-time spectrum at a few frequencies around each clock's
// leader (enough to cover any tape speed) tells where a leader is, how long
// its half-wave is, and about where it ends; where exactly it ends and its
// polarity are left to the start search.
#include <cstdint>
#include <vector>

#include "reader/tape_reader.h"

namespace velmora::reader {

// A stretch of one channel where the leader tone of one clock is heard.
struct ToneLeader {
  double start = 0;      // in samples: the first frame's start
  double end = 0;        // the last frame's end (the leader ends about here)
  double half_wave = 0;  // in samples, from the tone's frequency
  double coherence = 0;  // the mean share of the stretch's energy in the tone, 0..1

  double HalfWaves() const { return half_wave > 0 ? (end - start) / half_wave : 0; }
};

// The frame, in leader half-waves, over which the tone is summed, and its step.
inline constexpr double kToneFrameHalfWaves = 24;
inline constexpr double kToneHopHalfWaves = 4;
// The share of a frame's in-band energy a leader puts into its tone, in a
// frame and on average over the leader. Noise alone puts about
// 1 / kToneFrameHalfWaves there (more where the deck narrows its band, and
// now and then a few times that), a clean leader about 0.8.
inline constexpr double kToneCoherence = 0.35;
inline constexpr double kToneLeaderCoherence = 0.4;

// The stretches of a channel where the leader of `clock_mhz` is heard, at any
// speed within the leader's speed range, in tape order; stretches shorter
// than `min_half_waves` are left out. Only samples [from, to) are listened
// to where `to` is given (the whole channel by default).
std::vector<ToneLeader> FindToneLeaders(const ChannelSamples& channel, double sample_rate, int clock_mhz,
                                        double min_half_waves, int threads = 1, int64_t from = 0, int64_t to = -1);

}  // namespace velmora::reader
