// SPDX-License-Identifier: GPL-3.0-or-later
#include "calibration.h"

#include "reader/event_read.h"

#include <algorithm>
#include <cmath>
#include <atomic>
#include <cstdio>
#include <map>
#include <mutex>
#include <set>
#include <tuple>

namespace velmora::bench {

namespace {

struct Kept {
  Words words;
  double p;
  reader::VerdictTerms terms;
  int tape;  // -1: not told
};

std::mutex g_mutex;
std::vector<Kept> g_kept;
std::set<Words> g_truth;
std::map<int, std::set<Words>> g_tape_truth;
double g_floor = 0.99;
thread_local int t_muted = 0;
thread_local int t_tape = -1;
std::atomic<int> g_tapes{0};

const char* RulingName(reader::SlipRuling r) {
  switch (r) {
    case reader::SlipRuling::None: return "not told";
    case reader::SlipRuling::TracksAgree: return "two tracks agree";
    case reader::SlipRuling::DirectionsAgree: return "forward and backward agree";
    case reader::SlipRuling::Splice: return "splice trusted";
    case reader::SlipRuling::Number: return "number as read";
    case reader::SlipRuling::NumberAndAgree: return "number as read and agreement";
    case reader::SlipRuling::NumberAndEnd: return "number as read and end heard";
  }
  return "?";
}

// Whether a verdict's words are those of a true block: of its own tape when
// it is known, else of any tape.
bool IsTrue(const Kept& k) {
  if (k.tape < 0) return g_truth.count(k.words) > 0;
  const auto it = g_tape_truth.find(k.tape);
  return it != g_tape_truth.end() && it->second.count(k.words) > 0;
}

bool Bit(const Words& w, int k) { return (w[static_cast<size_t>(k / 16)] >> (k % 16)) & 1; }

// The true block of the tape nearest a wrong reading, at any number, and the
// shift of bits (a cell slipped) that brings them nearest: -3..3 bits, the
// bits the shift leaves without a partner not counted.
struct Nearest {
  int bits = -1, shift = 0;
  uint16_t number = 0;
};
Nearest NearestOf(const Kept& k) {
  Nearest best;
  const auto it = g_tape_truth.find(k.tape);
  if (it == g_tape_truth.end()) return best;
  constexpr int kBits = reader::kBlockBits;
  for (const Words& t : it->second)
    for (int sh = -3; sh <= 3; ++sh) {
      int bits = 0;
      for (int i = std::max(0, -sh); i < kBits && i + sh < kBits; ++i) bits += Bit(k.words, i) != Bit(t, i + sh);
      if (best.bits < 0 || bits < best.bits || (bits == best.bits && std::abs(sh) < std::abs(best.shift)))
        best = {bits, sh, t[0]};
    }
  return best;
}

void Watch(const reader::Verdict& v, const reader::VerdictTerms& terms) {
  if (t_muted > 0 || !(v.probability >= g_floor)) return;  // (a NaN is refused as well)
  const std::lock_guard<std::mutex> lock(g_mutex);
  g_kept.push_back({v.words, v.probability, terms, t_tape});
}

// The term that weighs most against a verdict.
const char* Largest(const reader::VerdictTerms& t) {
  if (t.slip >= t.untried && t.slip >= t.others) return "slip";
  if (t.untried >= t.others) return t.cut_short ? "lucky(cut short)" : "lucky";
  return "other sets";
}

struct Bin {
  long n = 0, wrong = 0, wrong_any = 0;  // wrong by its own tape's blocks; by every tape's
  std::set<Words> distinct_wrong;
  std::set<std::pair<Words, double>> distinct;  // a reading weighed again counts once
  double predicted = 0;  // sum of 1 - p
  double slip = 0, untried = 0, others = 0;  // each term's share of the predicted wrong
};

void PrintBin(const char* name, const Bin& b) {
  if (b.n == 0) return;
  // the rate seen: with its 95 % upper bound where nothing was seen wrong
  const double seen = static_cast<double>(b.wrong) / b.n;
  std::printf("%-32s %9ld %8zu %7ld %5zu %7ld  seen %.2e%s  predicted %.2e  (slip %.2e, lucky %.2e, other sets %.2e)\n", name, b.n, b.distinct.size(),
              b.wrong, b.distinct_wrong.size(), b.wrong_any, b.wrong > 0 ? seen : 3.0 / b.n, b.wrong > 0 ? "" : "(<)", b.predicted / b.n, b.slip / b.n,
              b.untried / b.n, b.others / b.n);
}

}  // namespace

void StartCalibration(double floor) {
  g_floor = floor;
  reader::WatchVerdicts(&Watch);
}

void AddTrueBlock(const Words& words) {
  const std::lock_guard<std::mutex> lock(g_mutex);
  g_truth.insert(words);
  if (t_tape >= 0) g_tape_truth[t_tape].insert(words);
}

TapeScope::TapeScope() { t_tape = g_tapes.fetch_add(1); }
TapeScope::~TapeScope() { t_tape = -1; }

NotTheReader::NotTheReader() { ++t_muted; }
NotTheReader::~NotTheReader() { --t_muted; }

void PrintCalibration() {
  reader::WatchVerdicts(nullptr);
  const std::lock_guard<std::mutex> lock(g_mutex);
  const double edges[] = {0.99, 0.999, 0.9995, 0.9999, 0.99995, 0.99999, 0.999999, 1.000001};
  constexpr size_t kBins = std::size(edges) - 1;
  std::array<Bin, kBins> by_p{};
  std::array<Bin, kBins> slip_ruled{}, slip_open{};
  std::vector<std::pair<std::string, Bin>> by_term, by_ruling;
  auto named_bin = [](std::vector<std::pair<std::string, Bin>>& bins, const std::string& name) -> Bin& {
    for (auto& [k, b] : bins)
      if (k == name) return b;
    bins.push_back({name, Bin{}});
    return bins.back().second;
  };
  // the ruled-out verdicts, each distinct one once, by what ruled the slip
  // out: to find the odds of a slip under each ruling that fit what was seen
  struct Ruled {
    double others_untried, slip;  // the terms against it, the slip's at the odds given
    double eps;                   // the odds given, with the readings tried
    bool wrong;
  };
  std::map<reader::SlipRuling, std::vector<Ruled>> ruled;
  std::set<std::tuple<Words, double, int>> counted;
  for (const Kept& k : g_kept) {
    const size_t i = static_cast<size_t>(std::upper_bound(std::begin(edges), std::end(edges), k.p) - std::begin(edges)) - 1;
    if (i >= kBins) continue;
    const bool wrong = !IsTrue(k);
    const bool wrong_any = g_truth.count(k.words) == 0;
    const double against = k.terms.slip + k.terms.untried + k.terms.others;
    const double q = 1 - k.p;
    auto add = [&](Bin& b) {
      ++b.n;
      b.wrong += wrong;
      b.wrong_any += wrong_any;
      if (wrong) b.distinct_wrong.insert(k.words);
      b.distinct.insert({k.words, k.p});
      b.predicted += q;
      if (against > 0) {
        b.slip += q * k.terms.slip / against;
        b.untried += q * k.terms.untried / against;
        b.others += q * k.terms.others / against;
      }
    };
    add(by_p[i]);
    const bool is_ruled = k.terms.eps < 0.5;
    add(is_ruled ? slip_ruled[i] : slip_open[i]);
    // near the line only: which term holds those blocks back or lets them by
    if (k.p >= 0.999 && k.p < 0.99999)
      add(named_bin(by_term, std::string(Largest(k.terms)) + (k.terms.number_given ? ", number known" : "")));
    if (is_ruled && k.p >= reader::kAcceptProbability) add(named_bin(by_ruling, RulingName(k.terms.ruling)));
    if (is_ruled && counted.insert({k.words, k.p, static_cast<int>(k.terms.ruling)}).second)
      ruled[k.terms.ruling].push_back({k.terms.others + k.terms.untried, k.terms.slip, k.terms.eps, wrong});
  }
  std::printf("verdicts kept: %zu, true blocks: %zu, tapes: %zu\n", g_kept.size(), g_truth.size(), g_tape_truth.size());
  std::printf("wrong: the words are no true block of the verdict's own tape; any tape: of no tape the bench made\n");
  std::printf("%-32s %9s %8s %7s %5s %7s\n", "p from", "verdicts", "distinct", "wrong", "apart", "any");
  char name[64];
  for (size_t i = 0; i < kBins; ++i) {
    std::snprintf(name, sizeof name, "%.6f", edges[i]);
    PrintBin(name, by_p[i]);
  }
  std::printf("slip odds below 1 (ruled out by number or agreement):\n");
  for (size_t i = 0; i < kBins; ++i) {
    std::snprintf(name, sizeof name, "  %.6f", edges[i]);
    PrintBin(name, slip_ruled[i]);
  }
  std::printf("slip odds 1 or more:\n");
  for (size_t i = 0; i < kBins; ++i) {
    std::snprintf(name, sizeof name, "  %.6f", edges[i]);
    PrintBin(name, slip_open[i]);
  }
  std::printf("p 0.999-0.99999 by the largest term against:\n");
  for (const auto& [k, b] : by_term) PrintBin(("  " + k).c_str(), b);
  std::printf("slip ruled out, p at least %.4f, by what ruled it out:\n", reader::kAcceptProbability);
  for (const auto& [k, b] : by_ruling) PrintBin(("  " + k).c_str(), b);
  // The odds of a slip under each ruling that make what was seen likeliest
  // (each distinct verdict once, p as the model gives it with the odds
  // scaled), and the 95 % upper end of their range (a drop of 1.92 in
  // log-likelihood).
  std::printf("slip odds fitted per ruling (now %.1e unless told), distinct verdicts of p at least %.2f:\n",
              reader::kSlipRuledOut, g_floor);
  for (const auto& [why, rs] : ruled) {
    auto loglik = [&](double odds) {
      double ll = 0;
      for (const Ruled& r : rs) {
        const double a = r.others_untried + r.slip * odds / reader::SlipOddsOf(why);
        const double pw = a / (1 + a);
        ll += r.wrong ? std::log(std::max(pw, 1e-300)) : std::log1p(-pw);
      }
      return ll;
    };
    double best = 1e-6, best_ll = -INFINITY;
    for (double e = 1e-6; e <= 10; e *= 1.05) {
      const double ll = loglik(e);
      if (ll > best_ll) best_ll = ll, best = e;
    }
    double upper = best;
    while (upper < 100 && loglik(upper) > best_ll - 1.92) upper *= 1.05;
    long wrong = 0;
    for (const Ruled& r : rs) wrong += r.wrong;
    std::printf("  %-30s %8zu distinct, %4ld wrong: odds %.1e (up to %.1e), given %.1e\n", RulingName(why), rs.size(),
                wrong, best, upper, reader::SlipOddsOf(why));
  }
  // the wrong ones that would pass, each once, beside the true block of
  // their tape nearest to them
  std::set<Words> told;
  for (const Kept& k : g_kept) {
    if (k.p < reader::kAcceptProbability || IsTrue(k) || !told.insert(k.words).second) continue;
    const Nearest near = NearestOf(k);
    int zero = 0;
    for (uint16_t w : k.words) zero += w == 0;
    std::printf("  wrong at p %.7f: number %04X, %d bits (shift %+d) from block %04X of its tape, %d zero words; "
                "slip %.2e (odds %.2e, n_first %d, %s), lucky %.2e, other sets %.2e%s%s\n",
                k.p, k.words[0], near.bits, near.shift, near.number, zero, k.terms.slip, k.terms.eps, k.terms.n_first,
                RulingName(k.terms.ruling), k.terms.untried, k.terms.others, k.terms.cut_short ? ", cut short" : "",
                k.terms.number_given ? ", number known" : "");
  }
}

}  // namespace velmora::bench
