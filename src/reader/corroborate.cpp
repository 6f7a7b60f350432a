// SPDX-License-Identifier: GPL-3.0-or-later
#include "reader/corroborate.h"

#include <cmath>
#include <limits>

namespace velmora::reader {

namespace {

// A reading of the other track counts as evidence when its own cheapest
// repair is no dearer than this (odds of 1 in 10^4 against it): a reading
// that slipped is made right by nothing cheap, and says nothing.
constexpr double kConsistentCost = 9.2;
// A reading of the same track that gives other words at least this likely
// contradicts the one accepted: both cannot be as sure as they say.
constexpr double kContradicting = 0.5;

// The cell decisions g that give these words (g[0], the sync's last cell, positive).
std::array<int8_t, kBlockBits + 1> CellsOf(const std::array<uint16_t, kBlockWords>& w) {
  std::array<int8_t, kBlockBits + 1> g{};
  g[0] = 1;
  for (int k = 0; k < kBlockBits; ++k) {
    const bool bit = (w[k / 16] >> (k % 16)) & 1;
    g[k + 1] = static_cast<int8_t>(bit ? -g[k] : g[k]);
  }
  return g;
}

// What a reading's LLRs say against those words (the sum of the LLRs it would flip).
double CostOf(const std::array<float, kBlockBits + 1>& llr, const std::array<int8_t, kBlockBits + 1>& g) {
  double c = 0;
  for (int i = 1; i <= kBlockBits; ++i)
    if ((llr[i] >= 0) != (g[i] > 0)) c += std::fabs(llr[i]);
  return c;
}

}  // namespace

bool Corroborated(const EventResult& r, std::optional<uint16_t> number, std::optional<uint16_t> second) {
  if (!r.accepted) return true;
  const std::array<uint16_t, kBlockWords>& w = r.verdict.words;
  const std::array<int8_t, kBlockBits + 1> g = CellsOf(w);
  // the reading accepted: of its tracks, the one whose LLRs say least against its words
  const Candidate* own = nullptr;
  double own_cost = std::numeric_limits<double>::infinity();
  for (const Candidate& c : r.candidates) {
    if (c.tracks != r.tracks) continue;
    const double cost = CostOf(c.llr, g);
    if (cost < own_cost) own_cost = cost, own = &c;
  }
  if (!own) return true;
  // A dropout's cells weighed by the noise of the leader read surer than the
  // timing through the dropout bears out. Taken from such an opinion, the
  // block must not meet another consistent one of the same tracks read with
  // other timing that is sure of some cell the other way.
  if (r.taken >= 0 && r.taken < static_cast<int>(r.candidates.size()) && r.candidates[r.taken].second_opinion) {
    const Candidate& taken = r.candidates[r.taken];
    for (const Candidate& c : r.candidates) {
      if (&c == &taken || !c.second_opinion || c.tracks != r.tracks) continue;
      const SlipRulingScope told(c.ruling);
      const Verdict v = Weigh(c.llr, c.eps, number, 20000, second);
      if (!v.found || CostOf(c.llr, CellsOf(v.words)) > kConsistentCost) continue;
      for (int i = 1; i <= kBlockBits; ++i)
        if (std::fabs(c.llr[i]) > kSureLlr && (c.llr[i] > 0) != (g[i] > 0)) return false;
    }
  }
  // The same signal read with other timing (another start, the other way
  // along the tape) slips elsewhere, if at all: where such a reading of the
  // very tracks accepted is itself consistent and likelier than not gives
  // other words, one of the two slipped, and nothing tells which. (A reading
  // of one track of two weighed together is outweighed by the other.)
  for (const Candidate& c : r.candidates) {
    if (c.tracks != r.tracks || c.second_opinion) continue;
    const SlipRulingScope told(c.ruling);
    const Verdict v = Weigh(c.llr, c.eps, number, 20000, second);
    if (!v.found || v.words == w || v.probability < kContradicting) continue;
    if (CostOf(c.llr, CellsOf(v.words)) <= kConsistentCost) return false;
  }
  for (const Candidate& c : r.candidates) {
    if (c.tracks & r.tracks) continue;  // the same signal again, no new evidence
    const SlipRulingScope told(c.ruling);
    const Verdict v = Weigh(c.llr, c.eps, number, 20000, second);
    if (!v.found || v.words == w) continue;
    if (CostOf(c.llr, CellsOf(v.words)) > kConsistentCost) continue;
    std::array<float, kBlockBits + 1> both{};
    for (int i = 0; i <= kBlockBits; ++i) both[i] = own->llr[i] + c.llr[i];
    both[0] = 1e4f;
    const SlipRulingScope joint_told(own->eps >= c.eps ? own->ruling : c.ruling);
    const Verdict joint = Weigh(both, std::max(own->eps, c.eps), number, 20000, second);
    if (!joint.found || joint.words != w || joint.probability < kAcceptProbability) return false;
  }
  return true;
}

bool KeepIfCorroborated(EventResult& r, std::optional<uint16_t> number, std::optional<uint16_t> second) {
  if (Corroborated(r, number, second)) return r.accepted;
  r.accepted = false;
  r.how = BlockHow::Missing;
  return false;
}

bool ReweighCorroborated(EventResult& r, uint16_t number, std::optional<uint16_t> second) {
  if (!Reweigh(r, number, second)) return false;
  return KeepIfCorroborated(r, number, second);
}

}  // namespace velmora::reader
