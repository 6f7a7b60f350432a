// SPDX-License-Identifier: GPL-3.0-or-later
#include "reader/signal_window.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace velmora::reader {

namespace {

// A second-order Butterworth section (the audio cookbook's form).
struct Biquad {
  // The coefficients are stored already divided by a0, so a0 itself is not kept. The defaults pass
  // samples through unchanged.
  double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;

  // The cutoff becomes w, an angle per sample, and dividing sin(w) by sqrt(2) gives the
  // Butterworth damping. A constant input comes out at gain 1. The braces fill b0, b1, b2, a1, a2
  // in the order the fields are declared.
  static Biquad LowPass(double hz, double rate) {
    const double w = 2 * std::numbers::pi * hz / rate, c = std::cos(w), al = std::sin(w) / std::sqrt(2.0);
    const double a0 = 1 + al;
    return {(1 - c) / 2 / a0, (1 - c) / a0, (1 - c) / 2 / a0, -2 * c / a0, (1 - al) / a0};
  }
  // Here b0 + b1 + b2 is 0, so a constant input comes out as 0. hz must be above 0: at 0 the sum 1
  // + a1 + a2 vanishes, and RunPair divides by it.
  static Biquad HighPass(double hz, double rate) {
    const double w = 2 * std::numbers::pi * hz / rate, c = std::cos(w), al = std::sin(w) / std::sqrt(2.0);
    const double a0 = 1 + al;
    return {(1 + c) / 2 / a0, -(1 + c) / a0, (1 + c) / 2 / a0, -2 * c / a0, (1 - al) / a0};
  }

  // f then g over the same samples
  template <typename It>
  static void RunPair(const Biquad& f, const Biquad& g, It begin, It end) {
    if (begin == end) return;
    double fx1, fx2, fy1, fy2, gx1, gx2, gy1, gy2;
    {
      // Both sections start in the state a constant input of the first value would have left them
      // in. Starting from zeros would make an offset in the samples look like a step, and its
      // ringing would run into the stretch.
      const double v = *begin;
      fx1 = fx2 = v;
      fy1 = fy2 = v * (f.b0 + f.b1 + f.b2) / (1 + f.a1 + f.a2);
      gx1 = gx2 = fy1;
      gy1 = gy2 = fy1 * (g.b0 + g.b1 + g.b2) / (1 + g.a1 + g.a2);
    }
    for (It it = begin; it != end; ++it) {
      const double x = *it;
      // Results overwrite the samples in place, so the two earlier inputs live on in fx1 and fx2.
      // State stays in double; just the stored sample is rounded to float.
      const double fy = f.b0 * x + f.b1 * fx1 + f.b2 * fx2 - f.a1 * fy1 - f.a2 * fy2;
      fx2 = fx1;
      fx1 = x;
      fy2 = fy1;
      fy1 = fy;
      const double gy = g.b0 * fy + g.b1 * gx1 + g.b2 * gx2 - g.a1 * gy1 - g.a2 * gy2;
      gx2 = gx1;
      gx1 = fy;
      gy2 = gy1;
      gy1 = gy;
      *it = static_cast<float>(gy);
    }
  }

  template <typename It>
  void Run(It begin, It end) const {
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    // start from the first value as if it had always been there
    if (begin != end) {
      const double v = *begin;
      const double gain_dc = (b0 + b1 + b2) / (1 + a1 + a2);
      x1 = x2 = v;
      y1 = y2 = v * gain_dc;
    }
    for (It it = begin; it != end; ++it) {
      const double x = *it;
      const double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
      x2 = x1;
      x1 = x;
      y2 = y1;
      y1 = y;
      *it = static_cast<float>(y);
    }
  }
};

// For example, a 100 Hz high-pass at 44100 samples per second gives 1323 + 16 = 1339 samples. The
// floor of 20 Hz keeps a very low corner from asking for an unbounded margin.
int64_t MarginFor(const Band& band, double rate) {
  // the high-pass settles within a few of its periods
  return static_cast<int64_t>(std::ceil(3.0 * rate / std::max(band.highpass_hz, 20.0))) + 16;
}

}  // namespace

// Both corners rise in proportion to clock and speed. At 1 MHz and speed 1 the leader half-wave is
// 1.54 ms and the short one 0.385 ms, which gives about 97 Hz to 3636 Hz.
Band BandForClock(int clock_mhz, double speed, double sample_rate) {
  // the machine's leader half-wave lasts about 1.54 ms at 1 MHz, half that at 2 MHz
  const double leader_s = 1.54e-3 / std::max(clock_mhz, 1) / std::max(speed, 0.5);
  const double short_s = 0.25 * leader_s;
  Band b;
  b.highpass_hz = 0.3 / (2 * leader_s);
  // The cap stays below half the sample rate, beyond which the low-pass formula no longer
  // describes the wanted filter.
  b.lowpass_hz = std::min(1.4 / short_s, 0.45 * sample_rate);
  return b;
}

// The cap takes over below about 17800 samples per second: at 16000 the top is 7200 Hz.
Band SearchBand(double sample_rate) { return {100.0, std::min(8000.0, 0.45 * sample_rate)}; }

Band LeaderBand(int clock_mhz, double sample_rate) {
  // the leader's fundamental lies within 1 +- 0.25 of the nominal one; the
  // third harmonic of the slowest tape still lies above the band's top
  const double f0 = 1 / (2 * 1.54e-3 / std::max(clock_mhz, 1));
  // At 1 MHz f0 is about 325 Hz and the band 162 to 649 Hz. A tape at 0.75 speed has its third
  // harmonic near 731 Hz, still above the top.
  Band b;
  b.highpass_hz = 0.5 * f0;
  b.lowpass_hz = std::min(2.0 * f0, 0.45 * sample_rate);
  return b;
}

void FilterStretch(const ChannelSamples& channel, double rate, const Band& band, int64_t from, int64_t to,
                   std::vector<float>& out) {
  const auto n = static_cast<int64_t>(channel.size());
  // Clamping `to` against the clamped `from` turns a reversed or outlying range into an empty one,
  // so no size below goes negative.
  from = std::clamp<int64_t>(from, 0, n);
  to = std::clamp<int64_t>(to, from, n);
  const int64_t margin = MarginFor(band, rate);
  // The margin is needed after `to` as well, because the backward pass starts at b. At the
  // channel's ends it is cut short, and the starting state in RunPair has to do instead.
  const int64_t a = std::max<int64_t>(0, from - margin), b = std::min<int64_t>(n, to + margin);
  out.resize(static_cast<size_t>(b - a));
  if (!channel.narrow.empty()) {
    for (int64_t i = a; i < b; ++i) out[i - a] = channel.Narrow(channel.narrow[i]);
  } else {
    std::copy(channel.wide.begin() + a, channel.wide.begin() + b, out.begin());
  }
  const Biquad hp = Biquad::HighPass(band.highpass_hz, rate);
  const Biquad lp = Biquad::LowPass(band.lowpass_hz, rate);
  // both sections in one loop, forwards and then backwards: the two
  // recursions do not wait for each other
  Biquad::RunPair(hp, lp, out.begin(), out.end());
  // The backward pass undoes the forward pass's phase shift, and the attenuation counts twice: 3
  // dB at a corner becomes 6 dB.
  Biquad::RunPair(lp, hp, out.rbegin(), out.rend());
  // The tail goes first, since to - a counts from the untrimmed front. With a = 0, from = 1000 and
  // to = 2000, the samples from 2000 on go, then the first 1000, leaving 1000.
  out.erase(out.begin() + (to - a), out.end());
  out.erase(out.begin(), out.begin() + (from - a));
}

void FilterStretchPair(const ChannelSamples& ca, const ChannelSamples& cb, double rate, const Band& band,
                       int64_t from, int64_t to, std::vector<float>& out_a, std::vector<float>& out_b) {
  // The shorter channel bounds the stretch, so both outputs have the same length. They must be two
  // different vectors, as both are filled before filtering.
  const auto n = static_cast<int64_t>(std::min(ca.size(), cb.size()));
  from = std::clamp<int64_t>(from, 0, n);
  to = std::clamp<int64_t>(to, from, n);
  const int64_t margin = MarginFor(band, rate);
  const int64_t a = std::max<int64_t>(0, from - margin), b = std::min<int64_t>(n, to + margin);
  const auto len = static_cast<size_t>(b - a);
  std::array<std::vector<float>*, 2> out{&out_a, &out_b};
  std::array<const ChannelSamples*, 2> in{&ca, &cb};
  for (int l = 0; l < 2; ++l) {
    out[l]->resize(len);
    const ChannelSamples& c = *in[l];
    if (!c.narrow.empty()) {
      for (int64_t i = a; i < b; ++i) (*out[l])[i - a] = c.Narrow(c.narrow[i]);
    } else {
      std::copy(c.wide.begin() + a, c.wide.begin() + b, out[l]->begin());
    }
  }
  const Biquad hp = Biquad::HighPass(band.highpass_hz, rate);
  const Biquad lp = Biquad::LowPass(band.lowpass_hz, rate);
  // two lanes of two sections, forwards then backwards
  auto run = [&](const Biquad& f, const Biquad& g, bool backwards) {
    double fx1[2], fx2[2], fy1[2], fy2[2], gx1[2], gx2[2], gy1[2], gy2[2];
    // This must come before the priming below, which reads the first or last sample.
    if (len == 0) return;
    for (int l = 0; l < 2; ++l) {
      const double v = (*out[l])[backwards ? len - 1 : 0];
      fx1[l] = fx2[l] = v;
      fy1[l] = fy2[l] = v * (f.b0 + f.b1 + f.b2) / (1 + f.a1 + f.a2);
      gx1[l] = gx2[l] = fy1[l];
      gy1[l] = gy2[l] = fy1[l] * (g.b0 + g.b1 + g.b2) / (1 + g.a1 + g.a2);
    }
    float* pa = out_a.data();
    float* pb = out_b.data();
    for (size_t k = 0; k < len; ++k) {
      // Counting k upwards and mirroring it avoids an unsigned index running down past 0.
      const size_t i = backwards ? len - 1 - k : k;
      float* p[2] = {pa + i, pb + i};
      for (int l = 0; l < 2; ++l) {
        const double x = *p[l];
        const double fy = f.b0 * x + f.b1 * fx1[l] + f.b2 * fx2[l] - f.a1 * fy1[l] - f.a2 * fy2[l];
        fx2[l] = fx1[l];
        fx1[l] = x;
        fy2[l] = fy1[l];
        fy1[l] = fy;
        const double gy = g.b0 * fy + g.b1 * gx1[l] + g.b2 * gx2[l] - g.a1 * gy1[l] - g.a2 * gy2[l];
        gx2[l] = gx1[l];
        gx1[l] = fy;
        gy2[l] = gy1[l];
        gy1[l] = gy;
        *p[l] = static_cast<float>(gy);
      }
    }
  };
  run(hp, lp, false);
  run(lp, hp, true);
  for (int l = 0; l < 2; ++l) {
    out[l]->erase(out[l]->begin() + (to - a), out[l]->end());
    out[l]->erase(out[l]->begin(), out[l]->begin() + (from - a));
  }
}

SignalWindow MakeWindow(const ChannelSamples& channel, double rate, const Band& band, int64_t from, int64_t to) {
  SignalWindow w;
  const auto n = static_cast<int64_t>(channel.size());
  // Clamped just as FilterStretch clamps it, so that `first` is the sample y[0] came from.
  w.first = std::clamp<int64_t>(from, 0, n);
  FilterStretch(channel, rate, band, from, to, w.y);
  // One entry more than y: samples 1, 2 give sums 0, 1, 3. An empty window still holds the single
  // 0 that Cum returns.
  w.cum.resize(w.y.size() + 1);
  double s = 0;
  w.cum[0] = 0;
  for (size_t i = 0; i < w.y.size(); ++i) {
    s += w.y[i];
    w.cum[i + 1] = s;
  }
  return w;
}

SignalWindow MakeBlockWindow(const ChannelSamples& channel, int64_t from, int64_t to, int width) {
  SignalWindow w;
  const auto n = static_cast<int64_t>(channel.size());
  from = std::clamp<int64_t>(from, 0, n);
  to = std::clamp<int64_t>(to, from, n);
  w.first = from;
  // The mean spans 2 * half + 1 samples, an odd count centred on its sample: widths 4 and 5 both
  // take 5, and widths below 4 take 3.
  const int64_t half = std::max(1, width / 2);
  const int64_t a = std::max<int64_t>(0, from - half), b = std::min<int64_t>(n, to + half + 1);
  // running sums of the raw samples over [a, b)
  std::vector<double> raw(static_cast<size_t>(b - a) + 1, 0.0);
  std::vector<float> x(static_cast<size_t>(b - a));
  if (!channel.narrow.empty()) {
    for (int64_t i = a; i < b; ++i) x[i - a] = channel.Narrow(channel.narrow[i]);
  } else {
    std::copy(channel.wide.begin() + a, channel.wide.begin() + b, x.begin());
  }
  // With these sums each mean costs two lookups, whatever the width.
  for (size_t i = 0; i < x.size(); ++i) raw[i + 1] = raw[i] + x[i];
  w.y.resize(static_cast<size_t>(to - from));
  w.cum.resize(w.y.size() + 1);
  w.cum[0] = 0;
  double s = 0;
  for (int64_t i = from; i < to; ++i) {
    // Near the channel's ends the span shrinks and the divisor with it. Sample i itself is in the
    // span, so hi - lo is at least 1.
    const int64_t lo = std::max(a, i - half), hi = std::min(b, i + half + 1);
    // With half = 1 and samples 2, 4, 9, raw is 0, 2, 6, 15; the middle mean is 15 / 3 = 5 and the
    // sample becomes -1.
    const double mean = (raw[hi - a] - raw[lo - a]) / static_cast<double>(hi - lo);
    const double v = x[i - a] - mean;
    w.y[i - from] = static_cast<float>(v);
    s += v;
    w.cum[i - from + 1] = s;
  }
  return w;
}

}  // namespace velmora::reader
