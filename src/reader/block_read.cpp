// SPDX-License-Identifier: GPL-3.0-or-later
#include "reader/block_read.h"

#include <algorithm>
#include <cmath>

namespace velmora::reader {

namespace {

constexpr float kKnown = 1e4f;  // the LLR of something known
constexpr double kLlrClamp = 1e3;

// The leader next to the start: half-waves whose differences tell its noise,
// and whose level is the signal's at the start
constexpr int kNoiseHalfWaves = 12;
constexpr int kLevelHalfWaves = 4;
// Medians of noise: of |a - b| for two normal draws of unit spread, and of a
// squared normal draw
constexpr double kMedianAbsDifference = 0.954;
constexpr double kMedianSquare = 0.455;

// The timing loop's gains for the boundary and the speed: quick enough to
// follow the flutter a worn deck adds, slow enough to coast through a
// dropout; how far the speed may stray from the start's within a block; how
// quickly the level and the energy follow the cells
constexpr double kLoopAlpha = 0.5, kLoopBeta = 0.05;
constexpr double kSpeedReach = 0.1;
// Two tracks: the share of a track's own timing error, beyond the tracks'
// mean, that moves it.
constexpr double kOwnShare = 0.75;
// Where the leader tells the noise, the gains may be a Kalman filter's over
// the boundary and the cell length (never above the fixed ones): how far the
// start may be off, in short half-waves, and its cell length, in cells; how
// much the cell length wanders from one cell to the next (a worn deck's
// flutter), in cells
constexpr double kStartSpread = 0.25, kStartSpeedSpread = 0.01;
constexpr double kSpeedWander = 6e-4;
// The filter is followed beside the fixed gains where these would jitter a
// boundary by more than this share of the short half-wave
constexpr double kQuietJitter = 0.05;
// A cell is in doubt below this share of the usual strength of the cells
constexpr double kDoubtShare = 0.5;
constexpr double kLevelGain = 0.25;
// A cell has signal above this share of the full level; a reading is there
// when some track had signal over this share of its cells
constexpr double kSignalShare = 0.3;
constexpr double kPresentShare = 0.6;
// The dropout opinion weighs cells below this share of the usual level by
// the leader's noise; a track's noise is not taken below this share of the
// channel's usual one
constexpr double kDropoutShare = 0.5;
constexpr double kNoiseFloorShare = 0.5;
// A cell's signal below that share of the level is a dropout only where the
// fall is this many times the spread the noise gives a cell's signal.
constexpr double kDropoutSpread = 3;

// Finding its place again: a track with energy above this share of the
// full level but a level below this share of its energy has lost its place;
// not again within this many cells; the last cells its place is fitted to,
// over shifts of up to this many short half-waves in steps of this many
// samples; the fit must reach this share of what the cells would give and
// twice the fit where it stands; of fits within this share of the best the
// nearest
constexpr double kLostEnergy = 0.4, kLostLevel = 0.5;
constexpr int kReacquireEvery = 6;
constexpr size_t kReacquireCells = 10;
constexpr double kReacquireReach = 5, kReacquireStep = 0.5;
constexpr double kReacquireFit = 0.6;
constexpr double kReacquireTie = 0.95;

// Band limits spread each half cell into its neighbours: where a track's
// cells lean on their neighbours by more than this share, the cells are
// decided as a sequence; the fit of that lean wants this many cells
constexpr double kLeanShare = 0.05;
constexpr int kLeanCells = 100;
// Below this share of the signal's level, what follows a block's last cell is
// a pause (the machine's saves), not the next leader: it tells nothing of the
// cell and only adds its noise.
constexpr double kPauseLevel = 0.4;
// The data cells whose level sets the block's, and the least share of the
// leader's level that may be.
constexpr int kLevelCells = 12;
constexpr double kLevelFloor = 0.25;

struct Track {
  const TrackStart* start = nullptr;
  const SignalWindow* w = nullptr;
  double x = 0;       // the boundary we stand at
  double k = 1;   // speed against the start: lengths are k * ratio * leader
  double k0 = 1;
  double A = 0, E = 0, Aref = 0;
  double Aleader = 0;          // the level of the leader next to the start
  std::vector<double> first;   // the level of the first data cells
  double wsig = 1;
  int covered = 0;
  bool beyond = false;
  int reacquired_at = -99;
  double noise = 0;  // per sample, from the leader
  // the timing's uncertainty: of the boundary, of the cell length, and their covariance
  double p_x = 0, p_v = 0, p_xv = 0;
  double timing_noise = 0;  // per sample, over integrals as short as the loop's
  struct Past {
    double y, phi, s;  // a boundary passed, the polarity inside it, the short half-wave then
  };
  std::vector<Past> past;
  struct Obs {
    int index;   // which g it observes
    double h;    // the observation, about 2 S A g
    double a;    // the amplitude when it was made
    double s;    // the short half-wave then
    double fit;  // phi * H, to measure the noise against 2 S A
    bool half = false;  // of the half cell before the block's end only (a pause after it)
  };
  std::vector<Obs> obs;
};

struct LoopGains {
  double alpha = kLoopAlpha, beta = kLoopBeta;
};

// Under heavy noise the timing error a cell shows is mostly noise: with the
// fixed gains it jitters the boundary by a good share of a half cell and
// walks the speed away within a few cells. The filter weighs the error by
// its spread, which comes from the leader's noise and the block's level (not
// from the cells' own level, which the noise shakes as much), against how
// far the timing may have moved since: a quiet tape gets low gains once its
// timing has settled, a start that may be off gets high ones, and so does
// the end of a dropout (`q` below 1 widens the spread: the cell tells less).
LoopGains KalmanStep(Track& t, double S, double len, bool one, double q) {
  // the boundary moves by a cell length, the length wanders
  const double w = kSpeedWander * len;
  t.p_x += 2 * t.p_xv + t.p_v;
  t.p_xv += t.p_v;
  t.p_v += w * w;
  LoopGains out;
  if (t.timing_noise <= 0 || t.Aref <= 0) return out;
  // the integral over S across the transition, over 2 A; a 0 cell averages two
  const double spread = t.timing_noise * S / (4 * t.Aref * t.Aref) * (one ? 1.0 : 0.5);
  if (q <= 0) return {0, 0};
  const double r = spread / q;
  const double k0 = std::min(t.p_x / (t.p_x + r), kLoopAlpha * q);
  const double k1 = std::clamp(t.p_xv / (t.p_x + r), -kLoopBeta * q, kLoopBeta * q);
  // Joseph's form: right for gains that are not the filter's own
  const double px = (1 - k0) * (1 - k0) * t.p_x + k0 * k0 * r;
  const double pxv = (1 - k0) * (t.p_xv - k1 * t.p_x) + k0 * k1 * r;
  const double pv = k1 * k1 * t.p_x - 2 * k1 * t.p_xv + t.p_v + k1 * k1 * r;
  t.p_x = px, t.p_xv = pxv, t.p_v = pv;
  // the fixed gains carry q themselves
  return {k0 / q, k1 / q};
}

// The observation of the block's last g at its end `y` (the signal before y
// is the cell, after it the next leader or a pause).
Track::Obs EndObservation(const SignalWindow& w, double y, double S, double A, double p) {
  const double before = w.Integral(y - S, y), after = w.Integral(y, y + S);
  if (std::fabs(after) < kPauseLevel * S * std::max(A, 0.0)) return {kBlockBits, p * before, A, S, 0, true};
  return {kBlockBits, p * (before - after), A, S, 0, false};
}

// The noise of the leader next to the start, per sample: its half-waves are
// all alike, so what differs from one to the next is noise (the median of the
// differences, so that a pause or a dropout among them does not count).
double LeaderNoise(const SignalWindow& w, double x, double leader, bool forward) {
  const double s = forward ? -1.0 : 1.0;
  std::array<double, kNoiseHalfWaves> mag{};
  for (int k = 0; k < kNoiseHalfWaves; ++k) mag[k] = std::fabs(w.Integral(std::min(x + s * k * leader, x + s * (k + 1) * leader),
                                                          std::max(x + s * k * leader, x + s * (k + 1) * leader)));
  std::array<double, kNoiseHalfWaves - 1> d{};
  for (int k = 0; k + 1 < kNoiseHalfWaves; ++k) d[k] = std::fabs(mag[k + 1] - mag[k]);
  std::nth_element(d.begin(), d.begin() + d.size() / 2, d.end());
  const double sigma_integral = d[d.size() / 2] / kMedianAbsDifference;
  return sigma_integral * sigma_integral / leader;
}

// The same over stretches as short as a half cell, in the middle of each
// half-wave: the integrals the timing loop takes are that short, and over
// whole half-waves the window's own high-pass takes off much of the noise
// they see.
double ShortNoise(const SignalWindow& w, double x, double leader, double len, bool forward) {
  const double s = forward ? -1.0 : 1.0;
  std::array<double, kNoiseHalfWaves> mag{};
  for (int k = 0; k < kNoiseHalfWaves; ++k) {
    const double mid = x + s * (k + 0.5) * leader;
    mag[k] = std::fabs(w.Integral(mid - len / 2, mid + len / 2));
  }
  std::array<double, kNoiseHalfWaves - 1> d{};
  for (int k = 0; k + 1 < kNoiseHalfWaves; ++k) d[k] = std::fabs(mag[k + 1] - mag[k]);
  std::nth_element(d.begin(), d.begin() + d.size() / 2, d.end());
  const double sigma_integral = d[d.size() / 2] / kMedianAbsDifference;
  return sigma_integral * sigma_integral / len;
}

double StartAmplitude(const SignalWindow& w, double x, double leader, bool forward) {
  double sum = 0;
  const double s = forward ? -1.0 : 1.0;
  for (int k = 0; k < kLevelHalfWaves; ++k)
    sum += std::fabs(w.Integral(x + s * k * leader, x + s * (k + 1) * leader) * (s > 0 ? 1.0 : -1.0));
  return std::max(sum / (kLevelHalfWaves * leader), 1e-9);
}


// A track that lost its place in a dropout shows strong signal again whose
// half cells disagree with the decisions the other track carries: shift it
// to where its last boundaries best fit the last decisions.
void Reacquire(Track& t, const std::vector<Track>& all, int step, double d) {
  constexpr size_t n = kReacquireCells;
  if (!(t.E > kLostEnergy * t.Aref && t.A < kLostLevel * t.E && step - t.reacquired_at >= kReacquireEvery &&
        t.past.size() > n))
    return;
  bool other_good = false;
  for (const Track& o : all)
    if (&o != &t && o.A > kLostLevel * o.Aref) other_good = true;
  if (!other_good) return;
  t.reacquired_at = step;
  const double S = t.past.back().s;
  const double p = t.start->polarity;
  double best = -1e300, at_zero = 0;
  std::vector<double> scores;
  std::vector<double> offs;
  for (double off = -kReacquireReach * S; off <= kReacquireReach * S + 1e-9; off += kReacquireStep) {
    double sc = 0;
    for (size_t i = t.past.size() - n; i < t.past.size(); ++i) {
      const Track::Past& h = t.past[i];
      const double y = h.y + off;
      sc += d * p * h.phi * (t.w->Integral(y - S, y) - t.w->Integral(y, y + S));
    }
    scores.push_back(sc);
    offs.push_back(off);
    best = std::max(best, sc);
    if (std::fabs(off) < kReacquireStep / 2) at_zero = sc;
  }
  if (best < kReacquireFit * n * 2 * S * t.E || best < 2 * std::max(at_zero, 0.0)) return;
  // of equal fits (repetitive data) the nearest
  size_t pick = 0;
  for (size_t i = 0; i < scores.size(); ++i)
    if (scores[i] >= kReacquireTie * best &&
        (scores[pick] < kReacquireTie * best || std::fabs(offs[i]) < std::fabs(offs[pick])))
      pick = i;
  t.x += offs[pick];
  t.A = scores[pick] / (n * 2 * S);
  for (Track::Past& h : t.past) h.y += offs[pick];
}

// The level each cell was read at follows the cells before it, so the first
// cells of a dropout are weighed as if the signal were still there: noise
// read as sure cells. The same level followed from the block's other end
// falls at the dropout's start and rises only after its end, and the median
// of a cell and its two neighbours falls with a dropout of two cells (taken
// only when it falls that far: band limits move it with the data); each cell
// is weighed by the lowest of the three.
void TwoSidedLevel(Track& t) {
  std::vector<size_t> full;
  for (size_t i = 0; i < t.obs.size(); ++i)
    if (!t.obs[i].half) full.push_back(i);
  std::vector<double> own(full.size());
  for (size_t j = 0; j < full.size(); ++j) own[j] = t.obs[full[j]].fit / (2 * t.obs[full[j]].s);
  double back = t.A;
  for (size_t j = full.size(); j-- > 0;) {
    Track::Obs& o = t.obs[full[j]];
    const double ahead = back;
    back += kLevelGain * (own[j] - back);
    double a = std::min(o.a, ahead);
    if (j > 0 && j + 1 < full.size()) {
      std::array<double, 3> m{own[j - 1], own[j], own[j + 1]};
      std::nth_element(m.begin(), m.begin() + 1, m.end());
      if (m[1] < kDropoutShare * a) a = std::max(m[1], 0.0);
    }
    o.a = a;
  }
}

// How much a track's observation of g[k] leans on g[k-1] and g[k+1], as
// shares of its own: fitted to the decisions the cells read alone gave.
struct Lean {
  double prev = 0, next = 0;
  double scale = 1;  // the observation's own share, on the level the loop measured
};

Lean FitLean(const std::vector<Track::Obs>& obs, const std::array<double, kBlockBits + 1>& llr) {
  double m[3][3] = {}, b[3] = {};
  int n = 0;
  for (const Track::Obs& o : obs) {
    if (o.half || o.a <= 0 || o.index < 1 || o.index >= kBlockBits) continue;
    const double x = o.h / (2 * o.s * o.a);
    const double f[3] = {llr[o.index] >= 0 ? 1.0 : -1.0, llr[o.index - 1] >= 0 ? 1.0 : -1.0,
                         llr[o.index + 1] >= 0 ? 1.0 : -1.0};
    for (int i = 0; i < 3; ++i) {
      b[i] += f[i] * x;
      for (int j = 0; j < 3; ++j) m[i][j] += f[i] * f[j];
    }
    ++n;
  }
  if (n < kLeanCells) return {};
  auto det = [](const double a[3][3]) {
    return a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) - a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
           a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
  };
  const double d = det(m);
  if (std::fabs(d) < 1e-9) return {};
  double r[3];
  for (int c = 0; c < 3; ++c) {
    double t[3][3];
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) t[i][j] = j == c ? b[i] : m[i][j];
    r[c] = det(t) / d;
  }
  if (r[0] <= 0) return {};
  return {r[1] / r[0], r[2] / r[0], r[0]};
}

// The spread of a track's observations about what the lean makes of the
// decisions: what is left is the noise, not the band limits' share, which
// the sequence accounts for. Not below the leader's noise.
double LeanSpread(const std::vector<Track::Obs>& obs, const std::array<double, kBlockBits + 1>& llr, const Lean& lean,
                  double floor) {
  std::vector<double> res;
  const auto sign = [&](int i) { return i < 0 || i > kBlockBits ? 0.0 : (llr[i] >= 0 ? 1.0 : -1.0); };
  for (const Track::Obs& o : obs) {
    if (o.half || o.a <= 0 || o.index < 1 || o.index >= kBlockBits) continue;
    const double mean =
        2 * o.s * o.a * lean.scale * (sign(o.index) + lean.prev * sign(o.index - 1) + lean.next * sign(o.index + 1));
    res.push_back((o.h - mean) * (o.h - mean));
  }
  if (res.size() < static_cast<size_t>(kLeanCells)) return -1;
  std::nth_element(res.begin(), res.begin() + res.size() / 2, res.end());
  return std::max(res[res.size() / 2] / kMedianSquare, floor);
}

// The LLR of every g given all observations at once (forward-backward over
// the states (g[k-1], g[k])): g[0] is known (`g0`), the cell before it is
// its opposite, and no cell follows the last.
std::array<double, kBlockBits + 1> DecodeSequence(const std::vector<CellObservation>& obs, int g0) {
  constexpr int n = kBlockBits + 1;
  // emission log-likelihoods per index and (g[k-1], g[k], g[k+1]), 8 each
  std::vector<std::array<double, 8>> em(n, std::array<double, 8>{});
  for (const CellObservation& o : obs) {
    for (int c = 0; c < 8; ++c) {
      const double gp = (c & 4) ? 1 : -1, g = (c & 2) ? 1 : -1, gn = (c & 1) ? 1 : -1;
      const double mean = o.mu * (g + o.prev * gp + (o.index < kBlockBits ? o.next * gn : 0.0));
      em[o.index][c] -= (o.h - mean) * (o.h - mean) / (2 * o.var);
    }
  }
  auto lse = [](double a, double b) { return a > b ? a + std::log1p(std::exp(b - a)) : b + std::log1p(std::exp(a - b)); };
  constexpr double kNone = -1e300;
  // alpha[k][s]: states s = (g[k-1], g[k]) as 2 bits, from everything before k
  std::vector<std::array<double, 4>> alpha(n + 1), beta(n + 1);
  for (auto& a : alpha) a.fill(kNone);
  for (auto& b : beta) b.fill(kNone);
  const int s0 = ((g0 < 0) ? 2 : 0) | (g0 > 0 ? 1 : 0);  // g[-1] = -g0
  alpha[0][s0] = 0;
  // step k: from (g[k-1], g[k]) to (g[k], g[k+1]), emitting observation k
  auto allowed = [&](int k, int next_g) { return k + 1 < n || next_g == 1; };  // past the end: one state
  for (int k = 0; k < n; ++k)
    for (int s = 0; s < 4; ++s) {
      if (alpha[k][s] <= kNone) continue;
      for (int gn = 0; gn < 2; ++gn) {
        if (!allowed(k, gn)) continue;
        const int t = ((s & 1) << 1) | gn;
        alpha[k + 1][t] = lse(alpha[k + 1][t], alpha[k][s] + em[k][(s << 1) | gn]);
      }
    }
  for (int s = 0; s < 4; ++s) beta[n][s] = 0;
  for (int k = n; k-- > 0;)
    for (int s = 0; s < 4; ++s)
      for (int gn = 0; gn < 2; ++gn) {
        if (!allowed(k, gn)) continue;
        const int t = ((s & 1) << 1) | gn;
        if (beta[k + 1][t] <= kNone) continue;
        beta[k][s] = lse(beta[k][s], beta[k + 1][t] + em[k][(s << 1) | gn]);
      }
  std::array<double, kBlockBits + 1> out{};
  for (int k = 1; k < n; ++k) {
    // g[k] is the low bit of the state after step k - 1
    double plus = kNone, minus = kNone;
    for (int s = 0; s < 4; ++s) {
      const double v = alpha[k][s] + beta[k][s];
      if (v <= kNone / 2) continue;
      if (s & 1)
        plus = lse(plus, v);
      else
        minus = lse(minus, v);
    }
    out[k] = plus - minus;
  }
  return out;
}

// One pass along the cells: each track's boundary followed by its timing
// loop (the fixed gains, or the filter's where `filtered`), the observations
// of the cells taken on the way.
struct Pass {
  std::vector<Track> tracks;
  std::array<float, kBlockBits + 1> weakness{};
};

Pass FollowCells(std::vector<Track> tracks, const CellGeometry& g, bool forward, bool filtered) {
  Pass pass;
  const double d = forward ? 1.0 : -1.0;
  // s: the polarity of the cell next to where we stand, in each track's own sign
  double s = -1;  // forward: the first sync half-wave follows the (+) leader
  if (!forward) {
    double tot = 0;
    for (Track& t : tracks) {
      const double S = g.short_ratio * t.start->leader;
      // the signal before the end is the opposite of the leader after it
      t.obs.push_back(EndObservation(*t.w, t.x, S, t.A, t.start->polarity));
      tot += t.A / (t.wsig * t.wsig) * t.obs.back().h;
    }
    s = tot >= 0 ? 1 : -1;
    for (Track& t : tracks) t.obs.back().fit = s * t.obs.back().h;
  }

  const int ncells = kBlockBits + 2;
  for (int step = 0; step < ncells; ++step) {
    // forward: two forced sync cells, then cells 0..287; backward: 287..0, then the sync
    int cell;
    bool forced;
    if (forward) {
      cell = step - 2;
      forced = cell < 0;
    } else {
      cell = kBlockBits - 1 - step;
      forced = cell < 0;
    }
    double tot1 = 0, tot0 = 0;
    struct Try {
      double h1, h0, S, y1, y0;
    };
    std::array<Try, 2> tries{};
    for (size_t i = 0; i < tracks.size(); ++i) {
      Track& t = tracks[i];
      const double P = t.start->leader * t.k;
      const double S = g.short_ratio * P, L = g.long_ratio * P;
      const double y1 = t.x + d * L, y0 = t.x + d * 2 * S;
      const double p = t.start->polarity;
      const double h1 = d * p * (t.w->Integral(y1 - S, y1) - t.w->Integral(y1, y1 + S));
      const double h0 = d * p * (t.w->Integral(y0 - S, y0) - t.w->Integral(y0, y0 + S));
      const double wgt = std::max(t.A, 0.0) / (t.wsig * t.wsig);
      tot1 += wgt * h1;
      tot0 += wgt * h0;
      tries[i] = {h1, h0, S, y1, y0};
    }
    const bool one = forced || s * tot1 > -s * tot0;
    const double phi = one ? s : -s;  // polarity just inside the far boundary
    bool any_signal = false;
    struct Step {
      double err = 0, y = 0, len = 0, alpha = 0, beta = 0, weight = 0;
    };
    std::array<Step, 2> steps{};
    for (size_t i = 0; i < tracks.size(); ++i) {
      Track& t = tracks[i];
      const Try& tr = tries[i];
      const double h = one ? tr.h1 : tr.h0, y = one ? tr.y1 : tr.y0, S = tr.S;
      const double p = t.start->polarity;
      if (!forced) {
        // forward: the inside of the far boundary is the last half of this cell;
        // backward: the first half, the opposite of the g of the cell before
        if (forward && cell == kBlockBits - 1) {
          t.obs.push_back(EndObservation(*t.w, y, S, t.A, d * p));
          t.obs.back().fit = phi * t.obs.back().h;
        } else if (forward) {
          t.obs.push_back({cell + 1, h, t.A, S, phi * h});
        } else
          t.obs.push_back({cell, -h, t.A, S, phi * h});
      } else if (!forward && cell == -1) {
        t.obs.push_back({0, h, t.A, S, phi * h});
      }
      // timing: the integral across a transition, +-S/2 around where we put it,
      // is 2 A times the error; a 0 cell has a second transition in its middle
      const double half = S / 2, A = std::max(t.A, 1e-9);
      double err = d * phi * p * t.w->Integral(y - half, y + half) / (2 * A);
      if (!one) {
        const double m = t.x + d * S;
        err = (err + d * s * p * t.w->Integral(m - half, m + half) / (2 * A)) / 2;
      }
      err = std::clamp(err, -half, half);
      // How far the timing follows this cell goes with its signal. One track
      // alone has no other to find its place again from, and the level
      // lags into a dropout: a cell with less than a share of it counts by
      // its own (once the first cells have set the block's level, which
      // band limits lower), so that a dropout's noise does not move it.
      const double own = phi * h / (2 * S);
      const bool alone = tracks.size() == 1 && static_cast<int>(t.first.size()) >= kLevelCells;
      // (where the hiss alone moves a cell's signal by that much, as on a
      // recording made far too quiet, it tells nothing and the level holds)
      const bool fell = own < kDropoutShare * t.A &&
                        (1 - kDropoutShare) * t.A >
                            kDropoutSpread * std::sqrt(std::max(t.noise, t.timing_noise) * 2 * S) / (2 * S);
      const double lvl = alone && fell ? std::max(own, 0.0) : t.A;
      const double q = forced ? 1.0 : std::pow(std::clamp(lvl / t.Aref, 0.0, 1.0), 2);
      const double len = one ? g.long_ratio * t.start->leader * t.k : 2 * S;
      const LoopGains gains = filtered ? KalmanStep(t, S, len, one, q) : LoopGains{};
      // the error's spread, for weighing the tracks' errors against each other
      const double n = t.timing_noise > 0 ? t.timing_noise : t.wsig * t.wsig;
      const double aref = std::max(t.Aref, 1e-9);
      steps[i] = {err, y, len, gains.alpha * q, gains.beta * q, q * 4 * aref * aref / (n * S * (one ? 1.0 : 0.5))};
      t.A += kLevelGain * (own - t.A);
      t.E += kLevelGain * (std::fabs(h) / (2 * S) - t.E);
      t.past.push_back({y, phi, S});
      // A band-limited tape gives its short half-waves less level than the
      // leader's long ones: once the first cells are in, they set the level
      // the block counts as full signal (not below a share of the leader's,
      // so that a dropout at the start stays one)
      if (!forced && static_cast<int>(t.first.size()) < kLevelCells) {
        t.first.push_back(t.A);
        if (static_cast<int>(t.first.size()) == kLevelCells) {
          std::vector<double> a = t.first;
          std::nth_element(a.begin(), a.begin() + a.size() / 2, a.end());
          t.Aref = std::clamp(a[a.size() / 2], kLevelFloor * t.Aleader, t.Aleader);
        }
      }
      if (t.A > kSignalShare * t.Aref) any_signal = true;
    }
    // One tape runs past both heads at one speed, and their skew stays as it
    // was: the tracks' timing errors are one error seen twice. Their mean,
    // each weighed by its spread, moves both at the gain of the surer track,
    // so that a track in a dropout is carried by the other instead of
    // coasting at the speed it had. What one track's error says beyond the
    // mean moves that track alone, a little less, to settle the skew its
    // start left.
    double wsum = 0, common = 0, ac = 0, bc = 0;
    for (size_t i = 0; i < tracks.size(); ++i) {
      wsum += steps[i].weight;
      common += steps[i].weight * steps[i].err;
      ac = std::max(ac, steps[i].alpha);
      bc = std::max(bc, steps[i].beta);
    }
    const bool pooled = tracks.size() > 1 && wsum > 0;
    if (pooled) common /= wsum;
    for (size_t i = 0; i < tracks.size(); ++i) {
      Track& t = tracks[i];
      const Step& st = steps[i];
      const double S = g.short_ratio * t.start->leader * t.k;
      double dx = st.alpha * st.err, dk = st.beta * st.err;
      if (pooled) {
        dx = ac * common + kOwnShare * st.alpha * (st.err - common);
        dk = bc * common + kOwnShare * st.beta * (st.err - common);
      }
      t.x = st.y + dx;
      t.k = std::clamp(t.k * (1 + dk * d / st.len), (1 - kSpeedReach) * t.k0, (1 + kSpeedReach) * t.k0);
      if (t.x < t.w->first + 2 * S || t.x > t.w->end() - 2 * S) t.beyond = true;
    }
    if (!forced) {
      const int gi = forward ? cell + 1 : cell;
      pass.weakness[gi] = any_signal ? 0.0f : 1.0f;
    }
    for (Track& t : tracks) t.covered += any_signal;
    if (tracks.size() > 1 && !forced)
      for (Track& t : tracks) Reacquire(t, tracks, step, d);
    s = -phi;
  }

  pass.tracks = std::move(tracks);
  return pass;
}

// Whether some track's timing error is so noisy that the fixed gains would
// jitter its boundary by more than kQuietJitter of the short half-wave.
bool Quiet(const std::vector<Track>& tracks, const CellGeometry& g) {
  for (const Track& t : tracks) {
    if (t.timing_noise <= 0 || t.Aref <= 0) continue;
    const double S = g.short_ratio * t.start->leader;
    const double spread = t.timing_noise * S / (4 * t.Aref * t.Aref);
    // a first-order loop of gain a leaves a / (2 - a) of the spread
    if (kLoopAlpha / (2 - kLoopAlpha) * spread > (kQuietJitter * S) * (kQuietJitter * S)) return true;
  }
  return false;
}

// A pass's observations of each g, its tracks weighed by their signal to noise.
std::array<double, kBlockBits + 1> Weighed(const Pass& pass) {
  std::array<double, kBlockBits + 1> g{};
  for (const Track& t : pass.tracks) {
    const double w = t.noise > 0 ? t.Aleader / t.noise : 1.0;
    for (const Track::Obs& o : t.obs) g[o.index] += w * o.h;
  }
  return g;
}

// Whether a pass's cells, decided as they were observed, give a right checksum.
bool ChecksOut(const Pass& pass, bool forward) {
  const std::array<double, kBlockBits + 1> g = Weighed(pass);
  // backwards the sync's g is read too: the cells count against it
  const double sync = !forward && g[0] < 0 ? -1.0 : 1.0;
  std::array<float, kBlockBits + 1> llr{};
  for (int k = 1; k <= kBlockBits; ++k) llr[k] = static_cast<float>(sync * g[k]);
  llr[0] = kKnown;
  return ChecksumRight(WordsOf(llr));
}

// The cells a pass leaves in doubt: those weaker than a share of the usual.
int Doubtful(const Pass& pass) {
  const std::array<double, kBlockBits + 1> g = Weighed(pass);
  std::array<double, kBlockBits> m{};
  for (int k = 0; k < kBlockBits; ++k) m[k] = std::fabs(g[k + 1]);
  std::array<double, kBlockBits> sorted = m;
  std::nth_element(sorted.begin(), sorted.begin() + kBlockBits / 2, sorted.end());
  const double usual = sorted[kBlockBits / 2];
  return static_cast<int>(std::count_if(m.begin(), m.end(), [&](double v) { return v < kDoubtShare * usual; }));
}

}  // namespace

BlockReading ReadBlockCells(std::span<const TrackStart> starts, const CellGeometry& g, bool forward) {
  BlockReading out;
  std::vector<Track> tracks;
  tracks.reserve(starts.size());
  for (const TrackStart& st : starts) {
    Track t;
    t.start = &st;
    t.w = st.window;
    t.x = st.x;
    t.A = t.E = t.Aref = t.Aleader = StartAmplitude(*st.window, st.x, st.leader, forward);
    t.noise = LeaderNoise(*st.window, st.x, st.leader, forward);
    {
      const double S = g.short_ratio * st.leader, cell = g.long_ratio * st.leader;
      t.p_x = (kStartSpread * S) * (kStartSpread * S);
      t.p_v = (kStartSpeedSpread * cell) * (kStartSpeedSpread * cell);
      t.timing_noise = ShortNoise(*st.window, st.x, st.leader, S, forward);
    }
    t.wsig = st.sigma > 0 ? st.sigma : 1.0;
    t.obs.reserve(kBlockBits + 4);
    tracks.push_back(std::move(t));
    out.tracks |= st.track;
  }
  if (tracks.empty()) return out;

  // Under heavy noise the fixed gains may lose the cells where the filter
  // holds them, or the filter lag where a worn deck's flutter wants the
  // fixed ones: both are followed then, and the pass whose cells check is
  // read, else the one that leaves fewer cells in doubt.
  Pass pass = FollowCells(tracks, g, forward, false);
  if (Quiet(tracks, g)) {
    Pass filtered = FollowCells(tracks, g, forward, true);
    const bool checks = ChecksOut(pass, forward), filtered_checks = ChecksOut(filtered, forward);
    if (filtered_checks != checks ? filtered_checks : Doubtful(filtered) <= Doubtful(pass)) pass = std::move(filtered);
  }
  tracks = std::move(pass.tracks);
  out.weakness = pass.weakness;
  const int ncells = kBlockBits + 2;

  std::array<double, kBlockBits + 1> llr{}, llr_dropout{};
  std::vector<double> res;
  for (Track& t : tracks) {
    TwoSidedLevel(t);
    res.clear();
    double smean = 0;
    for (const Track::Obs& o : t.obs) {
      if (o.half) continue;
      const double mu = 2 * o.s * o.a;
      res.push_back((o.fit - mu) * (o.fit - mu));
      smean += o.s;
    }
    smean /= std::max<size_t>(t.obs.size(), 1);
    std::nth_element(res.begin(), res.begin() + res.size() / 2, res.end());
    double var = (res.empty() ? 1.0 : res[res.size() / 2] / kMedianSquare) + 1e-12;
    out.sigmas.push_back(std::sqrt(var / (2 * smean)));
    // a track past its end reads nothing at all: not less noise than usual
    if (t.start->sigma > 0) var = std::max(var, kNoiseFloorShare * t.start->sigma * t.start->sigma * 2 * smean);
    std::vector<double> amps;
    for (const Track::Obs& o : t.obs) amps.push_back(std::max(o.a, 0.0));
    std::nth_element(amps.begin(), amps.begin() + amps.size() / 2, amps.end());
    const double a_typ = std::max(amps[amps.size() / 2], 1e-9);
    // the spread of the cells: the noise and a share that grows with the
    // signal; where the signal has gone only the noise is left. The noise
    // is the one integrals as short as a half cell see: over the leader's
    // whole half-waves the window's high-pass takes much of it off.
    const double noise = std::max(t.noise, t.timing_noise);
    const double floor = noise * 2 * smean;
    const double kappa = std::max(0.0, (var - floor) / ((2 * smean * a_typ) * (2 * smean * a_typ)));
    for (const Track::Obs& o : t.obs) {
      const double a = std::max(o.a, 0.0);
      llr[o.index] += 4 * o.s * a * o.h / var;
      double v = var;
      // the spread the band limits add follows the signal the cell holds,
      // which its own observation shows when the level has not caught up
      // (a cell strong again after a dropout, read where it no longer lies)
      if (noise > 0 && a < kDropoutShare * a_typ)
        v = std::min(var, std::max(noise * 2 * o.s + kappa * std::max((2 * o.s * a) * (2 * o.s * a), o.h * o.h), 1e-12));
      llr_dropout[o.index] += 4 * o.s * a * o.h / v;
      // a half observation has half the mean and half the spread
      const double share = o.half ? 0.5 : 1.0;
      out.observations.push_back({o.index, o.h, 2 * share * o.s * a, 0, 0, share * var});
    }
    out.ends.push_back(t.x);
  }
  // the lean of each track's cells on their neighbours
  {
    size_t at = 0;
    bool leans = false;
    for (const Track& t : tracks) {
      const Lean lean = FitLean(t.obs, llr);
      leans = leans || std::fabs(lean.prev) > kLeanShare || std::fabs(lean.next) > kLeanShare;
      double smean = 0;
      for (const Track::Obs& o : t.obs) smean += o.s;
      smean /= std::max<size_t>(t.obs.size(), 1);
      const double spread = LeanSpread(t.obs, llr, lean, std::max(t.noise, t.timing_noise) * 2 * smean);
      for (const Track::Obs& o : t.obs) {
        CellObservation& c = out.observations[at];
        if (!o.half) {
          c.prev = lean.prev;
          c.next = lean.next;
        }
        const double share = o.half ? 0.5 : 1.0;
        if (spread > 0 && share * spread < c.var) {
          c.mu *= lean.scale;
          c.var = share * spread;
        }
        ++at;
      }
    }
    out.sequence = leans;
    out.sequence_g0 = forward ? 1 : (llr[0] >= 0 ? 1 : -1);
    if (!leans) out.observations.clear();
  }
  for (int i = 0; i <= kBlockBits; ++i) {
    out.llr[i] = static_cast<float>(std::clamp(llr[i], -kLlrClamp, kLlrClamp));
    out.llr_dropout[i] = static_cast<float>(std::clamp(llr_dropout[i], -kLlrClamp, kLlrClamp));
  }
  if (!forward && out.llr[0] < 0) {
    // only changes of g carry bits: turn the reading so the sync's g is +
    for (float& v : out.llr) v = -v;
    for (float& v : out.llr_dropout) v = -v;
    out.sequence_sign = -out.sequence_sign;
  }
  out.sync_llr = forward ? kKnown : std::fabs(out.llr[0]);
  out.llr[0] = out.llr_dropout[0] = kKnown;
  bool all_beyond = true;
  int covered = 0;
  for (const Track& t : tracks) {
    all_beyond = all_beyond && t.beyond;
    covered = std::max(covered, t.covered);
  }
  out.present = covered > kPresentShare * ncells && !all_beyond;
  return out;
}

std::array<float, kBlockBits + 1> SequenceLlrs(const BlockReading& r) {
  std::array<float, kBlockBits + 1> out{};
  if (r.observations.empty()) return out;
  const std::array<double, kBlockBits + 1> q = DecodeSequence(r.observations, r.sequence_g0);
  for (int i = 1; i <= kBlockBits; ++i)
    out[i] = static_cast<float>(r.sequence_sign * std::clamp(q[i], -kLlrClamp, kLlrClamp));
  out[0] = kKnown;
  return out;
}

std::array<uint16_t, kBlockWords> WordsOf(const std::array<float, kBlockBits + 1>& llr) {
  std::array<uint16_t, kBlockWords> w{};
  for (int k = 0; k < kBlockBits; ++k) {
    const bool bit = (llr[k] >= 0) != (llr[k + 1] >= 0);
    if (bit) w[k / 16] |= static_cast<uint16_t>(1u << (k % 16));
  }
  return w;
}

bool ChecksumRight(const std::array<uint16_t, kBlockWords>& w) {
  uint32_t sum = 0;
  for (int i = 0; i < 17; ++i) sum += w[i];
  return (sum & 0xFFFF) == w[17];
}

}  // namespace velmora::reader
