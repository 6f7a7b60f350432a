#include "support/tape_sim.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>

namespace velmora::test {

namespace {

// A first-order low-pass; a cheap stand-in for the roll-off of head and tape.
void LowPass(std::vector<double>& x, double hz, int rate) {
  const double a = 1.0 - std::exp(-2.0 * std::numbers::pi * hz / rate);
  double y = 0;
  for (double& v : x) {
    y += a * (v - y);
    v = y;
  }
}

void HighPass(std::vector<double>& x, double hz, int rate) {
  const double rc = 1.0 / (2.0 * std::numbers::pi * hz);
  const double dt = 1.0 / rate;
  const double a = rc / (rc + dt);
  double prev_in = 0;
  double y = 0;
  for (double& v : x) {
    y = a * (y + v - prev_in);
    prev_in = v;
    v = y;
  }
}

}  // namespace

std::vector<int16_t> SimulateChannel(const std::vector<int16_t>& clean, const TapeChannel& ch, int rate) {
  std::mt19937 random(ch.seed);
  std::normal_distribution<double> hiss(0.0, 1.0);

  // speed: the recording is the clean signal read at `speed` times the rate
  const size_t lead = static_cast<size_t>(ch.lead_in_s * rate);
  const size_t body = clean.empty() ? 0 : static_cast<size_t>((clean.size() - 1) / ch.speed) + 1;
  std::vector<double> x(lead + body, 0.0);
  for (size_t i = 0; i < body; ++i) {
    const double at = i * ch.speed;
    const size_t k = static_cast<size_t>(at);
    const double frac = at - k;
    const double next = k + 1 < clean.size() ? clean[k + 1] : clean[k];
    x[lead + i] = clean[k] * (1 - frac) + next * frac;
  }

  if (ch.lowpass_hz > 0) {
    LowPass(x, ch.lowpass_hz, rate);
    LowPass(x, ch.lowpass_hz, rate);
  }
  if (ch.highpass_hz > 0) HighPass(x, ch.highpass_hz, rate);
  for (const Dropout& d : ch.dropouts) {
    const size_t from = lead + static_cast<size_t>(d.start_s * rate);
    const size_t to = std::min(x.size(), from + static_cast<size_t>(d.length_s * rate));
    for (size_t i = from; i < to; ++i) x[i] *= d.depth;
  }

  std::vector<int16_t> out(x.size());
  for (size_t i = 0; i < x.size(); ++i) {
    double v = x[i] * ch.gain;
    if (ch.noise_rms > 0) v += ch.noise_rms * hiss(random);
    if (ch.hum > 0) v += ch.hum * std::sin(2.0 * std::numbers::pi * 50.0 * i / rate);
    if (ch.invert) v = -v;
    v += ch.dc;
    out[i] = static_cast<int16_t>(std::clamp(std::lround(v), -32768L, 32767L));
  }
  return out;
}

std::vector<int64_t> Interleave(const std::vector<int16_t>& a, const std::vector<int16_t>& b) {
  const size_t n = std::max(a.size(), b.size());
  std::vector<int64_t> frames;
  frames.reserve(2 * n);
  for (size_t i = 0; i < n; ++i) {
    frames.push_back(i < a.size() ? a[i] : 0);
    frames.push_back(i < b.size() ? b[i] : 0);
  }
  return frames;
}

}  // namespace velmora::test
