#include "reader/event_read.h"

#include <algorithm>
#include <cmath>

#include "reader/signal_window.h"
#include "reader/start_search.h"

namespace velmora::reader {

namespace {

// How far from where its start and bits put it a block's end may be found
// by the tape's pace, as a share of the block: a start misplaced in a
// dropout at the sync is a few cells off, a leader after a pause between
// programs far more.
constexpr double kPacedReach = 0.1;

double CellLength(const CellGeometry& g, double leader) { return (g.long_ratio + 2 * g.short_ratio) / 2 * leader; }

bool Accept(const Verdict& v) { return v.found && v.probability >= kAcceptProbability; }

// A backward reading knows the polarity of its cells only from its far end,
// the sync, read last: turn it to agree with a forward reading of the block.
void AlignTo(const std::array<float, kBlockBits + 1>& fw, BlockReading& bw) {
  double agree = 0;
  for (int i = 1; i <= kBlockBits; ++i)
    agree += std::min(std::fabs(fw[i]), std::fabs(bw.llr[i])) * ((fw[i] > 0) == (bw.llr[i] > 0) ? 1 : -1);
  if (agree < 0) {
    for (int i = 1; i <= kBlockBits; ++i) bw.llr[i] = -bw.llr[i];
    for (int i = 1; i <= kBlockBits; ++i) bw.llr_dropout[i] = -bw.llr_dropout[i];
  }
}

// Where two readings disagree while both are sure: one of them slipped.
int Conflicts(const std::array<float, kBlockBits + 1>& a, const std::array<float, kBlockBits + 1>& b) {
  int n = 0;
  for (int i = 1; i <= kBlockBits; ++i)
    if (std::fabs(a[i]) > 5 && std::fabs(b[i]) > 5 && (a[i] > 0) != (b[i] > 0)) ++n;
  return n;
}

// The forward reading before the point where both are least sure (the
// dropout), the backward one after it, the surer of the two where they
// agree. Each direction slips, if at all, where the signal has gone; so
// with the signal gone in one stretch only and the splice inside it, both
// parts were read before any slip, and the splice can be trusted.
bool Splice(const BlockReading& fw, const BlockReading& bw, std::array<float, kBlockBits + 1>& out) {
  std::array<double, kBlockBits + 1> conf{};
  for (int i = 1; i <= kBlockBits; ++i) {
    double s = 0;
    int n = 0;
    for (int k = std::max(1, i - 2); k <= std::min(kBlockBits, i + 2); ++k, ++n)
      s += std::max(std::fabs(fw.llr[k]), std::fabs(bw.llr[k]));
    conf[i] = s / n;
  }
  int m = 1;
  for (int i = 1; i <= kBlockBits; ++i)
    if (conf[i] < conf[m]) m = i;
  for (int i = 0; i <= kBlockBits; ++i) {
    const float a = fw.llr[i], b = bw.llr[i];
    if ((a >= 0) == (b >= 0))
      out[i] = std::fabs(a) > std::fabs(b) ? a : b;
    else
      out[i] = i < m ? a : b;
  }
  out[0] = 1e4f;
  // the stretches where neither direction had signal
  int runs = 0, run_lo = -1, run_hi = -1, last = -100;
  for (int i = 1; i <= kBlockBits; ++i) {
    if (!(fw.weakness[i] > 0 || bw.weakness[i] > 0)) continue;
    if (i - last > 7) {
      ++runs;
      run_lo = i;
    }
    run_hi = i;
    last = i;
  }
  return runs == 1 && m >= run_lo - 3 && m <= run_hi + 3;
}

// A backward reading stands or falls with where it starts, and neither the
// crossing into the next leader (a pause after the block has none: the last
// crossing is a half-wave early) nor the forward reading's end (it may have
// slipped) is sure. A start a whole cell off reads as well as the right one,
// cell by cell; only the block's structure tells them apart, so each start
// is a reading of its own.
struct BackwardReading {
  BlockReading reading;
  double x = 0;  // where it started
};

std::vector<BackwardReading> ReadBackwardsFrom(const TrackStart& start, const std::vector<double>& anchors,
                                               const CellGeometry& g) {
  std::vector<BackwardReading> out;
  const double S = g.short_ratio * start.leader;
  for (double a : anchors) {
    bool near = false;
    for (const BackwardReading& r : out) near = near || std::fabs(r.x - a) < S;
    if (near) continue;
    TrackStart t = start;
    t.x = a;
    out.push_back({ReadBlockCells(std::span<const TrackStart>(&t, 1), g, false), a});
  }
  return out;
}

}  // namespace

EventResult ReadEvent(const ReadContext& ctx, const Event& e, const Event* next) {
  EventResult out;
  const Recording& rec = *ctx.recording;
  const size_t nch = std::min<size_t>(rec.channels.size(), 2);
  const BlockStart& ref = e.at[0] ? *e.at[0] : *e.at[1];
  const double cell = CellLength(ctx.geometry, ref.leader);
  const double span = (2 * ctx.geometry.long_ratio * ref.leader + kBlockBits * cell) * 1.15;
  const auto from = static_cast<int64_t>(ref.x - 10 * ref.leader);
  const auto to = static_cast<int64_t>(ref.x + span + 10 * ref.leader);

  std::array<SignalWindow, 2> win;
  std::array<TrackStart, 2> st{};
  std::array<bool, 2> have{};
  for (size_t c = 0; c < nch; ++c) {
    win[c] = MakeBlockWindow(rec.channels[c], from, to, static_cast<int>(std::lround(2 * ref.leader)));
    TrackStart& t = st[c];
    t.window = &win[c];
    t.track = c == 0 ? kTrackA : kTrackB;
    t.sigma = ctx.sigma[c];
    if (e.at[c]) {
      t.x = e.at[c]->x;
      t.leader = e.at[c]->leader;
      t.polarity = e.at[c]->polarity;
    } else {
      // no leader seen on this track: take the other's place, and the sign
      // of this track's signal just before it
      const BlockStart& o = *e.at[1 - c];
      t.x = o.x;
      t.leader = o.leader;
      const double before = win[c].Integral(o.x - o.leader, o.x);
      t.polarity = before >= 0 ? 1 : -1;
    }
    have[c] = true;
  }

  // every distinct reading tried is one more chance of a lucky match; one
  // that decides every bit as an earlier one did is no new chance
  std::vector<std::array<uint16_t, kBlockWords>> seen;
  int tried = 0;
  auto consider_one = [&](const std::array<float, kBlockBits + 1>& llr, uint8_t tracks, BlockHow how, double eps,
                          double end_x) -> bool {
    const std::array<uint16_t, kBlockWords> words = WordsOf(llr);
    if (std::find(seen.begin(), seen.end(), words) == seen.end()) {
      seen.push_back(words);
      ++tried;
    }
    out.candidates.push_back({llr, tracks, how, eps});
    const Verdict v = Weigh(llr, eps * tried);
    const bool ok = Accept(v);
    if (ok || (v.found && v.probability > out.verdict.probability) || out.how == BlockHow::Missing) {
      out.verdict = v;
      out.tracks = tracks;
      out.how = !v.found ? BlockHow::Missing : (v.bits_changed > 0 && ok ? BlockHow::Repaired : how);
      if (end_x > 0) out.end_x = end_x;
    }
    out.accepted = ok;
    return ok;
  };
  // a reading weighed as it is, then (as one more try) with its dropouts
  // weighed by the leader's noise
  auto consider = [&](const std::array<float, kBlockBits + 1>& llr, uint8_t tracks, BlockHow how, double eps,
                      double end_x, const std::array<float, kBlockBits + 1>* dropout = nullptr) -> bool {
    if (consider_one(llr, tracks, how, eps, end_x)) return true;
    if (!dropout) return false;
    ++tried;  // a second opinion is one more chance of luck
    return consider_one(*dropout, tracks, how, eps, end_x);
  };
  auto end_of = [](const BlockReading& r) {
    return r.ends.empty() ? 0.0 : *std::max_element(r.ends.begin(), r.ends.end());
  };

  // each track alone, forwards
  std::array<BlockReading, 2> fwd;
  std::array<bool, 2> fwd_ok{};
  for (size_t c = 0; c < nch; ++c) {
    fwd[c] = ReadBlockCells(std::span<const TrackStart>(&st[c], 1), ctx.geometry, true);
    out.end[c] = end_of(fwd[c]);
    fwd_ok[c] = fwd[c].present;
    if (!e.at[c] || !fwd[c].present) continue;
    if (consider(fwd[c].llr, fwd[c].tracks, BlockHow::AsRead, 1.0, end_of(fwd[c]), &fwd[c].llr_dropout)) return out;
  }
  // each track's noise in this very block weighs it in the readings of both
  for (size_t c = 0; c < nch; ++c)
    if (st[c].sigma <= 0 && !fwd[c].sigmas.empty() && fwd[c].sigmas[0] > 0) st[c].sigma = fwd[c].sigmas[0];
  BlockReading both;
  if (nch == 2) {
    both = ReadBlockCells(std::span<const TrackStart>(st.data(), 2), ctx.geometry, true);
    // two tracks that nowhere disagree while both sure vouch for each other's timing
    const bool agree = fwd_ok[0] && fwd_ok[1] && Conflicts(fwd[0].llr, fwd[1].llr) == 0;
    if (both.present && consider(both.llr, both.tracks, BlockHow::Combined, agree ? 1e-3 : 1.0, end_of(both), &both.llr_dropout))
      return out;
  }

  // backwards from the block's end: the transition into the next leader
  std::array<TrackStart, 2> bst = st;
  // the bits read tell how long the block is; the next leader, where it begins
  const std::array<uint16_t, kBlockWords> guess = WordsOf(nch == 2 && both.present ? both.llr : fwd[0].llr);
  double cells = 2 * ctx.geometry.long_ratio;
  for (int k = 0; k < kBlockBits; ++k)
    cells += ((guess[k / 16] >> (k % 16)) & 1) ? ctx.geometry.long_ratio : 2 * ctx.geometry.short_ratio;
  std::array<std::vector<double>, 2> anchors;
  for (size_t c = 0; c < nch; ++c) {
    // where the forward reading ended, or where the bits say; the next
    // leader begins there unless a pause comes first (the machine's saves)
    double e0 = st[c].x + cells * st[c].leader;
    if (fwd_ok[c] && out.end[c] > 0 && std::fabs(out.end[c] - e0) < 0.05 * cells * st[c].leader) e0 = out.end[c];
    if (next) {
      const std::optional<BlockStart>& n = next->at[c] ? next->at[c] : next->at[1 - c];
      if (n && std::fabs(n->leader_start - e0) < 2 * ctx.geometry.long_ratio * st[c].leader) e0 = n->leader_start;
    }
    bst[c].x = e0;
    anchors[c].push_back(e0);
    // where the tape's pace puts the end: the next leader's start less the
    // pause this tape keeps (a start misplaced in a dropout misplaces the rest)
    if (next && ctx.pause >= 0) {
      const std::optional<BlockStart>& n = next->at[c] ? next->at[c] : next->at[1 - c];
      const double paced = n ? n->leader_start - ctx.pause : 0;
      if (n && std::fabs(paced - e0) < kPacedReach * cells * st[c].leader) anchors[c].push_back(paced);
    }
    bst[c].polarity = 1;
    const Crossings* cr = ctx.crossings[c];
    if (!cr || cr->size() < 3) continue;
    const double P = st[c].leader, L = ctx.geometry.long_ratio * P;
    auto it = std::lower_bound(cr->time.begin(), cr->time.end(), e0 - 3 * L);
    double best = -1;
    for (size_t i = static_cast<size_t>(it - cr->time.begin()); i + 1 < cr->size() && cr->time[i] < e0 + 3 * L; ++i) {
      if (i == 0) continue;
      const double before = cr->time[i] - cr->time[i - 1], after = cr->time[i + 1] - cr->time[i];
      // a data half-wave before it, a leader's or the pause's silence after it
      if (before < 0.75 * P && after > 0.8 * P &&
          (best < 0 || std::fabs(cr->time[i] - e0) < std::fabs(best - e0))) {
        best = cr->time[i];
        bst[c].polarity = cr->sign[i];
      }
    }
    if (best >= 0) bst[c].x = best;
    anchors[c].insert(anchors[c].begin(), bst[c].x);
  }
  std::array<BlockReading, 2> bwd;
  std::array<std::array<float, kBlockBits + 1>, 2> spliced{};
  std::array<bool, 2> spliced_trusted{};
  for (size_t c = 0; c < nch; ++c) {
    std::vector<BackwardReading> readings = ReadBackwardsFrom(bst[c], anchors[c], ctx.geometry);
    double best_p = -1;
    for (BackwardReading& br : readings) {
      BlockReading& r = br.reading;
      if (!r.present && !fwd_ok[c]) continue;
      if (fwd_ok[c]) AlignTo(fwd[c].llr, r);
      const bool agree = fwd_ok[c] && r.present && Conflicts(fwd[c].llr, r.llr) == 0;
      const double eps = agree ? 1e-3 : 1.0;
      const double x = br.x;
      if (r.present && consider(r.llr, r.tracks, BlockHow::Backwards, eps, x, &r.llr_dropout)) return out;
      const Verdict v = Weigh(r.llr, eps);
      const double p = v.found ? v.probability : 0.0;
      if (p > best_p) best_p = p, bwd[c] = r, bst[c].x = x;
    }
    if (!bwd[c].present && !fwd_ok[c]) continue;
    if (fwd_ok[c] && bwd[c].present) {
      spliced_trusted[c] = Splice(fwd[c], bwd[c], spliced[c]);
      if (consider(spliced[c], fwd[c].tracks, BlockHow::Backwards, spliced_trusted[c] ? 1e-3 : 1.0, bst[c].x))
        return out;
    }
  }
  if (nch == 2) {
    BlockReading bboth = ReadBlockCells(std::span<const TrackStart>(bst.data(), 2), ctx.geometry, false);
    if (both.present) AlignTo(both.llr, bboth);
    const bool agree = both.present && bboth.present && Conflicts(both.llr, bboth.llr) == 0;
    if (bboth.present &&
        consider(bboth.llr, bboth.tracks, BlockHow::Backwards, agree ? 1e-3 : 1.0, std::max(bst[0].x, bst[1].x),
                 &bboth.llr_dropout))
      return out;
    if (both.present && bboth.present) {
      std::array<float, kBlockBits + 1> sp{};
      const bool trusted = Splice(both, bboth, sp);
      if (consider(sp, both.tracks, BlockHow::Backwards, trusted ? 1e-3 : 1.0, std::max(bst[0].x, bst[1].x)))
        return out;
    }
    // each track spliced on its own, then the two summed: a slip on one
    // track stays inside that track's reading
    if (fwd_ok[0] && fwd_ok[1] && bwd[0].present && bwd[1].present) {
      std::array<float, kBlockBits + 1> sum{};
      for (int i = 0; i <= kBlockBits; ++i) sum[i] = spliced[0][i] + spliced[1][i];
      sum[0] = 1e4f;
      const bool agree = Conflicts(spliced[0], spliced[1]) == 0;
      if (consider(sum, kTrackA | kTrackB, BlockHow::Combined, agree ? 1e-3 : 1.0, std::max(bst[0].x, bst[1].x)))
        return out;
    }
  }
  // The starts may be wrong (a leader's end misread in a dropout): where a
  // reading has come out nearly right, search the start again with its first
  // bits and read forwards from there once more.
  if (out.verdict.found && out.verdict.probability > 0.5) {
    std::vector<bool> guide(48);
    for (int k = 0; k < 48; ++k) guide[k] = (out.verdict.words[k / 16] >> (k % 16)) & 1;
    std::array<TrackStart, 2> again = st;
    bool moved = false;
    for (size_t c = 0; c < nch; ++c) {
      const double P = st[c].leader;
      const std::optional<StartFound> f = SearchStart(win[c], st[c].x - 4 * P, st[c].x + 50 * P, P, ctx.geometry, guide);
      if (!f || f->score < 0.5 || std::fabs(f->x - st[c].x) < 0.2 * P) continue;
      again[c].x = f->x;
      again[c].polarity = f->polarity;
      moved = true;
    }
    if (moved) {
      const std::array<uint16_t, kBlockWords> target = out.verdict.words;
      for (size_t c = 0; c < nch; ++c) {
        if (again[c].x == st[c].x) continue;
        const BlockReading r = ReadBlockCells(std::span<const TrackStart>(&again[c], 1), ctx.geometry, true);
        // forwards from the new start and backwards from the end tell one story
        const bool agree = r.present && bwd[c].present && Conflicts(r.llr, bwd[c].llr) == 0;
        if (r.present && consider(r.llr, r.tracks, BlockHow::AsRead, agree ? 1e-3 : 1.0, end_of(r))) return out;
      }
      if (nch == 2) {
        const BlockReading r = ReadBlockCells(std::span<const TrackStart>(again.data(), 2), ctx.geometry, true);
        const bool agree = r.present && WordsOf(r.llr) == target;
        if (r.present && consider(r.llr, r.tracks, BlockHow::Combined, agree ? 1e-3 : 1.0, end_of(r))) return out;
      }
    }
  }
  if (!out.accepted) out.how = BlockHow::Missing;
  return out;
}

bool Reweigh(EventResult& r, uint16_t number, std::optional<uint16_t> second) {
  std::vector<std::array<uint16_t, kBlockWords>> seen;
  int tried = 0;
  for (const Candidate& c : r.candidates) {
    const std::array<uint16_t, kBlockWords> words = WordsOf(c.llr);
    if (std::find(seen.begin(), seen.end(), words) == seen.end()) {
      seen.push_back(words);
      ++tried;
    }
    // A reading that gives the block number its place on tape calls for, as
    // read, is not a misaligned one: a slip would have to hit those 16 bits
    // too. (Not for a plain save's 0000, which silence reads as well.)
    const bool number_as_read = number != 0 && words[0] == number && (!second || words[1] == *second);
    // Both that and two readings that agree rule out a slip; neither rules
    // out LLRs surer than they should be, so together they count as one.
    const double eps = number_as_read ? std::min(c.eps, 1e-3) : c.eps;
    const Verdict v = Weigh(c.llr, eps * tried, number, 20000, second);
    if (Accept(v)) {
      r.accepted = true;
      r.verdict = v;
      r.tracks = c.tracks;
      r.how = v.bits_changed > 0 ? BlockHow::Repaired : c.how;
      return true;
    }
  }
  return false;
}

}  // namespace velmora::reader
