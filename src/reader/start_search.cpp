// SPDX-License-Identifier: GPL-3.0-or-later
#include "reader/start_search.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace velmora::reader {

namespace {
// The leader half-waves a start is matched against before its sync.
constexpr size_t kLeaderSegments = 8;
// The window a start is fitted in again, in leader half-waves before and after it.
constexpr double kRefitBefore = 10;
constexpr double kRefitAfter = 42;
// How well it must fit there (see StartFound::score).
constexpr double kRefitScore = 0.5;
// How well the cells must fit where a read block's bits place them.
constexpr double kCellsScore = 0.5;
}  // namespace

std::vector<bool> NumberBits(uint16_t number) {
  std::vector<bool> b(16);
  for (int k = 0; k < 16; ++k) b[k] = (number >> k) & 1;
  return b;
}

namespace {

// The search over [lo, hi] with `leader_segments` leader half-waves before the sync.
std::optional<StartFound> Search(const SignalWindow& w, double lo, double hi, double leader, const CellGeometry& g,
                                 const std::vector<bool>& bits, size_t leader_segments) {
  struct Seg {
    double a, b, level;
  };
  std::vector<Seg> segs;
  const double P = leader, L = g.long_ratio * leader, S = g.short_ratio * leader;
  for (size_t k = 0; k < leader_segments; ++k) {
    const auto d = static_cast<double>(k);
    segs.push_back({-(d + 1) * P, -d * P, (k % 2 == 0) ? 1.0 : -1.0});
  }
  segs.push_back({0, L, -1});
  segs.push_back({L, 2 * L, 1});
  {
    double at = 2 * L, gprev = 1;
    for (const bool one : bits) {
      if (one) {
        segs.push_back({at, at + L, -gprev});
        at += L;
        gprev = -gprev;
      } else {
        segs.push_back({at, at + S, -gprev});
        segs.push_back({at + S, at + 2 * S, gprev});
        at += 2 * S;
      }
    }
  }
  lo = std::max(lo, static_cast<double>(w.first) + static_cast<double>(leader_segments) * P + 2);
  hi = std::min(hi, static_cast<double>(w.end()) - segs.back().b - 2);
  if (hi <= lo) return std::nullopt;
  double best = 0, best_x = 0;
  std::vector<double> score;
  const int n = static_cast<int>(hi - lo) + 1;
  score.resize(n);
  for (int i = 0; i < n; ++i) {
    const double x = lo + i;
    double c = 0;
    for (const Seg& s : segs) c += s.level * w.Integral(x + s.a, x + s.b);
    score[i] = c;
    if (std::fabs(c) > std::fabs(best)) {
      best = c;
      best_x = x;
    }
  }
  // between samples: the peak of a parabola through the best and its neighbours
  const int i = static_cast<int>(best_x - lo);
  double x = best_x;
  if (i > 0 && i + 1 < n) {
    const double a = std::fabs(score[i - 1]), b = std::fabs(score[i]), c = std::fabs(score[i + 1]);
    const double den = a - 2 * b + c;
    if (den < 0) x += std::clamp(0.5 * (a - c) / den, -0.5, 0.5);
  }
  // the level the segments show, whatever their sign
  double level = 0;
  for (const Seg& s : segs) level += std::fabs(w.Integral(x + s.a, x + s.b));
  StartFound f;
  f.x = x;
  f.polarity = best >= 0 ? 1 : -1;
  f.score = level > 0 ? std::fabs(best) / level : 0;
  double lead = 0, lead_len = 0, sync = 0, sync_len = 0;
  for (size_t k = 0; k < segs.size(); ++k) {
    const Seg& s = segs[k];
    const double c = f.polarity * s.level * w.Integral(x + s.a, x + s.b);
    (k < leader_segments ? lead : sync) += c;
    (k < leader_segments ? lead_len : sync_len) += s.b - s.a;
  }
  if (lead > 0 && sync_len > 0) f.sync_fit = (sync / sync_len) / (lead / lead_len);
  return f;
}

}  // namespace

std::optional<StartFound> SearchStart(const SignalWindow& w, double lo, double hi, double leader,
                                      const CellGeometry& g, const std::vector<bool>& bits) {
  return Search(w, lo, hi, leader, g, bits, kLeaderSegments);
}

std::optional<double> CellsStart(const SignalWindow& w, const BlockStart& start, const CellGeometry& g,
                                 const std::vector<bool>& bits, double reach) {
  const double P = start.leader, lo = start.x - reach * P, hi = start.x + reach * P;
  const std::optional<StartFound> f = Search(w, lo, hi, P, g, bits, 0);
  // turned over, or pressed against the edge of the search: a neighbour's fit
  if (!f || f->polarity != start.polarity || f->score < kCellsScore || f->x - lo < 1 || hi - f->x < 1)
    return std::nullopt;
  return f->x;
}

std::optional<BlockStart> RefitStart(const ChannelSamples& channel, const BlockStart& start, const CellGeometry& g,
                                     double reach, double least_move) {
  const double P = start.leader;
  const SignalWindow w = MakeBlockWindow(channel, static_cast<int64_t>(start.x - kRefitBefore * P),
                                         static_cast<int64_t>(start.x + kRefitAfter * P),
                                         static_cast<int>(std::lround(2 * P)));
  const std::optional<StartFound> f = SearchStart(w, start.x - reach * P, start.x + reach * P, P, g, {});
  if (!f || f->score < kRefitScore || std::fabs(f->x - start.x) < least_move * P) return std::nullopt;
  BlockStart b = start;
  b.x = f->x;
  b.polarity = f->polarity;
  return b;
}

}  // namespace velmora::reader
