// SPDX-License-Identifier: GPL-3.0-or-later
#include "reader/track_combine.h"

#include <algorithm>
#include <cmath>

#include "reader/signal_window.h"

namespace velmora::reader {

namespace {

// The tracks' skew is well under this (a head a few minutes of arc off).
constexpr double kMaxLagSeconds = 0.5e-3;
// A correlation at the lag this many times what the hiss alone gives over
// the samples taken is the tracks' shared signal; the hiss alone gives about
// 1 / sqrt(n / kSamplesPerFreedom), neighbouring filtered samples being far
// from independent.
constexpr double kLagSignificance = 6;
constexpr double kSamplesPerFreedom = 4;
// The stretches over which each channel's signal is weighed: shorter than a
// dropout, long enough to hold a few of the leader's half-waves at 4 MHz.
constexpr double kWeighSeconds = 4e-3;
// Where a channel's own signal cannot be told from its noise, it is weighed
// as if it held this share of its noise in signal: the two channels then add
// as two of equal worth, the hiss of neither swamping the other's.
constexpr double kSignalFloor = 0.05;
// The noise alone: the quietest of stretches this many times longer (their
// power then varies little), below which this share of them lies.
constexpr size_t kQuietStretches = 8;
constexpr double kQuietShare = 0.05;
// The sum's signal over its noise is judged on this many pieces of the tape
// of this length, spread over it, at the stretch below which this share of
// the stretches lies: the signal where the tape holds it, not the silence
// between programs.
constexpr int64_t kProbePieces = 8;
constexpr double kProbeSeconds = 2.0;
constexpr double kLoudShare = 0.9;

double Dot(const std::vector<float>& a, const std::vector<float>& b, int lag, size_t step) {
  const auto n = static_cast<int64_t>(std::min(a.size(), b.size()));
  double s = 0;
  for (int64_t i = std::max<int64_t>(0, -lag); i + lag < n && i < n; i += static_cast<int64_t>(step))
    s += static_cast<double>(a[static_cast<size_t>(i)]) * b[static_cast<size_t>(i + lag)];
  return s;
}

// b at the fractional sample t, by the cubic through its four neighbours.
float At(const std::vector<float>& b, double t) {
  const auto n = static_cast<int64_t>(b.size());
  const auto i = static_cast<int64_t>(std::floor(t));
  const double f = t - static_cast<double>(i);
  auto v = [&](int64_t k) { return k < 0 || k >= n ? 0.0 : static_cast<double>(b[static_cast<size_t>(k)]); };
  const double p0 = v(i - 1), p1 = v(i), p2 = v(i + 1), p3 = v(i + 2);
  return static_cast<float>(p1 + f * (-p0 / 3 - p1 / 2 + p2 - p3 / 6) + f * f * ((p0 + p2) / 2 - p1) +
                            f * f * f * ((p3 - p0) / 6 + (p1 - p2) / 2));
}

// Each channel's noise power, told two ways, each of which can only err
// high: a stretch's power is its signal plus the noise, and its signal goes
// with the signal both channels share (their cross-power), so the line
// through (cross-power, power) over the stretches meets zero signal at the
// noise (high where this channel holds signal the other lost in a dropout);
// and the quietest of longer stretches hold the noise alone (high where the
// tape holds no silence).
double NoisePower(const std::vector<double>& power, const std::vector<double>& cross) {
  const size_t n = power.size();
  std::vector<double> longer;
  for (size_t k = 0; k + kQuietStretches <= n; k += kQuietStretches) {
    double sum = 0;
    for (size_t j = k; j < k + kQuietStretches; ++j) sum += power[j];
    longer.push_back(sum / kQuietStretches);
  }
  if (longer.empty()) longer = power;
  const size_t at = static_cast<size_t>(kQuietShare * static_cast<double>(longer.size() - 1));
  std::nth_element(longer.begin(), longer.begin() + static_cast<std::ptrdiff_t>(at), longer.end());
  const double quietest = longer[at];
  double mx = 0, my = 0;
  for (size_t k = 0; k < n; ++k) {
    mx += cross[k];
    my += power[k];
  }
  mx /= static_cast<double>(n);
  my /= static_cast<double>(n);
  double sxx = 0, sxy = 0;
  for (size_t k = 0; k < n; ++k) {
    sxx += (cross[k] - mx) * (cross[k] - mx);
    sxy += (cross[k] - mx) * (power[k] - my);
  }
  if (sxx <= 0) return quietest;
  const double slope = sxy / sxx, at_zero = my - slope * mx;
  if (slope <= 0 || at_zero <= 0) return quietest;
  return std::min(at_zero, quietest);
}

// Each stretch's power in a and in b, and the power they share.
void Powers(const std::vector<float>& a, const std::vector<float>& b, size_t width, std::vector<double>& pa,
            std::vector<double>& pb, std::vector<double>& pab) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t from = 0; from + width / 2 < n; from += width) {
    const size_t to = std::min(n, from + width);
    double sa = 0, sb = 0, sab = 0;
    for (size_t i = from; i < to; ++i) {
      sa += static_cast<double>(a[i]) * a[i];
      sb += static_cast<double>(b[i]) * b[i];
      sab += static_cast<double>(a[i]) * b[i];
    }
    const auto m = static_cast<double>(to - from);
    pa.push_back(sa / m);
    pb.push_back(sb / m);
    pab.push_back(std::max(sab / m, 0.0));
  }
}

// b brought to a's time and polarity
std::vector<float> Aligned(const std::vector<float>& b, const TrackLag& lag) {
  std::vector<float> out(b.size());
  for (size_t i = 0; i < b.size(); ++i) out[i] = static_cast<float>(lag.polarity) * At(b, static_cast<double>(i) + lag.lag);
  return out;
}

size_t WeighWidth(double rate) { return static_cast<size_t>(std::max(8.0, std::round(kWeighSeconds * rate))); }
int MaxLag(double rate) { return std::max(1, static_cast<int>(std::ceil(kMaxLagSeconds * rate))); }

}  // namespace

double SumSignalToNoise(const ChannelSamples& ca, const ChannelSamples& cb, double rate) {
  const auto frames = static_cast<int64_t>(std::min(ca.size(), cb.size()));
  const auto piece = static_cast<int64_t>(kProbeSeconds * rate);
  const int64_t pieces = std::clamp<int64_t>(frames / std::max<int64_t>(piece, 1), 1, kProbePieces);
  // the pieces end to end: the lag is one for the whole tape
  std::vector<float> a, b, fa, fb;
  for (int64_t k = 0; k < pieces; ++k) {
    const int64_t from = frames * k / pieces, to = std::min(frames, from + piece);
    FilterStretchPair(ca, cb, rate, SearchBand(rate), from, to, fa, fb);
    a.insert(a.end(), fa.begin(), fa.end());
    b.insert(b.end(), fb.begin(), fb.end());
  }
  const TrackLag lag = MeasureTrackLag(a, b, MaxLag(rate));
  if (lag.polarity == 0) return 0;
  const std::vector<float> bb = Aligned(b, lag);
  std::vector<double> pa, pb, pab;
  Powers(a, bb, WeighWidth(rate), pa, pb, pab);
  if (pa.empty()) return 0;
  const double na = NoisePower(pa, pab), nb = NoisePower(pb, pab);
  if (na <= 0 || nb <= 0) return 0;
  std::vector<double> snr(pa.size());
  for (size_t k = 0; k < pa.size(); ++k) snr[k] = std::max(pa[k] - na, 0.0) / na + std::max(pb[k] - nb, 0.0) / nb;
  const size_t at = static_cast<size_t>(kLoudShare * static_cast<double>(snr.size() - 1));
  std::nth_element(snr.begin(), snr.begin() + static_cast<std::ptrdiff_t>(at), snr.end());
  return snr[at];
}

TrackLag MeasureTrackLag(const std::vector<float>& a, const std::vector<float>& b, int max_lag) {
  TrackLag out;
  const size_t n = std::min(a.size(), b.size());
  if (n < 64 || max_lag < 1) return out;
  // every second sample: the filtered signal is far oversampled, and the
  // lag's trough and peak stand out as well
  constexpr size_t kStep = 2;
  const double ea = Dot(a, a, 0, kStep), eb = Dot(b, b, 0, kStep);
  if (ea <= 0 || eb <= 0) return out;
  const double norm = std::sqrt(ea * eb);
  std::vector<double> r(static_cast<size_t>(2 * max_lag + 1));
  size_t best = 0;
  for (int l = -max_lag; l <= max_lag; ++l) {
    const auto k = static_cast<size_t>(l + max_lag);
    r[k] = Dot(a, b, l, kStep) / norm;
    if (std::fabs(r[k]) > std::fabs(r[best])) best = k;
  }
  const double taken = static_cast<double>(n) / kStep;
  if (std::fabs(r[best]) < kLagSignificance / std::sqrt(taken / kSamplesPerFreedom)) return out;
  out.polarity = r[best] > 0 ? 1 : -1;
  out.correlation = std::fabs(r[best]);
  out.lag = static_cast<double>(best) - max_lag;
  // the peak between samples, from the parabola through it and its neighbours
  if (best > 0 && best + 1 < r.size()) {
    const double y0 = r[best - 1] * out.polarity, y1 = r[best] * out.polarity, y2 = r[best + 1] * out.polarity;
    const double d = y0 - 2 * y1 + y2;
    if (d < 0) out.lag += std::clamp(0.5 * (y0 - y2) / d, -0.5, 0.5);
  }
  return out;
}

std::optional<CombinedTrack> CombineTracks(const ChannelSamples& ca, const ChannelSamples& cb, double rate) {
  const auto frames = static_cast<int64_t>(std::min(ca.size(), cb.size()));
  if (frames == 0) return std::nullopt;
  std::vector<float> a, b;
  FilterStretchPair(ca, cb, rate, SearchBand(rate), 0, frames, a, b);
  const TrackLag lag = MeasureTrackLag(a, b, MaxLag(rate));
  if (lag.polarity == 0) return std::nullopt;
  const auto n = static_cast<size_t>(frames);
  const std::vector<float> bb = Aligned(b, lag);
  b = {};

  const size_t width = WeighWidth(rate);
  std::vector<double> pa, pb, pab;
  Powers(a, bb, width, pa, pb, pab);
  const size_t count = pa.size();
  if (count == 0) return std::nullopt;
  const double na = NoisePower(pa, pab), nb = NoisePower(pb, pab);
  if (na <= 0 || nb <= 0) return std::nullopt;

  // each channel's weight per stretch: its signal's amplitude over its noise
  // power, the signal the stretch's power above the noise, its neighbours
  // taken in to steady it
  std::vector<double> wa(count), wb(count);
  for (size_t k = 0; k < count; ++k) {
    const size_t lo = k > 0 ? k - 1 : k, hi = k + 1 < count ? k + 1 : k;
    const double sa = (pa[lo] + 2 * pa[k] + pa[hi]) / 4 - na, sb = (pb[lo] + 2 * pb[k] + pb[hi]) / 4 - nb;
    wa[k] = std::sqrt(std::max(sa, 0.0) + kSignalFloor * na) / na;
    wb[k] = std::sqrt(std::max(sb, 0.0) + kSignalFloor * nb) / nb;
  }
  // the sum's noise held at the channels' own level
  const double level = std::sqrt((na + nb) / 2);
  std::vector<float> out(n);
  for (size_t i = 0; i < n; ++i) {
    // weights between the stretches' middles drawn straight
    const double pos = (static_cast<double>(i) + 0.5) / static_cast<double>(width) - 0.5;
    const auto k0 = static_cast<size_t>(std::clamp(std::floor(pos), 0.0, static_cast<double>(count - 1)));
    const size_t k1 = std::min(k0 + 1, count - 1);
    const double f = std::clamp(pos - static_cast<double>(k0), 0.0, 1.0);
    const double w0 = wa[k0] + f * (wa[k1] - wa[k0]), w1 = wb[k0] + f * (wb[k1] - wb[k0]);
    const double scale = level / std::sqrt(w0 * w0 * na + w1 * w1 * nb);
    out[i] = static_cast<float>((w0 * a[i] + w1 * bb[i]) * scale);
  }
  CombinedTrack combined;
  combined.channel.wide = std::move(out);
  combined.lag = lag;
  return combined;
}

}  // namespace velmora::reader
