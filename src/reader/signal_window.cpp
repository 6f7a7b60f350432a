#include "reader/signal_window.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace velmora::reader {

namespace {

// A second-order Butterworth section (the audio cookbook's form).
struct Biquad {
  double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;

  static Biquad LowPass(double hz, double rate) {
    const double w = 2 * std::numbers::pi * hz / rate, c = std::cos(w), al = std::sin(w) / std::sqrt(2.0);
    const double a0 = 1 + al;
    return {(1 - c) / 2 / a0, (1 - c) / a0, (1 - c) / 2 / a0, -2 * c / a0, (1 - al) / a0};
  }
  static Biquad HighPass(double hz, double rate) {
    const double w = 2 * std::numbers::pi * hz / rate, c = std::cos(w), al = std::sin(w) / std::sqrt(2.0);
    const double a0 = 1 + al;
    return {(1 + c) / 2 / a0, -(1 + c) / a0, (1 + c) / 2 / a0, -2 * c / a0, (1 - al) / a0};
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

int64_t MarginFor(const Band& band, double rate) {
  // the high-pass settles within a few of its periods
  return static_cast<int64_t>(std::ceil(3.0 * rate / std::max(band.highpass_hz, 20.0))) + 16;
}

}  // namespace

Band BandForClock(int clock_mhz, double speed, double sample_rate) {
  // the machine's leader half-wave lasts about 1.54 ms at 1 MHz, half that at 2 MHz
  const double leader_s = 1.54e-3 / std::max(clock_mhz, 1) / std::max(speed, 0.5);
  const double short_s = 0.25 * leader_s;
  Band b;
  b.highpass_hz = 0.3 / (2 * leader_s);
  b.lowpass_hz = std::min(1.4 / short_s, 0.45 * sample_rate);
  return b;
}

Band SearchBand(double sample_rate) { return {100.0, std::min(8000.0, 0.45 * sample_rate)}; }

void FilterStretch(const ChannelSamples& channel, double rate, const Band& band, int64_t from, int64_t to,
                   std::vector<float>& out) {
  const auto n = static_cast<int64_t>(channel.size());
  from = std::clamp<int64_t>(from, 0, n);
  to = std::clamp<int64_t>(to, from, n);
  const int64_t margin = MarginFor(band, rate);
  const int64_t a = std::max<int64_t>(0, from - margin), b = std::min<int64_t>(n, to + margin);
  std::vector<float> work(static_cast<size_t>(b - a));
  if (!channel.narrow.empty()) {
    for (int64_t i = a; i < b; ++i) work[i - a] = channel.narrow[i] * (1.0f / 32768.0f);
  } else {
    std::copy(channel.wide.begin() + a, channel.wide.begin() + b, work.begin());
  }
  const Biquad hp = Biquad::HighPass(band.highpass_hz, rate);
  const Biquad lp = Biquad::LowPass(band.lowpass_hz, rate);
  hp.Run(work.begin(), work.end());
  lp.Run(work.begin(), work.end());
  lp.Run(work.rbegin(), work.rend());
  hp.Run(work.rbegin(), work.rend());
  out.assign(work.begin() + (from - a), work.begin() + (to - a));
}

SignalWindow MakeWindow(const ChannelSamples& channel, double rate, const Band& band, int64_t from, int64_t to) {
  SignalWindow w;
  const auto n = static_cast<int64_t>(channel.size());
  w.first = std::clamp<int64_t>(from, 0, n);
  FilterStretch(channel, rate, band, from, to, w.y);
  w.cum.resize(w.y.size() + 1);
  double s = 0;
  w.cum[0] = 0;
  for (size_t i = 0; i < w.y.size(); ++i) {
    s += w.y[i];
    w.cum[i + 1] = s;
  }
  return w;
}

}  // namespace velmora::reader
