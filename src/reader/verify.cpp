// SPDX-License-Identifier: GPL-3.0-or-later
#include "reader/verify.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <numeric>
#include <queue>
#include <unordered_map>
#include <vector>

namespace velmora::reader {

namespace {

struct Node {
  int32_t parent;  // -1: none
  int32_t elem;    // index into the cost order
  int32_t size;    // cells flipped
};

constexpr double kChance = 1.0 / 65536.0;
// The cells' LLRs are a little surer than their errors bear out (a slow
// tape's long cells most): the weight of a flip set is taken at this part
// of what they say.
constexpr double kLlrTrust = 0.85;
// Sets of flips this large and larger are weighed alike (by the pairs' sums).
constexpr int kLargeSet = 4;

// The checksum adds words, so flips of the same bit in two words (16·m cells
// apart) cancel far more often than one in 65536. The mass of the flip sets
// of one or two cells that make the checksum right is summed exactly, by the
// values the flips add; that of larger sets is told by how often a pair's
// sum hits what the rest leaves.
struct Structure {
  double match1 = 0, match2 = 0;  // mass of matching single and paired flips
  double e1 = 0, e2 = 0, e3 = 0;  // mass of all single cells, pairs, triples
  double rate3 = kChance, rate4 = kChance;  // how often a triple, a larger set matches
};

Structure Measure(const std::vector<int>& order, const std::vector<double>& cs, const std::array<int64_t, kBlockBits + 1>& gd,
                  const std::array<int64_t, kBlockBits>& t, uint32_t target) {
  Structure st;
  const size_t n = order.size();
  std::unordered_map<uint16_t, double> single;
  std::vector<int> index_of(kBlockBits + 2, -1);
  double e1 = 0;
  std::array<double, 4> e{1, 0, 0, 0};
  for (size_t i = 0; i < n; ++i) {
    const double w = std::exp(-cs[i]);
    const auto d = static_cast<uint16_t>(static_cast<uint64_t>(gd[order[i]]) & 0xFFFF);
    single[d] += w;
    index_of[order[i]] = static_cast<int>(i);
    e1 += w;
    if (d == target) st.match1 += w;
    for (int k = 3; k >= 1; --k) e[k] += w * e[k - 1];
  }
  std::unordered_map<uint16_t, double> pair;
  pair.reserve(single.size() * single.size());
  for (const auto& [va, wa] : single)
    for (const auto& [vb, wb] : single) pair[static_cast<uint16_t>(va + vb)] += 0.5 * wa * wb;
  for (size_t i = 0; i < n; ++i) {
    const double w = std::exp(-cs[i]);
    const auto d = static_cast<uint16_t>(static_cast<uint64_t>(gd[order[i]]) & 0xFFFF);
    pair[static_cast<uint16_t>(2 * d)] -= 0.5 * w * w;  // a cell with itself is no pair
    // neighbours share a bit, which the two flips toggle back
    const int next = order[i] + 1;
    if (next > kBlockBits || index_of[next] < 0) continue;
    const double wn = std::exp(-cs[index_of[next]]);
    const auto dn = static_cast<uint16_t>(static_cast<uint64_t>(gd[next]) & 0xFFFF);
    pair[static_cast<uint16_t>(d + dn)] -= w * wn;
    pair[static_cast<uint16_t>(static_cast<uint64_t>(gd[order[i]] + gd[next] - 2 * t[order[i]]) & 0xFFFF)] += w * wn;
  }
  st.e1 = e1;
  st.e2 = e[2];
  st.e3 = e[3];
  const auto at = [](const std::unordered_map<uint16_t, double>& m, uint32_t v) {
    const auto it = m.find(static_cast<uint16_t>(v));
    return it == m.end() ? 0.0 : std::max(it->second, 0.0);
  };
  st.match2 = at(pair, target);
  if (e1 > 0 && st.e2 > 0) {
    double r3 = 0;
    for (const auto& [v, w] : single) r3 += w / e1 * at(pair, target - v) / st.e2;
    double r4 = 0;
    for (const auto& [v, w] : pair)
      if (w > 0) r4 += w / st.e2 * at(pair, target - v) / st.e2;
    st.rate3 = std::max(r3, kChance);
    st.rate4 = std::max(r4, kChance);
  }
  return st;
}

// The weakest cells whose flip sets are summed exactly, by the checksum's
// change, where the cheapest-first search is cut short: a dropout's cells
// are too many to try set by set, but the sums of 2^16 values hold them all.
constexpr int kExactCells = 22;

// Of the flip sets among `weak` (cells in the order of the block), the mass
// each change of the checksum gets. Neighbours share a bit, which flipping
// both toggles back.
std::vector<double> ExactMasses(const std::vector<int>& weak, const std::vector<double>& cost,
                                const std::array<int64_t, kBlockBits + 1>& gd, const std::array<int64_t, kBlockBits>& t) {
  constexpr size_t kValues = 65536;
  std::vector<double> kept(kValues, 0.0), flipped(kValues, 0.0), k2(kValues), f2(kValues);
  kept[0] = 1;
  int last = -2;
  for (size_t j = 0; j < weak.size(); ++j) {
    const int i = weak[j];
    const double w = std::exp(-cost[j]);
    const auto d = static_cast<uint16_t>(static_cast<uint64_t>(gd[i]) & 0xFFFF);
    const auto dn = last == i - 1 ? static_cast<uint16_t>(static_cast<uint64_t>(gd[i] - 2 * t[i - 1]) & 0xFFFF) : d;
    for (size_t v = 0; v < kValues; ++v) {
      k2[v] = kept[v] + flipped[v];
      f2[v] = w * (kept[(v - d) & 0xFFFF] + flipped[(v - dn) & 0xFFFF]);
    }
    kept.swap(k2);
    flipped.swap(f2);
    last = i;
  }
  for (size_t v = 0; v < kValues; ++v) kept[v] += flipped[v];
  return kept;
}

// The mass of all flip sets that make the checksum right, bounded from
// above where a set takes a cell outside the weak ones: those are summed
// exactly for one such cell away from the weak ones, and otherwise each
// counts as if it met the likeliest change of the weak ones.
double MatchingMass(const std::vector<int>& order, const std::vector<double>& cs,
                    const std::array<int64_t, kBlockBits + 1>& gd, const std::array<int64_t, kBlockBits>& t,
                    uint32_t target) {
  const size_t nweak = std::min<size_t>(order.size(), kExactCells);
  std::vector<std::pair<int, double>> weak;
  for (size_t j = 0; j < nweak; ++j) weak.push_back({order[j], cs[j]});
  std::sort(weak.begin(), weak.end());
  std::vector<int> cells;
  std::vector<double> cost;
  std::array<bool, kBlockBits + 2> is_weak{};
  for (const auto& [i, c] : weak) cells.push_back(i), cost.push_back(c), is_weak[i] = true;
  const std::vector<double> m = ExactMasses(cells, cost, gd, t);
  const double most = *std::max_element(m.begin(), m.end());
  double total = m[target & 0xFFFF];
  double log_rest = 0, singles = 0;
  for (size_t j = nweak; j < order.size(); ++j) {
    const int i = order[j];
    const double w = std::exp(-cs[j]);
    log_rest += std::log1p(w);
    singles += w;
    const bool apart = !is_weak[i - 1] && !is_weak[i + 1];
    total += w * (apart ? m[(target - static_cast<uint64_t>(gd[i])) & 0xFFFF] : most);
  }
  total += std::max(std::expm1(log_rest) - singles, 0.0) * most;
  return total;
}

std::atomic<VerdictWatch> g_watch{nullptr};
thread_local SlipRuling t_ruling = SlipRuling::None;

struct Entry {
  double cost;
  int32_t node;
  bool operator>(const Entry& o) const { return cost > o.cost; }
};

}  // namespace

void WatchVerdicts(VerdictWatch watch) { g_watch.store(watch); }

SlipRulingScope::SlipRulingScope(SlipRuling ruling) : before(t_ruling) { t_ruling = ruling; }
SlipRulingScope::~SlipRulingScope() { t_ruling = before; }

Verdict Weigh(const std::array<float, kBlockBits + 1>& llr, double eps, std::optional<uint16_t> expect, int max_sets,
              std::optional<uint16_t> second) {
  Verdict v;
  std::array<int8_t, kBlockBits + 1> g{};
  for (int i = 0; i <= kBlockBits; ++i) g[i] = llr[i] >= 0 ? 1 : -1;
  std::array<bool, kBlockBits + 1> free{};
  std::fill(free.begin() + 1, free.end(), true);
  if (expect) {
    double base = 0;
    const uint32_t known = *expect | (second ? uint32_t{*second} << 16 : 0u);
    const int nknown = second ? 32 : 16;
    for (int k = 0; k < nknown; ++k) {
      const int8_t want = ((known >> k) & 1) ? static_cast<int8_t>(-g[k]) : g[k];
      if (g[k + 1] != want) {
        base += std::fabs(llr[k + 1]);
        g[k + 1] = want;
      }
      free[k + 1] = false;
    }
    v.number_cost = base;
    if (base > 6) return v;
  }
  std::array<int, kBlockBits> bits{};
  for (int k = 0; k < kBlockBits; ++k) bits[k] = g[k] != g[k + 1];
  std::array<uint16_t, kBlockWords> w{};
  for (int k = 0; k < kBlockBits; ++k)
    if (bits[k]) w[k / 16] |= static_cast<uint16_t>(1u << (k % 16));
  uint32_t sum = 0;
  for (int i = 0; i < 17; ++i) sum += w[i];
  const uint32_t target = (w[17] - sum) & 0xFFFF;

  // what toggling each bit adds to (words 0..16 summed) - word 17
  std::array<int64_t, kBlockBits> t{};
  for (int j = 0; j < kBlockBits; ++j)
    t[j] = (1 - 2 * bits[j]) * (int64_t{1} << (j % 16)) * (j < 272 ? 1 : -1);
  std::array<int64_t, kBlockBits + 1> gd{};
  for (int i = 1; i <= kBlockBits; ++i) gd[i] = t[i - 1] + (i < kBlockBits ? t[i] : 0);

  std::vector<int> order;
  for (int i = 1; i <= kBlockBits; ++i)
    if (free[i]) order.push_back(i);
  std::sort(order.begin(), order.end(), [&](int a, int b) { return std::fabs(llr[a]) < std::fabs(llr[b]); });
  std::vector<double> cs(order.size());
  double logz = 0;
  for (size_t i = 0; i < order.size(); ++i) {
    cs[i] = kLlrTrust * std::fabs(llr[order[i]]);
    logz += std::log1p(std::exp(-cs[i]));
  }
  const double z = std::exp(std::min(logz, 700.0));
  if (eps * z * kChance > 1 - kAcceptProbability) max_sets = std::min(max_sets, 1500);

  struct Found {
    double cost;
    int32_t node;  // -1: nothing flipped
    int size;
  };
  std::array<double, kLargeSet + 1> mass_of_size{};  // of the sets tried, by size (the last: that or more)
  mass_of_size[0] = 1.0;
  std::vector<Found> found;
  if (target == 0) found.push_back({0.0, -1, 0});
  int n_first = 1;
  double mass = 1.0;
  int n = 0;
  double bound = found.empty() ? INFINITY : std::log(1e5) + 2;
  std::vector<Node> nodes;
  nodes.reserve(static_cast<size_t>(2 * max_sets + 4));
  std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> heap;
  if (!cs.empty()) {
    nodes.push_back({-1, 0, 1});
    heap.push({cs[0], 0});
  }
  std::vector<int> members;
  while (!heap.empty() && n < max_sets) {
    const Entry e = heap.top();
    if (e.cost > bound) break;
    heap.pop();
    ++n;
    mass += std::exp(-e.cost);
    mass_of_size[std::min(nodes[e.node].size, kLargeSet)] += std::exp(-e.cost);
    members.clear();
    for (int32_t k = e.node; k >= 0; k = nodes[k].parent) members.push_back(order[nodes[k].elem]);
    std::sort(members.begin(), members.end());
    int64_t delta = 0;
    for (size_t a = 0; a < members.size(); ++a) {
      delta += gd[members[a]];
      if (a > 0 && members[a - 1] == members[a] - 1) delta -= 2 * t[members[a] - 1];
    }
    if ((static_cast<uint64_t>(delta) & 0xFFFF) == target) {
      found.push_back({e.cost, e.node, nodes[e.node].size});
      if (found.size() == 1) {
        bound = e.cost + std::log(1e5) + 2;
        n_first = n + 1;
      }
    }
    const int32_t last = nodes[e.node].elem;
    if (last + 1 < static_cast<int32_t>(cs.size())) {
      nodes.push_back({e.node, last + 1, nodes[e.node].size + 1});
      heap.push({e.cost + cs[last + 1], static_cast<int32_t>(nodes.size() - 1)});
      nodes.push_back({nodes[e.node].parent, last + 1, nodes[e.node].size});
      heap.push({e.cost - cs[last] + cs[last + 1], static_cast<int32_t>(nodes.size() - 1)});
    }
  }
  if (found.empty()) return v;
  std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) { return a.cost < b.cost; });
  const double c1 = found[0].cost;
  double others = 0;
  for (size_t i = 1; i < found.size(); ++i) others += std::exp(c1 - found[i].cost);
  // the matching sets not tried: of one or two cells exactly, larger ones by their rate
  double found_small = 0;
  for (const Found& f : found)
    if (f.size == 1 || f.size == 2) found_small += std::exp(-f.cost);
  const Structure st = Measure(order, cs, gd, t, target);
  const double untried3 = std::max(st.e3 - mass_of_size[3], 0.0);
  const double large = std::max(z - 1 - st.e1 - st.e2 - st.e3, 0.0);
  const double untried4 = std::max(large - mass_of_size[kLargeSet], 0.0);
  const double untried_small = std::max(st.match1 + st.match2 - found_small, 0.0);
  VerdictTerms terms;
  terms.eps = eps;
  terms.n_first = n_first;
  terms.number_given = expect.has_value();
  terms.ruling = t_ruling;
  terms.slip = eps * z * n_first * kChance * std::exp(c1);
  terms.untried = (untried_small + untried3 * st.rate3 + untried4 * st.rate4) * std::exp(c1);
  if (!heap.empty() && n >= max_sets) {
    // cut short: what was tried cannot vouch for it, the weak cells' sums
    // can (not worth their time where a lucky match alone is as likely)
    terms.cut_short = true;
    others = 0;
    terms.untried = terms.slip >= 1 ? 1 : std::max(MatchingMass(order, cs, gd, t, target) * std::exp(c1) - 1, 0.0);
  }
  terms.others = others;
  const double chance =
      terms.cut_short ? terms.untried + terms.slip
                      : (untried_small + untried3 * st.rate3 + untried4 * st.rate4 + eps * z * n_first * kChance) *
                            std::exp(c1);
  for (int32_t k = found[0].node; k >= 0; k = nodes[k].parent) {
    const int i = order[nodes[k].elem];
    g[i] = static_cast<int8_t>(-g[i]);
  }
  v.found = true;
  for (int k = 0; k < kBlockBits; ++k)
    if (g[k] != g[k + 1]) v.words[k / 16] |= static_cast<uint16_t>(1u << (k % 16));
  const std::array<uint16_t, kBlockWords> as_read = WordsOf(llr);
  for (int i = 0; i < kBlockWords; ++i) v.bits_changed += std::popcount(static_cast<unsigned>(v.words[i] ^ as_read[i]));
  v.probability = 1.0 / (1.0 + others + chance);
  if (const VerdictWatch watch = g_watch.load(std::memory_order_relaxed)) watch(v, terms);
  return v;
}

}  // namespace velmora::reader
