// SPDX-License-Identifier: GPL-3.0-or-later
#include "reader/take_warp.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>

#include <unordered_map>

#include "reader/leaders.h"
#include "reader/median.h"
#include "reader/scan.h"

namespace velmora::reader {

namespace {

// Anchors off the line the others keep by more than this are another block
// taken for the same one, not the takes' wow.
constexpr double kAnchorOffSeconds = 0.025;
// Anchors whose speeds' ratio is this far from the one the takes' leaders
// show are blocks taken for others.
constexpr double kSlopeOff = 0.04;
// The signals are matched over this many of the clock's leader half-waves
// at a time, a quarter of that apart.
constexpr double kWindowLeaders = 5;
constexpr double kStepShare = 0.25;
// How far the signals may lie from where the anchors put them: the takes'
// flutter and the wow between anchors, in seconds, and at least a leader
// half-wave.
constexpr double kReachSeconds = 0.8e-3;
// How fast the takes' timing may part: their speeds' difference, wow and
// flutter together.
constexpr double kMostDrift = 0.03;
// What moving the lag by one sample between windows costs, against a
// window's correlation.
constexpr double kMoveCost = 0.02;
// A window shows the way when its correlation on the path is this high,
// in a run of this many windows (noise alone matches a few by chance).
constexpr double kMatched = 0.5;
constexpr int kMatchedRun = 4;
// A window holds data when this many of its half-waves are shorter than a leader's.
constexpr int kDataHalves = 3;
// Between windows that show the way, a stretch this long is bridged (a
// dropout in one take): the timing cannot part far in it.
constexpr double kBridgeSeconds = 0.015;

float At(const ChannelSamples& c, double x) {
  const auto n = static_cast<int64_t>(c.size());
  const auto i = static_cast<int64_t>(std::floor(x));
  if (i < 1 || i + 2 >= n) return 0;
  const double t = x - static_cast<double>(i);
  const double p0 = c.at(static_cast<size_t>(i - 1)), p1 = c.at(static_cast<size_t>(i)),
               p2 = c.at(static_cast<size_t>(i + 1)), p3 = c.at(static_cast<size_t>(i + 2));
  // Catmull-Rom: the tape's band lies well under either rate's half
  const double cubic = 3 * (p1 - p2) + p3 - p0;
  return static_cast<float>(p1 + 0.5 * t * (p2 - p0 + t * (2 * p0 - 5 * p1 + 4 * p2 - p3 + t * cubic)));
}

// Half-waves are told short, long or leader (or a break) by their length
// against the clock's leader; runs of this many that occur once in each
// take and match are one place of the tape, taken every this many
// half-waves.
constexpr double kShortUnder = 0.35;
constexpr double kLongUnder = 0.75;
constexpr double kLeaderUnder = 1.5;
constexpr int kRun = 32;
constexpr int kRunLeadersAtMost = 2;
constexpr int kRunEach = 6;
constexpr size_t kRunEvery = 16;

// The takes' runs of half-waves from `from` to `to`: where each begins, by
// its symbols; a run seen twice is marked so (-1).
std::unordered_map<uint64_t, double> Runs(const Recording& rec, int clock, int64_t from, int64_t to) {
  std::unordered_map<uint64_t, double> runs;
  if (rec.channels.empty() || to <= from) return runs;
  const Crossings c = ScanChunk(rec.channels.front(), rec.sample_rate, from, to);
  const double leader = NominalLeaderSeconds(clock) * rec.sample_rate;
  uint64_t key = 0;
  int valid = 0;
  std::array<int, 3> count{};  // of each kind in the run
  static_assert(2 * kRun <= 64, "a run's symbols are its key's bits");
  for (size_t i = 1; i < c.size(); ++i) {
    const double h = (c.time[i] - c.time[i - 1]) / leader;
    const int kind = h < kShortUnder ? 0 : h < kLongUnder ? 1 : h < kLeaderUnder ? 2 : 3;
    if (kind == 3) {
      valid = 0, count = {};
      continue;
    }
    // the kind that leaves a full run is the one shifted out of its key
    const auto leaving = static_cast<size_t>(key >> (2 * kRun - 2));
    key = (key << 2) | static_cast<uint64_t>(kind);
    ++count[static_cast<size_t>(kind)];
    if (valid == kRun) --count[leaving];
    else ++valid;
    // a leader, a run of one kind (zeros, ones, or hiss) is the same in many places
    if (valid < kRun || count[2] > kRunLeadersAtMost || count[0] < kRunEach || count[1] < kRunEach) continue;
    const double at = c.time[i - kRun];
    const auto [it, fresh] = runs.try_emplace(key, at);
    if (!fresh) it->second = -1;
  }
  return runs;
}

}  // namespace

std::vector<TakeAnchor> SignalAnchors(const Recording& axis, const Recording& other, int clock, int64_t from,
                                      int64_t to) {
  const std::unordered_map<uint64_t, double> ra = Runs(axis, clock, from, to);
  const std::unordered_map<uint64_t, double> ro =
      Runs(other, clock, 0, static_cast<int64_t>(other.frames()));
  std::vector<TakeAnchor> out;
  for (const auto& [key, x] : ra) {
    if (x < 0) continue;
    const auto it = ro.find(key);
    if (it != ro.end() && it->second >= 0) out.push_back({x, it->second});
  }
  std::sort(out.begin(), out.end(), [](const TakeAnchor& a, const TakeAnchor& b) { return a.axis < b.axis; });
  // neighbouring runs overlap: one anchor for each stretch of them
  std::vector<TakeAnchor> thin;
  const double every = kRunEvery * 0.3 * NominalLeaderSeconds(clock) * axis.sample_rate;
  for (const TakeAnchor& a : out)
    if (thin.empty() || a.axis - thin.back().axis >= every) thin.push_back(a);
  return thin;
}

namespace {

// Anchors in the order of the axis take whose places rise in both takes
// (one place read twice, or two blocks taken for one, keeps its first).
void KeepRising(std::vector<TakeAnchor>& anchors) {
  std::vector<TakeAnchor> kept;
  for (const TakeAnchor& a : anchors)
    if (kept.empty() || (a.axis > kept.back().axis && a.other > kept.back().other)) kept.push_back(a);
  anchors = std::move(kept);
}

}  // namespace

std::optional<TakePair> PairTakes(const Recording& axis, const Recording& other, std::vector<TakeAnchor> anchors,
                                  int64_t from, int64_t to, int clock, double slope_hint) {
  if (axis.channels.empty() || other.channels.empty() || axis.sample_rate <= 0) return std::nullopt;
  from = std::max<int64_t>(from, 0);
  to = std::min(to, static_cast<int64_t>(axis.frames()));
  std::sort(anchors.begin(), anchors.end(), [](const TakeAnchor& a, const TakeAnchor& b) { return a.axis < b.axis; });
  KeepRising(anchors);
  // one place both read, and the speeds' ratio, tell the rest
  if (anchors.size() == 1 && slope_hint > 0)
    anchors.push_back({anchors[0].axis + axis.sample_rate, anchors[0].other + slope_hint * axis.sample_rate});
  if (anchors.size() < 2) return std::nullopt;
  std::vector<double> slopes;
  for (size_t i = 1; i < anchors.size(); ++i)
    slopes.push_back((anchors[i].other - anchors[i - 1].other) / (anchors[i].axis - anchors[i - 1].axis));
  const double slope = Median(slopes);
  if (!(slope > 0) || (slope_hint > 0 && std::fabs(slope / slope_hint - 1) > kSlopeOff)) return std::nullopt;
  std::vector<double> off;
  for (const TakeAnchor& a : anchors) off.push_back(a.other - slope * a.axis);
  const double line = Median(off);
  std::erase_if(anchors, [&](const TakeAnchor& a) {
    return std::fabs(a.other - slope * a.axis - line) > kAnchorOffSeconds * other.sample_rate;
  });
  if (anchors.size() < 2) return std::nullopt;
  KeepRising(anchors);
  if (anchors.size() < 2) return std::nullopt;

  // where an axis sample lies in the other take, as the anchors tell it
  const auto coarse = [&](double x) {
    auto hi = std::lower_bound(anchors.begin(), anchors.end(), x,
                               [](const TakeAnchor& a, double v) { return a.axis < v; });
    if (hi == anchors.begin()) return hi->other + (x - hi->axis) * slope;
    if (hi == anchors.end()) return anchors.back().other + (x - anchors.back().axis) * slope;
    const auto lo = std::prev(hi);
    return lo->other + (hi->other - lo->other) * (x - lo->axis) / (hi->axis - lo->axis);
  };

  const double rate = axis.sample_rate;
  const double leader = NominalLeaderSeconds(clock) * rate;
  const int win = std::max(8, static_cast<int>(std::lround(kWindowLeaders * leader)));
  const int step = std::max(2, static_cast<int>(std::lround(win * kStepShare)));
  const int reach = static_cast<int>(std::lround(std::max(kReachSeconds * rate, leader)));
  const int drift = std::max(1, static_cast<int>(std::ceil(kMostDrift * step)));
  const int64_t len = to - from;
  if (len < win + 2 * step) return std::nullopt;
  const size_t n = static_cast<size_t>(len);
  const size_t nw = static_cast<size_t>((len - win) / step + 1);
  const size_t lags = static_cast<size_t>(2 * reach + 1);

  const ChannelSamples& ca = axis.channels.front();
  const ChannelSamples& co = other.channels.front();
  std::vector<float> a(n), w(n + 2 * static_cast<size_t>(reach), 0.0f);
  for (size_t i = 0; i < n; ++i) {
    a[i] = ca.at(static_cast<size_t>(from) + i);
    w[i + static_cast<size_t>(reach)] = At(co, coarse(static_cast<double>(from) + static_cast<double>(i)));
  }
  std::vector<double> sa(n + 1, 0), saa(n + 1, 0), sw(w.size() + 1, 0), sww(w.size() + 1, 0);
  for (size_t i = 0; i < n; ++i) sa[i + 1] = sa[i] + a[i], saa[i + 1] = saa[i] + a[i] * a[i];
  for (size_t i = 0; i < w.size(); ++i) sw[i + 1] = sw[i] + w[i], sww[i + 1] = sww[i] + w[i] * w[i];

  // the correlation of each window at each lag, from running sums of the products
  std::vector<float> rho(nw * lags, 0.0f);
  std::vector<double> prod(n + 1, 0);
  for (size_t l = 0; l < lags; ++l) {
    for (size_t i = 0; i < n; ++i) prod[i + 1] = prod[i] + static_cast<double>(a[i]) * w[i + l];
    for (size_t k = 0; k < nw; ++k) {
      const size_t s = k * static_cast<size_t>(step), e = s + static_cast<size_t>(win);
      const double m = win;
      const double xa = sa[e] - sa[s], xw = sw[e + l] - sw[s + l];
      const double va = saa[e] - saa[s] - xa * xa / m, vw = sww[e + l] - sww[s + l] - xw * xw / m;
      const double cov = prod[e] - prod[s] - xa * xw / m;
      if (va > 1e-12 && vw > 1e-12) rho[k * lags + l] = static_cast<float>(cov / std::sqrt(va * vw));
    }
  }
  // a take may be inverted: data windows match one way only, leaders both
  double way = 0;
  for (size_t k = 0; k < nw; ++k) {
    const auto row = rho.begin() + static_cast<std::ptrdiff_t>(k * lags);
    const auto end = row + static_cast<std::ptrdiff_t>(lags);
    way += *std::max_element(row, end) + *std::min_element(row, end);
  }
  const float sign = way < 0 ? -1.0f : 1.0f;

  // the lag path that matches best and moves least
  std::vector<double> total(lags), next(lags);
  std::vector<int8_t> back(nw * lags, 0);
  for (size_t l = 0; l < lags; ++l) total[l] = sign * rho[l];
  for (size_t k = 1; k < nw; ++k) {
    for (size_t l = 0; l < lags; ++l) {
      double best = -HUGE_VAL;
      int from_d = 0;
      for (int d = -drift; d <= drift; ++d) {
        const auto j = static_cast<int64_t>(l) + d;
        if (j < 0 || j >= static_cast<int64_t>(lags)) continue;
        const double v = total[static_cast<size_t>(j)] - kMoveCost * std::abs(d);
        if (v > best) best = v, from_d = d;
      }
      next[l] = best + sign * rho[k * lags + l];
      back[k * lags + l] = static_cast<int8_t>(from_d);
    }
    std::swap(total, next);
  }
  std::vector<size_t> path(nw);
  path[nw - 1] = static_cast<size_t>(std::max_element(total.begin(), total.end()) - total.begin());
  for (size_t k = nw - 1; k > 0; --k)
    path[k - 1] = static_cast<size_t>(static_cast<int64_t>(path[k]) + back[k * lags + path[k]]);

  std::vector<double> lag(nw);
  std::vector<bool> matched(nw);
  for (size_t k = 0; k < nw; ++k) {
    const size_t l = path[k];
    const float* row = &rho[k * lags];
    double d = 0;
    if (l > 0 && l + 1 < lags) {
      const double y0 = sign * row[l - 1], y1 = sign * row[l], y2 = sign * row[l + 1];
      const double c = y0 - 2 * y1 + y2;
      if (c < 0) d = std::clamp(0.5 * (y0 - y2) / c, -0.5, 0.5);
    }
    lag[k] = static_cast<double>(l) - reach + d;
    matched[k] = sign * row[l] >= kMatched;
  }
  // A leader matches a leader at any place: a run of matched windows
  // shows the way only with data in it, where the half-waves differ.
  std::vector<int> data(nw, 0);
  {
    const Crossings cr = ScanChunk(ca, rate, from, to);
    for (size_t i = 1; i < cr.size(); ++i) {
      if (cr.time[i] - cr.time[i - 1] >= kLongUnder * leader) continue;
      const double x = cr.time[i - 1] - static_cast<double>(from);
      // the windows that hold this half-wave whole
      const double k_lo = std::ceil((cr.time[i] - static_cast<double>(from) - win) / step);
      const double k_hi = std::floor(x / step);
      const auto last = std::min(static_cast<int64_t>(k_hi), static_cast<int64_t>(nw) - 1);
      for (auto k = static_cast<int64_t>(std::max(0.0, k_lo)); k <= last; ++k) ++data[static_cast<size_t>(k)];
    }
  }
  for (size_t k = 0; k < nw;) {
    size_t e = k;
    while (e < nw && matched[e] == matched[k]) ++e;
    const auto first = static_cast<std::ptrdiff_t>(k), past = static_cast<std::ptrdiff_t>(e);
    const auto with_data =
        std::count_if(data.begin() + first, data.begin() + past, [](int d) { return d >= kDataHalves; });
    if (matched[k] && with_data < kMatchedRun) std::fill(matched.begin() + first, matched.begin() + past, false);
    k = e;
  }
  // laid: matched, or bridged between matched windows near enough
  std::vector<bool> laid = matched;
  const auto bridge = static_cast<size_t>(kBridgeSeconds * rate / step);
  for (size_t k = 0; k < nw;) {
    if (laid[k]) {
      ++k;
      continue;
    }
    size_t e = k;
    while (e < nw && !laid[e]) ++e;
    if (k > 0 && e < nw && e - k <= bridge) {
      for (size_t j = k; j < e; ++j) {
        lag[j] = lag[k - 1] + (lag[e] - lag[k - 1]) * static_cast<double>(j - k + 1) / static_cast<double>(e - k + 1);
        laid[j] = true;
      }
    }
    k = e;
  }
  // the sub-sample lags of single windows are noisy; the timing is smooth
  std::vector<double> smooth(lag);
  for (size_t k = 2; k + 2 < nw; ++k)
    if (laid[k - 2] && laid[k - 1] && laid[k] && laid[k + 1] && laid[k + 2])
      smooth[k] = (lag[k - 2] + lag[k - 1] + lag[k] + lag[k + 1] + lag[k + 2]) / 5;

  TakePair out;
  std::vector<float> b(n, 0.0f);
  double ea = 0, eb = 0;
  size_t laid_samples = 0;
  const double half = win / 2.0;
  for (size_t i = 0; i < n; ++i) {
    // between the centres of the windows around it
    const double at = (static_cast<double>(i) - half) / step;
    const auto k0 = static_cast<size_t>(std::clamp(std::floor(at), 0.0, static_cast<double>(nw - 1)));
    const size_t k1 = std::min(k0 + 1, nw - 1);
    if (!laid[k0] || !laid[k1]) continue;
    const double t = std::clamp(at - static_cast<double>(k0), 0.0, 1.0);
    const double l = smooth[k0] + (smooth[k1] - smooth[k0]) * t;
    b[i] = sign * At(co, coarse(static_cast<double>(from) + static_cast<double>(i) + l));
    ea += static_cast<double>(a[i]) * a[i];
    eb += static_cast<double>(b[i]) * b[i];
    ++laid_samples;
  }
  if (laid_samples == 0 || eb <= 0) return std::nullopt;
  for (size_t k = 0; k < nw; ++k)
    if (laid[k]) {
      const double x = static_cast<double>(from) + static_cast<double>(k * static_cast<size_t>(step)) + half;
      out.path.push_back({x, coarse(x + smooth[k])});
    }
  const auto gain = static_cast<float>(std::sqrt(ea / eb));
  out.laid = static_cast<double>(laid_samples) / static_cast<double>(n);
  // on the axis take's whole length, so that places in it are the axis
  // take's; silent outside [from, to), where the axis take is read alone
  // already and reading it again would only cost time
  const size_t frames = axis.frames();
  std::vector<float> whole_a(frames, 0.0f), whole_b(frames, 0.0f);
  std::copy(a.begin(), a.end(), whole_a.begin() + from);
  for (size_t i = 0; i < n; ++i) whole_b[static_cast<size_t>(from) + i] = gain * b[i];
  out.recording.sample_rate = rate;
  out.recording.format.channels = 2;
  out.recording.format.sample_rate = static_cast<uint32_t>(std::lround(rate));
  out.recording.channels.emplace_back(std::vector<int16_t>{}, std::move(whole_a));
  out.recording.channels.emplace_back(std::vector<int16_t>{}, std::move(whole_b));
  return out;
}

}  // namespace velmora::reader
