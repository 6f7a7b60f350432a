#include "reader/scan.h"

#include <algorithm>
#include <cmath>

#include "reader/signal_window.h"

namespace velmora::reader {

Crossings ScanChunk(const ChannelSamples& channel, double rate, int64_t from, int64_t to) {
  const auto n = static_cast<int64_t>(channel.size());
  from = std::clamp<int64_t>(from, 0, n);
  to = std::clamp<int64_t>(to, from, n);
  // enough for the hysteresis to have settled on the right side by `from`
  const auto margin = static_cast<int64_t>(0.03 * rate) + 8;
  const int64_t a = std::max<int64_t>(0, from - margin), b = std::min<int64_t>(n, to + margin);
  std::vector<float> y;
  FilterStretch(channel, rate, SearchBand(rate), a, b, y);

  // threshold: a quarter of the mean magnitude over 2 ms around each sample
  const auto w = std::max<int64_t>(3, static_cast<int64_t>(0.002 * rate));
  const auto len = static_cast<int64_t>(y.size());
  std::vector<double> mag(len + 1, 0.0);
  for (int64_t i = 0; i < len; ++i) mag[i + 1] = mag[i] + std::fabs(y[i]);

  Crossings out;
  out.time.reserve(static_cast<size_t>((to - from) / 6 + 16));
  out.sign.reserve(out.time.capacity());
  int state = 0;
  double last_zero = -1;
  for (int64_t i = 0; i < len; ++i) {
    const int64_t lo = std::max<int64_t>(0, i - w / 2), hi = std::min<int64_t>(len, i + w / 2 + 1);
    const double th = 0.25 * (mag[hi] - mag[lo]) / static_cast<double>(hi - lo) + 1e-9;
    if (i > 0 && (y[i - 1] < 0) != (y[i] < 0)) {
      const double d = y[i - 1] - y[i];
      last_zero = static_cast<double>(i - 1) + (d != 0 ? y[i - 1] / d : 0.5);
    }
    const int z = y[i] > th ? 1 : (y[i] < -th ? -1 : 0);
    if (z != 0 && z != state) {
      if (state != 0 && last_zero >= 0) {
        const double t = last_zero + static_cast<double>(a);
        if (t >= static_cast<double>(from) && t < static_cast<double>(to)) {
          out.time.push_back(t);
          out.sign.push_back(static_cast<int8_t>(z));
        }
      }
      state = z;
    }
  }
  return out;
}

void Append(Crossings& a, const Crossings& b) {
  a.time.insert(a.time.end(), b.time.begin(), b.time.end());
  a.sign.insert(a.sign.end(), b.sign.begin(), b.sign.end());
}

std::vector<LeaderRun> FindRuns(const Crossings& c, double min_len, double max_len, int min_count) {
  std::vector<LeaderRun> runs;
  const size_t n = c.size();
  if (n < 2) return runs;
  size_t i = 0;
  std::vector<double> lens;
  while (i + 1 < n) {
    double d = c.time[i + 1] - c.time[i];
    if (d < min_len * 0.85 || d > max_len * 1.15) {
      ++i;
      continue;
    }
    // grow the run while each half-wave stays near the run's mean
    double sum = d;
    size_t j = i + 1;
    while (j + 1 < n) {
      const double e = c.time[j + 1] - c.time[j];
      const double mean = sum / static_cast<double>(j - i);
      if (std::fabs(e / mean - 1.0) > 0.18) break;
      sum += e;
      ++j;
    }
    const int count = static_cast<int>(j - i);
    if (count >= min_count) {
      lens.clear();
      // the median of the last half-waves: the one that matters for what follows
      const size_t from = j - std::min<size_t>(j - i, 64);
      for (size_t k = from; k < j; ++k) lens.push_back(c.time[k + 1] - c.time[k]);
      std::nth_element(lens.begin(), lens.begin() + lens.size() / 2, lens.end());
      const double med = lens[lens.size() / 2];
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
