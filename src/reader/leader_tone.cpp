// SPDX-License-Identifier: GPL-3.0-or-later
#include "reader/leader_tone.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

#include "reader/leaders.h"
#include "reader/parallel.h"
#include "reader/signal_window.h"

namespace velmora::reader {

namespace {

// The frequencies tried lie this close together, in the clock's leader
// frequency: half the frame's resolution, so a tone between two loses little.
constexpr double kBinStep = 1.0 / kToneFrameHalfWaves;
// The band the frame's energy is taken in, around the leader's frequency:
// the leader's fundamental and the data's (its long and short half-waves),
// hum and most of the hiss outside.
constexpr double kBandLow = 0.5;
constexpr double kBandHigh = 2.5;
// Frames off the tone inside a leader (a dropout) that still leave it one.
constexpr int kFramesLostInALeader = 2;
// Neighbouring frames of one leader lie within this many frequencies tried.
constexpr double kSameTone = 1.5;
// Hops summed per thread's piece of the channel.
constexpr int64_t kHopsPerPiece = 4096;

struct Hop {
  std::vector<std::complex<double>> sum;  // per frequency tried
  double energy = 0;
};

}  // namespace

std::vector<ToneLeader> FindToneLeaders(const ChannelSamples& channel, double rate, int clock, double min_half_waves,
                                        int threads, int64_t listen_from, int64_t listen_to) {
  std::vector<ToneLeader> out;
  const double h0 = NominalLeaderSeconds(clock) * rate;  // samples
  const auto hop = static_cast<int64_t>(std::lround(kToneHopHalfWaves * h0));
  const auto hops_per_frame = static_cast<int64_t>(std::lround(kToneFrameHalfWaves / kToneHopHalfWaves));
  const auto n = static_cast<int64_t>(channel.size());
  if (listen_to < 0 || listen_to > n) listen_to = n;
  listen_from = std::clamp<int64_t>(listen_from, 0, listen_to);
  if (hop < 1) return out;
  // the hops lie on the channel's own grid, so that a stretch's hops are the whole channel's
  const int64_t h_first = (listen_from + hop - 1) / hop;
  const int64_t hops = std::max<int64_t>(listen_to / hop - h_first, 0);
  if (hops < hops_per_frame) return out;

  // frequencies in cycles per sample, slowest tape (longest half-wave) first
  const double f0 = 1.0 / (2 * h0);
  std::vector<double> freq;
  for (double f = f0 / (1 + kLeaderSpeedRange); f <= f0 / (1 - kLeaderSpeedRange); f += kBinStep * f0)
    freq.push_back(f);
  const size_t nf = freq.size();

  Band band;
  band.highpass_hz = kBandLow * f0 * rate;
  band.lowpass_hz = std::min(kBandHigh * f0 * rate, 0.45 * rate);

  std::vector<Hop> sums(static_cast<size_t>(hops));
  const auto pieces = static_cast<size_t>((hops + kHopsPerPiece - 1) / kHopsPerPiece);
  ParallelFor(pieces, threads, [&](size_t p) {
    const int64_t h_from = static_cast<int64_t>(p) * kHopsPerPiece, h_to = std::min(hops, h_from + kHopsPerPiece);
    const int64_t from = (h_first + h_from) * hop, to = (h_first + h_to) * hop;
    std::vector<float> y;
    FilterStretch(channel, rate, band, from, to, y);
    // each frequency's phase carried from sample to sample by a rotation;
    // the phase is the tape's time, so the hops' sums add up into frames
    std::vector<double> rot_re(nf), rot_im(nf), re(nf), im(nf), sum_re(nf), sum_im(nf);
    for (size_t j = 0; j < nf; ++j) {
      rot_re[j] = std::cos(-2 * std::numbers::pi * freq[j]);
      rot_im[j] = std::sin(-2 * std::numbers::pi * freq[j]);
    }
    for (size_t j = 0; j < nf; ++j) {
      const double phase = -2 * std::numbers::pi * std::fmod(freq[j] * static_cast<double>(from), 1.0);
      re[j] = std::cos(phase);
      im[j] = std::sin(phase);
    }
    for (int64_t h = h_from; h < h_to; ++h) {
      Hop& s = sums[static_cast<size_t>(h)];
      const int64_t a = (h_first + h) * hop;
      for (size_t j = 0; j < nf; ++j) {
        // brought back to unit length: the rounding of the rotations would
        // otherwise let it drift over a long recording
        const double m = 1 / std::sqrt(re[j] * re[j] + im[j] * im[j]);
        re[j] *= m;
        im[j] *= m;
        sum_re[j] = sum_im[j] = 0;
      }
      const float* x = y.data() + (a - from);
      double energy = 0;
      for (int64_t i = 0; i < hop; ++i) {
        const double v = x[i];
        energy += v * v;
        for (size_t j = 0; j < nf; ++j) {
          sum_re[j] += v * re[j];
          sum_im[j] += v * im[j];
          const double r = re[j] * rot_re[j] - im[j] * rot_im[j];
          im[j] = re[j] * rot_im[j] + im[j] * rot_re[j];
          re[j] = r;
        }
      }
      s.energy = energy;
      s.sum.resize(nf);
      for (size_t j = 0; j < nf; ++j) s.sum[j] = {sum_re[j], sum_im[j]};
    }
  });

  // per frame: the frequency whose share of the frame's energy is largest
  struct Frame {
    double coherence = 0;
    double bin = 0;  // fractional, between the frequencies tried
  };
  const int64_t frames = hops - hops_per_frame + 1;
  const double frame_len = static_cast<double>(hop * hops_per_frame);
  std::vector<Frame> fr(static_cast<size_t>(std::max<int64_t>(frames, 0)));
  ParallelFor(fr.size(), threads, [&](size_t k) {
    std::vector<double> power(nf, 0.0);
    double energy = 0;
    std::vector<std::complex<double>> x(nf);
    for (int64_t h = 0; h < hops_per_frame; ++h) {
      const Hop& s = sums[k + static_cast<size_t>(h)];
      energy += s.energy;
      for (size_t j = 0; j < nf; ++j) x[j] += s.sum[j];
    }
    if (energy <= 0) return;
    size_t best = 0;
    for (size_t j = 0; j < nf; ++j) {
      power[j] = std::norm(x[j]);
      if (power[j] > power[best]) best = j;
    }
    Frame f;
    f.coherence = power[best] / (frame_len / 2 * energy);
    f.bin = static_cast<double>(best);
    if (best > 0 && best + 1 < nf) {
      // the peak of a parabola through the magnitudes
      const double a = std::sqrt(power[best - 1]), b = std::sqrt(power[best]), c = std::sqrt(power[best + 1]);
      const double den = a - 2 * b + c;
      if (den < 0) f.bin += std::clamp(0.5 * (a - c) / den, -0.5, 0.5);
    }
    fr[k] = f;
  });

  auto freq_at = [&](double bin) { return freq.front() + bin * kBinStep * f0; };
  // runs of frames on the tone, a few lost frames (a dropout) bridged
  size_t k = 0;
  while (k < fr.size()) {
    if (fr[k].coherence < kToneCoherence) {
      ++k;
      continue;
    }
    const size_t first = k;
    size_t last = k;
    double weight = 0, f_sum = 0, c_sum = 0;
    int on = 0;
    double bin = fr[k].bin;
    for (size_t i = k; i < fr.size() && i <= last + kFramesLostInALeader; ++i) {
      if (fr[i].coherence < kToneCoherence) continue;
      if (std::fabs(fr[i].bin - bin) > kSameTone) break;
      last = i;
      bin = fr[i].bin;
      weight += fr[i].coherence;
      f_sum += fr[i].coherence * freq_at(fr[i].bin);
      c_sum += fr[i].coherence;
      ++on;
    }
    k = last + 1;
    ToneLeader l;
    l.start = static_cast<double>((h_first + static_cast<int64_t>(first)) * hop);
    l.end = static_cast<double>((h_first + static_cast<int64_t>(last)) * hop) + frame_len;
    l.half_wave = 1.0 / (2 * f_sum / weight);
    l.coherence = c_sum / on;
    if (l.HalfWaves() >= min_half_waves && l.coherence >= kToneLeaderCoherence) out.push_back(l);
  }
  return out;
}

}  // namespace velmora::reader
