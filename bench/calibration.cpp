// SPDX-License-Identifier: GPL-3.0-or-later
#include "calibration.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <set>

namespace velmora::bench {

namespace {

struct Kept {
  Words words;
  double p;
  reader::VerdictTerms terms;
};

std::mutex g_mutex;
std::vector<Kept> g_kept;
std::set<Words> g_truth;
double g_floor = 0.99;
thread_local int t_muted = 0;

void Watch(const reader::Verdict& v, const reader::VerdictTerms& terms) {
  if (t_muted > 0 || !(v.probability >= g_floor)) return;  // (a NaN is refused as well)
  const std::lock_guard<std::mutex> lock(g_mutex);
  g_kept.push_back({v.words, v.probability, terms});
}

// The term that weighs most against a verdict.
const char* Largest(const reader::VerdictTerms& t) {
  if (t.slip >= t.untried && t.slip >= t.others) return "slip";
  if (t.untried >= t.others) return t.cut_short ? "lucky(cut short)" : "lucky";
  return "other sets";
}

struct Bin {
  long n = 0, wrong = 0;
  std::set<Words> distinct_wrong;
  std::set<std::pair<Words, double>> distinct;  // a reading weighed again counts once
  double predicted = 0;  // sum of 1 - p
  double slip = 0, untried = 0, others = 0;  // each term's share of the predicted wrong
};

void PrintBin(const char* name, const Bin& b) {
  if (b.n == 0) return;
  // the rate seen: with its 95 % upper bound where nothing was seen wrong
  const double seen = static_cast<double>(b.wrong) / b.n;
  std::printf("%-28s %9ld %8zu %7ld %5zu  seen %.2e%s  predicted %.2e  (slip %.2e, lucky %.2e, other sets %.2e)\n", name, b.n, b.distinct.size(),
              b.wrong, b.distinct_wrong.size(), b.wrong > 0 ? seen : 3.0 / b.n, b.wrong > 0 ? "" : "(<)", b.predicted / b.n, b.slip / b.n,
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
}

NotTheReader::NotTheReader() { ++t_muted; }
NotTheReader::~NotTheReader() { --t_muted; }

void PrintCalibration() {
  reader::WatchVerdicts(nullptr);
  const std::lock_guard<std::mutex> lock(g_mutex);
  const double edges[] = {0.99, 0.999, 0.9995, 0.9999, 0.99995, 0.99999, 0.999999, 1.000001};
  constexpr size_t kBins = std::size(edges) - 1;
  std::array<Bin, kBins> by_p{};
  std::array<Bin, kBins> slip_ruled{}, slip_open{};
  std::vector<std::pair<std::string, Bin>> by_term;
  auto term_bin = [&](const std::string& name) -> Bin& {
    for (auto& [k, b] : by_term)
      if (k == name) return b;
    by_term.push_back({name, Bin{}});
    return by_term.back().second;
  };
  for (const Kept& k : g_kept) {
    const size_t i = static_cast<size_t>(std::upper_bound(std::begin(edges), std::end(edges), k.p) - std::begin(edges)) - 1;
    if (i >= kBins) continue;
    const bool wrong = g_truth.count(k.words) == 0;
    const double against = k.terms.slip + k.terms.untried + k.terms.others;
    const double q = 1 - k.p;
    auto add = [&](Bin& b) {
      ++b.n;
      b.wrong += wrong;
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
    add(k.terms.eps < 0.5 ? slip_ruled[i] : slip_open[i]);
    // near the line only: which term holds those blocks back or lets them by
    if (k.p >= 0.999 && k.p < 0.99999)
      add(term_bin(std::string(Largest(k.terms)) + (k.terms.number_given ? ", number known" : "")));
  }
  std::printf("verdicts kept: %zu, true blocks: %zu\n", g_kept.size(), g_truth.size());
  std::printf("%-28s %9s %8s %7s %5s\n", "p from", "verdicts", "distinct", "wrong", "apart");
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
  // the wrong ones that would pass, each once, beside the true block of their
  // number nearest to them
  std::set<Words> told;
  for (const Kept& k : g_kept) {
    if (k.p < reader::kAcceptProbability || g_truth.count(k.words) > 0 || !told.insert(k.words).second) continue;
    int nearest = 1 << 30;
    for (const Words& t : g_truth) {
      if (t[0] != k.words[0]) continue;
      int bits = 0;
      for (size_t i = 0; i < t.size(); ++i) bits += __builtin_popcount(static_cast<unsigned>(t[i] ^ k.words[i]));
      nearest = std::min(nearest, bits);
    }
    int zero = 0;
    for (uint16_t w : k.words) zero += w == 0;
    std::printf("  wrong at p %.7f: number %04X, %d bits from the true block, %d zero words; slip %.2e (odds %.2e, "
                "n_first %d), lucky %.2e, other sets %.2e%s%s\n",
                k.p, k.words[0], nearest == (1 << 30) ? -1 : nearest, zero, k.terms.slip, k.terms.eps, k.terms.n_first,
                k.terms.untried, k.terms.others, k.terms.cut_short ? ", cut short" : "",
                k.terms.number_given ? ", number known" : "");
  }
}

}  // namespace velmora::bench
