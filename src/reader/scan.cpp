// SPDX-License-Identifier: GPL-3.0-or-later
#include "reader/scan.h"

#include <algorithm>
#include <cmath>

#include "reader/signal_window.h"

namespace velmora::reader {

namespace {

// The crossings of a filtered stretch y that begins at sample `a`, those in [from, to) kept.
Crossings Hysteresis(const std::vector<float>& y, double rate, int64_t a, int64_t from, int64_t to) {
  // threshold: a quarter of the mean magnitude over 2 ms around each sample
  const auto half = std::max<int64_t>(1, static_cast<int64_t>(0.001 * rate));
  const auto len = static_cast<int64_t>(y.size());
  std::vector<float> threshold(static_cast<size_t>(len));
  {
    double window = 0;  // the sum of |y| over [i - half, i + half]
    for (int64_t k = 0; k <= std::min(half, len - 1); ++k) window += std::fabs(y[k]);
    auto edge = [&](int64_t i) {
      const int64_t lo = std::max<int64_t>(0, i - half), hi = std::min<int64_t>(len - 1, i + half);
      threshold[i] = static_cast<float>(0.25 * window / static_cast<double>(hi - lo + 1) + 1e-9);
      if (i + half + 1 < len) window += std::fabs(y[i + half + 1]);
      if (i - half >= 0) window -= std::fabs(y[i - half]);
    };
    const double inner = 0.25 / static_cast<double>(2 * half + 1);
    int64_t i = 0;
    for (; i < std::min(half, len); ++i) edge(i);
    for (; i + half + 1 < len; ++i) {
      threshold[i] = static_cast<float>(inner * window + 1e-9);
      window += std::fabs(y[i + half + 1]) - std::fabs(y[i - half]);
    }
    for (; i < len; ++i) edge(i);
  }

  Crossings out;
  out.time.reserve(static_cast<size_t>((to - from) / 6 + 16));
  out.sign.reserve(out.time.capacity());
  int state = 0;
  for (int64_t i = 0; i < len; ++i) {
    const float th = threshold[i];
    const int z = (y[i] > th) - (y[i] < -th);
    if (z == 0 || z == state) continue;
    if (state != 0) {
      // the crossing is the last change of sign before the flip
      int64_t k = i;
      while (k > 0 && (y[k - 1] < 0) == (y[k] < 0)) --k;
      if (k > 0) {
        const double d = y[k - 1] - y[k];
        const double t = static_cast<double>(k - 1) + (d != 0 ? y[k - 1] / d : 0.5) + static_cast<double>(a);
        if (t >= static_cast<double>(from) && t < static_cast<double>(to)) {
          out.time.push_back(t);
          out.sign.push_back(static_cast<int8_t>(z));
        }
      }
    }
    state = z;
  }
  return out;
}

// enough for the hysteresis to have settled on the right side by `from`
int64_t ScanMargin(double rate) { return static_cast<int64_t>(0.03 * rate) + 8; }

}  // namespace

Crossings ScanChunk(const ChannelSamples& channel, double rate, int64_t from, int64_t to) {
  return ScanChunkInBand(channel, rate, SearchBand(rate), from, to);
}

Crossings ScanChunkInBand(const ChannelSamples& channel, double rate, const Band& band, int64_t from, int64_t to) {
  const auto n = static_cast<int64_t>(channel.size());
  from = std::clamp<int64_t>(from, 0, n);
  to = std::clamp<int64_t>(to, from, n);
  const int64_t a = std::max<int64_t>(0, from - ScanMargin(rate)), b = std::min<int64_t>(n, to + ScanMargin(rate));
  std::vector<float> y;
  FilterStretch(channel, rate, band, a, b, y);
  return Hysteresis(y, rate, a, from, to);
}

std::array<Crossings, 2> ScanChunkPair(const ChannelSamples& ca, const ChannelSamples& cb, double rate, int64_t from,
                                       int64_t to) {
  return ScanChunkPairInBand(ca, cb, rate, SearchBand(rate), from, to);
}

std::array<Crossings, 2> ScanChunkPairInBand(const ChannelSamples& ca, const ChannelSamples& cb, double rate,
                                             const Band& band, int64_t from, int64_t to) {
  const auto n = static_cast<int64_t>(std::min(ca.size(), cb.size()));
  from = std::clamp<int64_t>(from, 0, n);
  to = std::clamp<int64_t>(to, from, n);
  const int64_t a = std::max<int64_t>(0, from - ScanMargin(rate)), b = std::min<int64_t>(n, to + ScanMargin(rate));
  std::vector<float> ya, yb;
  FilterStretchPair(ca, cb, rate, band, a, b, ya, yb);
  return {Hysteresis(ya, rate, a, from, to), Hysteresis(yb, rate, a, from, to)};
}

void Append(Crossings& a, const Crossings& b) {
  a.time.insert(a.time.end(), b.time.begin(), b.time.end());
  a.sign.insert(a.sign.end(), b.sign.begin(), b.sign.end());
}

std::vector<LeaderRun> FindRuns(const Crossings& c, double min_len, double max_len, int min_count) {
  std::vector<LeaderRun> runs;
  const size_t n = c.size();
  if (n < 2) return runs;
  auto len = [&](size_t k) { return c.time[k + 1] - c.time[k]; };
  size_t i = 0;
  std::vector<double> lens;
  while (i + 1 < n) {
    const double d = len(i);
    if (d < min_len * 0.85 || d > max_len * 1.15) {
      ++i;
      continue;
    }
    // grow the run while each half-wave stays near the run's mean; a noise
    // blip near the zero line splits a half-wave into three, which are
    // taken together again
    lens.assign(1, d);
    double sum = d;
    size_t j = i + 1;
    while (j + 1 < n) {
      const double mean = sum / static_cast<double>(lens.size());
      const double e = len(j);
      if (std::fabs(e / mean - 1.0) <= 0.18) {
        lens.push_back(e);
        sum += e;
        ++j;
        continue;
      }
      if (j + 3 < n) {
        // one of the three is the half-wave's body, the other two a blip
        const double a = e, b = len(j + 1), c3 = len(j + 2);
        const int bodies = (a >= 0.5 * mean) + (b >= 0.5 * mean) + (c3 >= 0.5 * mean);
        const double e3 = a + b + c3;
        if (bodies == 1 && std::fabs(e3 / mean - 1.0) <= 0.18) {
          lens.push_back(e3);
          sum += e3;
          j += 3;
          continue;
        }
      }
      if (lens.size() >= 2 && j + 2 < n) {
        // the blip at the end of the half-wave taken last
        const double a = lens.back(), b = e, c3 = len(j + 1);
        const int bodies = (a >= 0.5 * mean) + (b >= 0.5 * mean) + (c3 >= 0.5 * mean);
        const double e3 = a + b + c3;
        if (bodies == 1 && std::fabs(e3 / mean - 1.0) <= 0.18) {
          lens.back() = e3;
          sum += b + c3;
          j += 2;
          continue;
        }
      }
      break;
    }
    const int count = static_cast<int>(lens.size());
    if (count >= min_count) {
      // the median of the last half-waves: the one that matters for what follows
      std::vector<double> tail(lens.end() - std::min<size_t>(lens.size(), 64), lens.end());
      std::nth_element(tail.begin(), tail.begin() + tail.size() / 2, tail.end());
      const double med = tail[tail.size() / 2];
      if (med >= min_len && med <= max_len) {
        LeaderRun r;
        r.first = i;
        r.last = j;
        r.start = c.time[i];
        r.end = c.time[j];
        r.half_wave = med;
        r.count = count;
        r.polarity = c.sign[j - 1];
        runs.push_back(r);
      }
    }
    i = j;
  }
  return runs;
}

}  // namespace velmora::reader
