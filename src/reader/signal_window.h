// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A stretch of one channel, band-passed without moving any transition in
// time (each filter runs forwards and then backwards), with the running sum
// that lets a stage take the integral of the signal between any two times.
#include <cstdint>
#include <vector>

#include "reader/tape_reader.h"

namespace velmora::reader {

struct Band {
  double highpass_hz = 100.0;
  double lowpass_hz = 8000.0;
};

// The band for a clock's tape signal: hum and DC out below a third of the
// leader's fundamental, noise out above the short half-wave's harmonics.
Band BandForClock(int clock_mhz, double speed, double sample_rate);
// Wide enough for every clock, for finding leaders before the clock is known.
Band SearchBand(double sample_rate);
// Around one clock's leader tone at any tape speed, its odd harmonics out: a
// deck's AC coupling lets each leader half-wave sag towards the zero line,
// where the hiss splinters it into many crossings, while the tone's own
// fundamental keeps its period, so the leader's crossings are the tone's.
Band LeaderBand(int clock_mhz, double sample_rate);

// Filters samples [from, to) of a channel (clamped to the channel) into `out`,
// reading a margin on both sides so that the ends are settled.
void FilterStretch(const ChannelSamples& channel, double sample_rate, const Band& band, int64_t from, int64_t to,
                   std::vector<float>& out);

// The same for the same stretch of two channels at once (one loop carries
// both recursions, which halves the time of the scan's filtering).
void FilterStretchPair(const ChannelSamples& a, const ChannelSamples& b, double sample_rate, const Band& band,
                       int64_t from, int64_t to, std::vector<float>& out_a, std::vector<float>& out_b);

struct SignalWindow {
  int64_t first = 0;         // sample index of y[0]
  std::vector<float> y;
  std::vector<double> cum;   // cum[i]: the sum of y[0] .. y[i-1]

  int64_t end() const { return first + static_cast<int64_t>(y.size()); }
  // The running sum at time t (sample i covers [i - 0.5, i + 0.5)).
  double Cum(double t) const {
    double r = t - static_cast<double>(first) + 0.5;
    if (r <= 0) return 0.0;
    const double last = static_cast<double>(y.size());
    if (r >= last) return cum.back();
    const auto i = static_cast<size_t>(r);
    return cum[i] + (r - static_cast<double>(i)) * y[i];
  }
  double Integral(double a, double b) const { return Cum(b) - Cum(a); }
};

SignalWindow MakeWindow(const ChannelSamples& channel, double sample_rate, const Band& band, int64_t from,
                        int64_t to);

// The same with a cheaper high-pass, enough where only integrals over half
// cells are taken (they already average the noise above the band out): the
// mean over `width` samples around each sample taken off, which keeps every
// transition in place and takes off DC and hum.
SignalWindow MakeBlockWindow(const ChannelSamples& channel, int64_t from, int64_t to, int width);

}  // namespace velmora::reader
