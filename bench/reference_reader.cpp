// SPDX-License-Identifier: GPL-3.0-or-later
#include "reference_reader.h"

#include <algorithm>
#include <cmath>

#include "reader/signal_window.h"

namespace velmora::bench {

namespace {

constexpr double kOffsetReach = 0.3;   // of the shortest cell: never as far as the next boundary
constexpr double kOffsetSteps = 12;
constexpr int kLeaderUsed = 12;        // leader half-waves that tell the sync's polarity

struct Observations {
  std::vector<double> h;    // per g: the integral before its boundary minus the one after
  std::vector<double> len;  // the samples those integrals cover
};

// g[i] (i = 0: the second sync cell, i = k + 1: cell k) is the polarity of
// the last half of its cell and the opposite of the first half of the next.
Observations Observe(const reader::SignalWindow& w, const TrueCells& t, double offset) {
  Observations o;
  const size_t n = t.cell_ends.size();
  for (size_t c = 2; c < n; ++c) {
    const double e = t.cell_ends[c] + offset;
    const double before = (t.cell_ends[c] - t.cell_ends[c - 1]) / 2;
    const double after = c + 1 < n ? (t.cell_ends[c + 1] - t.cell_ends[c]) / 2 : 0.0;
    o.h.push_back(w.Integral(e - before, e) - w.Integral(e, e + after));
    o.len.push_back(before + after);
  }
  return o;
}

}  // namespace

reader::Verdict ReferenceRead(const std::vector<TrueCells>& tracks, std::optional<uint16_t> number) {
  std::array<double, reader::kBlockBits + 1> llr{};
  for (const TrueCells& t : tracks) {
    if (t.cell_ends.size() != reader::kBlockBits + 3 || t.level.size() != reader::kBlockBits + 1 || t.leader_edges.size() < kLeaderUsed + 1) return {};
    const double leader = (t.leader_edges.back() - t.leader_edges.front()) / (t.leader_edges.size() - 1);
    const auto from = static_cast<int64_t>(t.leader_edges.front() - 4 * leader);
    const auto to = static_cast<int64_t>(t.cell_ends.back() + 4 * leader);
    const reader::SignalWindow w =
        reader::MakeBlockWindow(*t.channel, from, to, static_cast<int>(std::lround(2 * leader)));

    // the filters of the deck move the signal a little against the tape: the
    // place where the half cells are strongest
    double shortest = 1e300;
    for (size_t c = 1; c < t.cell_ends.size(); ++c) shortest = std::min(shortest, t.cell_ends[c] - t.cell_ends[c - 1]);
    const double reach = kOffsetReach * shortest;
    double best = -1, offset = t.delay;
    for (double off = t.delay - reach; off <= t.delay + reach + 1e-9; off += reach / kOffsetSteps) {
      const Observations o = Observe(w, t, off);
      double s = 0;
      for (double h : o.h) s += std::fabs(h);
      if (s > best) best = s, offset = off;
    }
    const Observations o = Observe(w, t, offset);

    // the leader: the polarity of its last half-wave is the sync's last cell's
    double polarity = 0;
    const size_t nl = t.leader_edges.size();
    for (size_t k = nl - kLeaderUsed; k < nl; ++k) {
      const double v = w.Integral(t.leader_edges[k - 1] + offset, t.leader_edges[k] + offset);
      polarity += ((nl - 1 - k) % 2 == 0 ? 1 : -1) * v;
    }
    const double sign = polarity >= 0 ? 1 : -1;

    // the full signal's strength per sample of a half cell, and the spread
    // the band limits add to it, from the cells outside every dropout
    const size_t n = o.h.size();
    std::vector<double> a, res;
    for (size_t i = 0; i < n; ++i)
      if (t.level[i] >= 1) a.push_back(std::fabs(o.h[i]) / o.len[i]);
    if (a.empty()) return {};
    std::nth_element(a.begin(), a.begin() + a.size() / 2, a.end());
    const double amp = a[a.size() / 2];
    const double noise = t.noise_rms * t.noise_rms;
    for (size_t i = 0; i < n; ++i) {
      if (t.level[i] < 1) continue;
      const double mu = amp * o.len[i];
      res.push_back(std::max(0.0, ((std::fabs(o.h[i]) - mu) * (std::fabs(o.h[i]) - mu) - noise * o.len[i]) / (mu * mu)));
    }
    std::nth_element(res.begin(), res.begin() + res.size() / 2, res.end());
    const double kappa = res[res.size() / 2] / 0.455;
    for (size_t i = 0; i < n; ++i) {
      const double mu = amp * t.level[i] * o.len[i];
      const double var = noise * o.len[i] + kappa * mu * mu + 1e-12;
      llr[i] += 2 * mu * sign * o.h[i] / var;
    }
  }
  std::array<float, reader::kBlockBits + 1> out{};
  for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<float>(std::clamp(llr[i], -1e3, 1e3));
  out[0] = 1e4f;
  // the cells are known: no slip to fear
  return reader::Weigh(out, 1e-3, number);
}

}  // namespace velmora::bench
