// SPDX-License-Identifier: GPL-3.0-or-later
#include "reader/event_read.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "reader/signal_window.h"
#include "reader/start_search.h"

namespace velmora::reader {

namespace {

using Llrs = std::array<float, kBlockBits + 1>;

constexpr float kKnownLlr = 1e4f;  // the sync's g, known
// Prior odds of a slip the LLRs do not show, not known (kSlipRuledOut where
// ruled out)
constexpr double kSlipUnknown = 1.0;

// The window read around a block: its cells at up to this much slower than
// the leader says, and leader half-waves of margin either side
constexpr double kSpanSlack = 1.15;
constexpr double kWindowMargin = 10;

// Splicing: the confidence of a cell is that of the cells this far either
// side; weak cells this close are one stretch; the splice may lie this many
// cells outside the stretch
constexpr int kSpliceSmooth = 2;
constexpr int kWeakStretchGap = 7;
constexpr int kSpliceSlack = 3;
// A leader goes on after a start where, over this many leader half-waves
// after it, this share of the time is taken by half-waves longer than this
// share of the leader's (a block's are half of it and less; the hiss breaks
// up some of a worn leader's).
constexpr double kLeaderGoesOnSpan = 40;
constexpr double kLeaderGoesOnShare = 0.5;
constexpr double kLeaderHalfWave = 0.8;
// A reading begun off its place finds it again within this many cells.
constexpr int kStartCells = 8;
// A cell a second opinion alone is sure of is backed by another reading's
// second opinion that reads it the same way at least this surely (odds of
// about 3 to 1; where the other timing lost the signal too, it reads such
// cells at well under 1).
constexpr float kBackedLlr = 1.0f;

// Finding a block's end: the forward reading's end is taken when the bits'
// length puts it within this share of the block; the next leader's start
// within this many long half-waves; the crossing into the next leader is
// searched this many long half-waves either side, a data half-wave before it
// (shorter than this share of the leader's) and a leader's or a pause's after
// it (longer than this share)
constexpr double kForwardEndShare = 0.05;
constexpr double kNextLeaderReach = 2;
constexpr double kEndSearchReach = 3;
constexpr double kDataHalfWave = 0.75;
constexpr double kQuietAfter = 0.8;
// How far from where its start and bits put it a block's end may be found
// by the tape's pace, as a share of the block: a start misplaced in a
// dropout at the sync is a few cells off, a leader after a pause between
// programs far more.
constexpr double kPacedReach = 0.1;
// A forward reading's end agrees with the end heard within this share of
// the short half-wave.
constexpr double kEndHeardShare = 0.35;

// Searching the start again: for a reading at least this likely, guided by
// its first bits, from this many leader half-waves before the start to this
// many after it; a start that fits this well and moved this far
constexpr double kNearlyRight = 0.5;
constexpr int kGuideBits = 48;
constexpr double kRestartBefore = 4;
constexpr double kRestartAfter = 50;
constexpr double kRestartScore = 0.5;
constexpr double kRestartMove = 0.2;

double CellLength(const CellGeometry& g, double leader) { return (g.long_ratio + 2 * g.short_ratio) / 2 * leader; }

bool Accept(const Verdict& v) { return v.found && v.probability >= kAcceptProbability; }

// A backward reading knows the polarity of its cells only from its far end,
// the sync, read last: turn it to agree with a forward reading of the block.
void AlignTo(const Llrs& fw, BlockReading& bw) {
  double agree = 0;
  for (int i = 1; i <= kBlockBits; ++i)
    agree += std::min(std::fabs(fw[i]), std::fabs(bw.llr[i])) * ((fw[i] > 0) == (bw.llr[i] > 0) ? 1 : -1);
  if (agree < 0) {
    for (int i = 1; i <= kBlockBits; ++i) bw.llr[i] = -bw.llr[i];
    for (int i = 1; i <= kBlockBits; ++i) bw.llr_dropout[i] = -bw.llr_dropout[i];
    bw.sequence_sign = -bw.sequence_sign;
  }
}

// Whether two readings are both sure of cell i, each the other way.
bool SureApart(const Llrs& a, const Llrs& b, int i) {
  return std::fabs(a[i]) > kSureLlr && std::fabs(b[i]) > kSureLlr && (a[i] > 0) != (b[i] > 0);
}

// Where two readings disagree while both are sure: one of them slipped.
int Conflicts(const Llrs& a, const Llrs& b) {
  int n = 0;
  for (int i = 1; i <= kBlockBits; ++i) n += SureApart(a, b, i);
  return n;
}

// A slip's prior odds and what ruled one out, if anything did.
struct SlipOdds {
  double eps = kSlipUnknown;
  SlipRuling ruling = SlipRuling::None;
};
SlipOdds Slip(bool ruled_out, SlipRuling by) {
  if (!ruled_out) return {};
  return {SlipOddsOf(by), by};
}

}  // namespace

double SlipOddsOf(SlipRuling by) {
  switch (by) {
    case SlipRuling::None: return kSlipUnknown;
    case SlipRuling::TracksAgree: return kSlipTracksAgree;
    case SlipRuling::DirectionsAgree: return kSlipDirectionsAgree;
    case SlipRuling::Splice: return kSlipSplice;
    case SlipRuling::NumberAndAgree:
    case SlipRuling::NumberAndEnd: return kSlipNumberAndAgree;
    default: return kSlipRuledOut;
  }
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
    for (int k = std::max(1, i - kSpliceSmooth); k <= std::min(kBlockBits, i + kSpliceSmooth); ++k, ++n)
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
  out[0] = kKnownLlr;
  // the stretches where neither direction had signal
  int runs = 0, run_lo = -1, run_hi = -1, last = -100;
  for (int i = 1; i <= kBlockBits; ++i) {
    if (!(fw.weakness[i] > 0 || bw.weakness[i] > 0)) continue;
    if (i - last > kWeakStretchGap) {
      ++runs;
      run_lo = i;
    }
    run_hi = i;
    last = i;
  }
  if (!(runs == 1 && m >= run_lo - kSpliceSlack && m <= run_hi + kSpliceSlack)) return false;
  // A direction that did not start where it should reads its first cells
  // wrong and sure (a backward reading begun a half-wave off finds its place
  // again within a few cells), and nothing but the other direction looks at
  // them. The other direction read them after the stretch, and disagrees
  // there both when it slipped in the stretch and when this one started
  // wrong; only a slip leaves it disagreeing further in as well. So sure
  // disagreement at a reading's first cells with agreement further in
  // tells a bad start, and the splice is not trusted.
  const auto bad_start = [&](int first, int step, int stop) {
    int at_start = 0, further = 0;
    for (int i = first, n = 0; step > 0 ? i < stop : i > stop; i += step, ++n)
      (n < kStartCells ? at_start : further) += SureApart(fw.llr, bw.llr, i);
    return at_start > 0 && further == 0;
  };
  if (bad_start(kBlockBits, -1, run_hi + kSpliceSlack) || bad_start(1, 1, run_lo - kSpliceSlack)) return false;
  return true;
}

bool SecondOpinionBacked(const Llrs& plain, const Llrs& second, const Llrs& other) {
  for (int i = 1; i <= kBlockBits; ++i) {
    if (std::fabs(second[i]) <= kSureLlr || std::fabs(plain[i]) > kSureLlr) continue;
    if ((second[i] > 0) != (other[i] > 0) || std::fabs(other[i]) < kBackedLlr) return false;
  }
  return true;
}

namespace {

double EndOf(const BlockReading& r) { return r.ends.empty() ? 0.0 : *std::max_element(r.ends.begin(), r.ends.end()); }

// The crossing into what follows a block (a data half-wave before it, a
// leader's or a pause's after it) nearest `near`, and the sign it crosses
// with; none within reach.
struct HeardEnd {
  double x = -1;
  int polarity = 1;
};
HeardEnd EndHeardNear(const Crossings* cr, double near, double leader, const CellGeometry& g) {
  HeardEnd out;
  if (!cr || cr->size() < 3) return out;
  const double L = g.long_ratio * leader;
  auto it = std::lower_bound(cr->time.begin(), cr->time.end(), near - kEndSearchReach * L);
  for (size_t i = static_cast<size_t>(it - cr->time.begin()); i + 1 < cr->size() && cr->time[i] < near + kEndSearchReach * L;
       ++i) {
    if (i == 0) continue;
    const double before = cr->time[i] - cr->time[i - 1], after = cr->time[i + 1] - cr->time[i];
    if (before < kDataHalfWave * leader && after > kQuietAfter * leader &&
        (out.x < 0 || std::fabs(cr->time[i] - near) < std::fabs(out.x - near))) {
      out.x = cr->time[i];
      out.polarity = cr->sign[i];
    }
  }
  return out;
}

// Where a backward reading may start. One found from the forward reading's
// end follows that reading's timing: that the two then agree tells nothing.
struct Anchor {
  double x = 0;
  bool independent = false;
};

struct BackwardReading {
  BlockReading reading;
  double x = 0;  // where it started
  bool independent = false;
};

// A backward reading stands or falls with where it starts, and neither the
// crossing into the next leader (a pause after the block has none: the last
// crossing is a half-wave early) nor the forward reading's end (it may have
// slipped) is sure. A start a whole cell off reads as well as the right one,
// cell by cell; only the block's structure tells them apart, so each start
// is a reading of its own.
std::vector<BackwardReading> ReadBackwardsFrom(const TrackStart& start, const std::vector<Anchor>& anchors,
                                               const CellGeometry& g) {
  std::vector<BackwardReading> out;
  const double S = g.short_ratio * start.leader;
  for (const Anchor& a : anchors) {
    bool near = false;
    for (const BackwardReading& r : out) near = near || std::fabs(r.x - a.x) < S;
    if (near) continue;
    TrackStart t = start;
    t.x = a.x;
    out.push_back({ReadBlockCells(std::span<const TrackStart>(&t, 1), g, false), a.x, a.independent});
  }
  return out;
}

// Everything the attempts at one event share: the windows and starts, the
// readings so far (later attempts build on earlier ones) and the weighing of
// every candidate.
struct Ladder {
  const ReadContext& ctx;
  const Event& e;
  const Event* next;
  size_t nch = 0;
  EventResult out;
  std::array<SignalWindow, 2> win;
  std::array<TrackStart, 2> st{};
  std::array<BlockReading, 2> fwd;
  std::array<bool, 2> fwd_ok{};
  BlockReading both;
  std::array<TrackStart, 2> bst{};
  std::array<std::vector<Anchor>, 2> anchors;
  std::array<bool, 2> bwd_independent{};
  std::array<BlockReading, 2> bwd;
  std::array<Llrs, 2> spliced{};
  // every distinct reading tried is one more chance of a lucky match; one
  // that decides every bit as an earlier one did is no new chance
  std::vector<std::array<uint16_t, kBlockWords>> seen;
  int tried = 0;
  // the readings considered now are timed from a guessed end (see Candidate)
  bool end_guessed = false;

  Ladder(const ReadContext& c, const Event& ev, const Event* n) : ctx(c), e(ev), next(n) {}

  // `second`: a second opinion of cells already weighed (see Candidate)
  bool ConsiderOne(const Llrs& llr, uint8_t tracks, BlockHow how, SlipOdds odds, double end_x, bool second = false) {
    const std::array<uint16_t, kBlockWords> words = WordsOf(llr);
    if (std::find(seen.begin(), seen.end(), words) == seen.end()) {
      seen.push_back(words);
      ++tried;
    }
    out.candidates.push_back({llr, tracks, how, odds.eps, second, end_guessed, odds.ruling});
    const SlipRulingScope told(odds.ruling);
    const Verdict v = Weigh(llr, odds.eps * tried);
    const bool ok = Accept(v) && !second;
    if (ok) out.taken = static_cast<int>(out.candidates.size() - 1);
    if (ok || (v.found && v.probability > out.verdict.probability) || out.how == BlockHow::Missing) {
      out.verdict = v;
      out.tracks = tracks;
      out.how = !v.found ? BlockHow::Missing : (v.bits_changed > 0 && ok ? BlockHow::Repaired : how);
      if (end_x > 0) out.end_x = end_x;
    }
    out.accepted = ok;
    return ok;
  }
  // a reading weighed as it is, then (as one more try, kept for when the
  // block's number is known) with its dropouts weighed by the half-cell noise.
  // `other`: the second opinion of the reading with other timing whose
  // agreement ruled a slip out, if one did.
  bool Consider(const Llrs& llr, uint8_t tracks, BlockHow how, SlipOdds odds, double end_x,
                const Llrs* dropout = nullptr, const Llrs* other = nullptr) {
    if (ConsiderOne(llr, tracks, how, odds, end_x)) return true;
    if (!dropout) return false;
    ++tried;  // a second opinion is one more chance of luck
    // Two readings that agree tell that neither slipped, not how sure the
    // cells a dropout took may be: the second opinion keeps the ruling only
    // where the other reading backs the cells it alone is sure of.
    const bool backed = odds.ruling == SlipRuling::DirectionsAgree && other && SecondOpinionBacked(llr, *dropout, *other);
    return ConsiderOne(*dropout, tracks, how, backed ? odds : SlipOdds{}, end_x, true);
  }
  // a reading's own two opinions; its cells decided as a sequence are kept
  // for the end of the ladder, so that they add no chance of luck to the
  // readings that come before them
  bool Consider(const BlockReading& r, BlockHow how, SlipOdds odds, double end_x, const Llrs* other = nullptr) {
    if (Consider(r.llr, r.tracks, how, odds, end_x, &r.llr_dropout, other)) return true;
    if (r.sequence) later.push_back({r, how, odds, end_x, end_guessed});
    return false;
  }
  struct Later {
    BlockReading reading;
    BlockHow how;
    SlipOdds odds;
    double end_x;
    bool end_guessed;
  };
  std::vector<Later> later;
};

// A reading that slipped by a half-wave and stayed so ends that far from
// where the block does (a 1 cell and a 0 cell are about as long, so cells
// read wrong move the end little).
bool EndsWhereHeard(const Ladder& l, size_t c) {
  const double end = l.out.end[c], S = l.ctx.geometry.short_ratio * l.st[c].leader;
  const HeardEnd heard = EndHeardNear(l.ctx.crossings[c], end, l.st[c].leader, l.ctx.geometry);
  return heard.x >= 0 && std::fabs(end - heard.x) < kEndHeardShare * S;
}

// Each track alone, forwards from its leader's end.
bool ForwardEachTrack(Ladder& l) {
  for (size_t c = 0; c < l.nch; ++c) {
    l.fwd[c] = ReadBlockCells(std::span<const TrackStart>(&l.st[c], 1), l.ctx.geometry, true);
    l.out.end[c] = EndOf(l.fwd[c]);
    l.fwd_ok[c] = l.fwd[c].present;
    if (!l.e.at[c] || !l.fwd[c].present) continue;
    const size_t at = l.out.candidates.size();
    const bool accepted = l.Consider(l.fwd[c], BlockHow::AsRead, SlipOdds{}, EndOf(l.fwd[c]));
    if (at < l.out.candidates.size()) l.out.candidates[at].end_heard = EndsWhereHeard(l, c);
    if (accepted) return true;
  }
  // each track's noise in this very block weighs it in the readings of both
  for (size_t c = 0; c < l.nch; ++c)
    if (l.st[c].sigma <= 0 && !l.fwd[c].sigmas.empty() && l.fwd[c].sigmas[0] > 0) l.st[c].sigma = l.fwd[c].sigmas[0];
  return false;
}

// Both tracks weighed together cell by cell, forwards.
bool ForwardBothTracks(Ladder& l) {
  if (l.nch != 2) return false;
  l.both = ReadBlockCells(std::span<const TrackStart>(l.st.data(), 2), l.ctx.geometry, true);
  // two tracks that nowhere disagree while both sure vouch for each other's timing
  const bool agree = l.fwd_ok[0] && l.fwd_ok[1] && Conflicts(l.fwd[0].llr, l.fwd[1].llr) == 0;
  return l.both.present && l.Consider(l.both, BlockHow::Combined, Slip(agree, SlipRuling::TracksAgree), EndOf(l.both));
}

// Where each track's block ends: the candidates a backward reading starts from.
void FindEnds(Ladder& l) {
  const CellGeometry& g = l.ctx.geometry;
  l.bst = l.st;
  // the bits read tell how long the block is; the next leader, where it begins
  const std::array<uint16_t, kBlockWords> guess = WordsOf(l.nch == 2 && l.both.present ? l.both.llr : l.fwd[0].llr);
  double cells = 2 * g.long_ratio;
  for (int k = 0; k < kBlockBits; ++k) cells += ((guess[k / 16] >> (k % 16)) & 1) ? g.long_ratio : 2 * g.short_ratio;
  for (size_t c = 0; c < l.nch; ++c) {
    const double P = l.st[c].leader, L = g.long_ratio * P;
    const std::optional<BlockStart>* n = nullptr;
    if (l.next) n = l.next->at[c] ? &l.next->at[c] : &l.next->at[1 - c];
    // where the forward reading ended, or where the bits say; the next
    // leader begins there unless a pause comes first (the machine's saves)
    double e0 = l.st[c].x + cells * P;
    if (l.fwd_ok[c] && l.out.end[c] > 0 && std::fabs(l.out.end[c] - e0) < kForwardEndShare * cells * P)
      e0 = l.out.end[c];
    bool e0_independent = false;
    if (n && *n && std::fabs((*n)->leader_start - e0) < kNextLeaderReach * L) {
      e0 = (*n)->leader_start;
      e0_independent = true;
    }
    l.bst[c].x = e0;
    l.anchors[c].push_back({e0, e0_independent});
    // where the tape's pace puts the end: the next leader's start less the
    // pause this tape keeps (a start misplaced in a dropout misplaces the rest)
    if (n && *n && l.ctx.pause >= 0) {
      const double paced = (*n)->leader_start - l.ctx.pause;
      // the pace tells the end to a few cells, not to a cell: a guess
      if (std::fabs(paced - e0) < kPacedReach * cells * P) l.anchors[c].push_back({paced, false});
    }
    l.bst[c].polarity = 1;
    const Crossings* cr = l.ctx.crossings[c];
    if (!cr || cr->size() < 3) continue;
    const HeardEnd heard = EndHeardNear(cr, e0, P, g);
    const double best = heard.x;
    if (best >= 0) l.bst[c].x = best, l.bst[c].polarity = heard.polarity;
    l.anchors[c].insert(l.anchors[c].begin(), {l.bst[c].x, best >= 0 || e0_independent});
  }
}

// Each track alone, backwards from the block's end, then spliced with its
// forward reading.
bool BackwardEachTrack(Ladder& l) {
  FindEnds(l);
  for (size_t c = 0; c < l.nch; ++c) {
    std::vector<BackwardReading> readings = ReadBackwardsFrom(l.bst[c], l.anchors[c], l.ctx.geometry);
    double best_p = -1;
    for (BackwardReading& br : readings) {
      BlockReading& r = br.reading;
      if (!r.present && !l.fwd_ok[c]) continue;
      if (l.fwd_ok[c]) AlignTo(l.fwd[c].llr, r);
      const SlipOdds odds = Slip(br.independent && l.fwd_ok[c] && r.present && Conflicts(l.fwd[c].llr, r.llr) == 0,
                                SlipRuling::DirectionsAgree);
      l.end_guessed = !br.independent;
      if (r.present && l.Consider(r, BlockHow::Backwards, odds, br.x, &l.fwd[c].llr_dropout)) return true;
      // a sync read in a dropout may have turned every cell over against it
      // (which changes the number's lowest bit alone): the other way too
      if (r.present && r.sync_llr < kSureLlr) {
        BlockReading turned = r;
        for (Llrs* v : {&turned.llr, &turned.llr_dropout})
          for (int i = 1; i <= kBlockBits; ++i) (*v)[i] = -(*v)[i];
        turned.sequence_sign = -turned.sequence_sign;
        if (l.Consider(turned, BlockHow::Backwards, odds, br.x, &l.fwd[c].llr_dropout)) return true;
      }
      // the reading the splice takes: the likeliest
      const SlipRulingScope told(odds.ruling);
      const Verdict v = Weigh(r.llr, odds.eps);
      const double p = v.found ? v.probability : 0.0;
      if (p > best_p) best_p = p, l.bwd[c] = r, l.bst[c].x = br.x, l.bwd_independent[c] = br.independent;
    }
    if (!l.fwd_ok[c] || !l.bwd[c].present) continue;
    // a splice is trusted only where its parts were timed apart
    const bool trusted = Splice(l.fwd[c], l.bwd[c], l.spliced[c]) && l.bwd_independent[c];
    l.end_guessed = !l.bwd_independent[c];
    if (l.Consider(l.spliced[c], l.fwd[c].tracks, BlockHow::Backwards, Slip(trusted, SlipRuling::Splice), l.bst[c].x)) return true;
  }
  return false;
}

// Both tracks together backwards, then spliced with their forward reading.
bool BackwardBothTracks(Ladder& l) {
  if (l.nch != 2) return false;
  BlockReading bboth = ReadBlockCells(std::span<const TrackStart>(l.bst.data(), 2), l.ctx.geometry, false);
  l.end_guessed = !l.bwd_independent[0] || !l.bwd_independent[1];
  if (l.both.present) AlignTo(l.both.llr, bboth);
  const double end = std::max(l.bst[0].x, l.bst[1].x);
  const bool agree = l.both.present && bboth.present && Conflicts(l.both.llr, bboth.llr) == 0;
  if (bboth.present &&
      l.Consider(bboth, BlockHow::Backwards, Slip(agree, SlipRuling::DirectionsAgree), end, &l.both.llr_dropout))
    return true;
  if (!l.both.present || !bboth.present) return false;
  Llrs sp{};
  const bool trusted = Splice(l.both, bboth, sp);
  return l.Consider(sp, l.both.tracks, BlockHow::Backwards, Slip(trusted, SlipRuling::Splice), end);
}

// Each track spliced on its own, then the two summed: a slip on one track
// stays inside that track's reading.
bool SplicesSummed(Ladder& l) {
  if (l.nch != 2 || !l.fwd_ok[0] || !l.fwd_ok[1] || !l.bwd[0].present || !l.bwd[1].present) return false;
  Llrs sum{};
  for (int i = 0; i <= kBlockBits; ++i) sum[i] = l.spliced[0][i] + l.spliced[1][i];
  sum[0] = kKnownLlr;
  const bool agree = Conflicts(l.spliced[0], l.spliced[1]) == 0;
  l.end_guessed = !l.bwd_independent[0] || !l.bwd_independent[1];
  return l.Consider(sum, kTrackA | kTrackB, BlockHow::Combined, Slip(agree, SlipRuling::TracksAgree),
                     std::max(l.bst[0].x, l.bst[1].x));
}

// The starts may be wrong (a leader's end misread in a dropout): where a
// reading has come out nearly right, search the start again with its first
// bits and read forwards from there once more.
bool StartSearchedAgain(Ladder& l) {
  if (!l.out.verdict.found || l.out.verdict.probability <= kNearlyRight) return false;
  std::vector<bool> guide(kGuideBits);
  for (int k = 0; k < kGuideBits; ++k) guide[k] = (l.out.verdict.words[k / 16] >> (k % 16)) & 1;
  std::array<TrackStart, 2> again = l.st;
  bool moved = false;
  for (size_t c = 0; c < l.nch; ++c) {
    const double P = l.st[c].leader;
    const std::optional<StartFound> f = SearchStart(l.win[c], l.st[c].x - kRestartBefore * P,
                                                    l.st[c].x + kRestartAfter * P, P, l.ctx.geometry, guide);
    if (!f || f->score < kRestartScore || std::fabs(f->x - l.st[c].x) < kRestartMove * P) continue;
    again[c].x = f->x;
    again[c].polarity = f->polarity;
    moved = true;
  }
  if (!moved) return false;
  l.end_guessed = false;
  // No slip is ruled out for these readings. The start was fitted to the
  // first bits of the likeliest reading so far, so a reading from it agrees
  // with that reading by its making, and fitted a cell or two off it reads a
  // shifted block just as surely. Held against the stress bench's truth, the
  // readings so ruled were wrong above the line about 500 and 1600 times as
  // often as the model said (two seed ranges), the most of any ruling.
  for (size_t c = 0; c < l.nch; ++c) {
    if (again[c].x == l.st[c].x) continue;
    const BlockReading r = ReadBlockCells(std::span<const TrackStart>(&again[c], 1), l.ctx.geometry, true);
    if (r.present && l.Consider(r.llr, r.tracks, BlockHow::AsRead, SlipOdds{}, EndOf(r))) return true;
  }
  if (l.nch != 2) return false;
  const BlockReading r = ReadBlockCells(std::span<const TrackStart>(again.data(), 2), l.ctx.geometry, true);
  return r.present && l.Consider(r.llr, r.tracks, BlockHow::Combined, SlipOdds{}, EndOf(r));
}

// The readings kept for last, their cells decided as a sequence.
bool SequenceOpinions(Ladder& l) {
  for (const Ladder::Later& k : l.later) {
    ++l.tried;  // one more opinion of a reading tried: one more chance of luck
    l.end_guessed = k.end_guessed;
    if (l.ConsiderOne(SequenceLlrs(k.reading), k.reading.tracks, k.how, k.odds, k.end_x)) return true;
  }
  return false;
}

// The readings of an event, cheapest and likeliest first; each builds on
// what those before it read, and the first accepted ends the ladder.
using Attempt = bool (*)(Ladder&);
constexpr Attempt kAttempts[] = {
    ForwardEachTrack,   ForwardBothTracks,  BackwardEachTrack, BackwardBothTracks,
    SplicesSummed,      StartSearchedAgain, SequenceOpinions,
};
// the forward readings: each track, then both
constexpr size_t kForwardAttempts = 2;

}  // namespace

// Whether the leader goes on after the start on every track that has its
// crossings: most of the time a block's first cells would fill is taken by
// half-waves of a leader's length. Such a stretch reads as cells too (all of
// them 0, a block of zeros whose checksum is right), but it is no block.
bool LeaderGoesOn(const ReadContext& ctx, const Event& e) {
  bool any = false;
  for (size_t c = 0; c < 2; ++c) {
    const Crossings* cr = ctx.crossings[c];
    const BlockStart* at = e.at[c] ? &*e.at[c] : e.at[1 - c] ? &*e.at[1 - c] : nullptr;
    if (!cr || !at || cr->size() < 2) continue;
    const double from = at->x, to = at->x + kLeaderGoesOnSpan * at->leader;
    auto it = std::upper_bound(cr->time.begin(), cr->time.end(), from);
    if (it == cr->time.begin() || it == cr->time.end()) return false;
    double prev = *std::prev(it), leaderish = 0;
    for (; it != cr->time.end() && prev < to; ++it) {
      const double a = std::max(prev, from), b = std::min(*it, to);
      if (*it - prev > kLeaderHalfWave * at->leader && b > a) leaderish += b - a;
      prev = *it;
    }
    if (leaderish < kLeaderGoesOnShare * (to - from)) return false;
    any = true;
  }
  return any;
}

namespace {

// Each track's window and start where the event puts them (a track that
// saw no leader takes the other's place, and the sign of its own signal
// just before it).
void SetUp(Ladder& l) {
  const Recording& rec = *l.ctx.recording;
  l.nch = std::min<size_t>(rec.channels.size(), 2);
  const BlockStart& ref = l.e.at[0] ? *l.e.at[0] : *l.e.at[1];
  const double cell = CellLength(l.ctx.geometry, ref.leader);
  const double span = (2 * l.ctx.geometry.long_ratio * ref.leader + kBlockBits * cell) * kSpanSlack;
  const auto from = static_cast<int64_t>(ref.x - kWindowMargin * ref.leader);
  const auto to = static_cast<int64_t>(ref.x + span + kWindowMargin * ref.leader);
  for (size_t c = 0; c < l.nch; ++c) {
    l.win[c] = MakeBlockWindow(rec.channels[c], from, to, static_cast<int>(std::lround(2 * ref.leader)));
    TrackStart& t = l.st[c];
    t.window = &l.win[c];
    t.track = c == 0 ? kTrackA : kTrackB;
    t.sigma = l.ctx.sigma[c];
    if (l.e.at[c]) {
      t.x = l.e.at[c]->x;
      t.leader = l.e.at[c]->leader;
      t.polarity = l.e.at[c]->polarity;
    } else {
      const BlockStart& o = *l.e.at[1 - c];
      t.x = o.x;
      t.leader = o.leader;
      const double before = l.win[c].Integral(o.x - o.leader, o.x);
      t.polarity = before >= 0 ? 1 : -1;
      if (l.ctx.skew.polarity != 0) {
        t.x = o.x + (c == 1 ? l.ctx.skew.offset : -l.ctx.skew.offset);
        t.polarity = o.polarity * l.ctx.skew.polarity;
      }
    }
  }
}

}  // namespace

EventResult ReadEvent(const ReadContext& ctx, const Event& e, const Event* next, Readings readings) {
  if (LeaderGoesOn(ctx, e)) {
    EventResult none;
    none.inside_leader = true;
    return none;
  }
  Ladder l(ctx, e, next);
  SetUp(l);
  const size_t attempts = readings == Readings::Forward ? kForwardAttempts : std::size(kAttempts);
  for (size_t k = 0; k < attempts; ++k)
    if (kAttempts[k](l)) return std::move(l.out);
  l.out.how = BlockHow::Missing;
  return std::move(l.out);
}

double ForwardDoubt(const ReadContext& ctx, const Event& e, const Event* next) {
  constexpr double kNone = std::numeric_limits<double>::infinity();
  if (LeaderGoesOn(ctx, e)) return kNone;
  Ladder l(ctx, e, next);
  SetUp(l);
  // each cell wrong with the odds its LLR gives it
  auto doubt = [](const BlockReading& r) {
    double sum = 0;
    for (int i = 1; i <= kBlockBits; ++i) sum += 1.0 / (1.0 + std::exp(std::fabs(static_cast<double>(r.llr[i]))));
    return sum;
  };
  double least = kNone;
  for (size_t c = 0; c < l.nch; ++c) {
    l.fwd[c] = ReadBlockCells(std::span<const TrackStart>(&l.st[c], 1), l.ctx.geometry, true);
    if (l.e.at[c] && l.fwd[c].present) least = std::min(least, doubt(l.fwd[c]));
    if (l.st[c].sigma <= 0 && !l.fwd[c].sigmas.empty() && l.fwd[c].sigmas[0] > 0) l.st[c].sigma = l.fwd[c].sigmas[0];
  }
  if (l.nch == 2) {
    const BlockReading both = ReadBlockCells(std::span<const TrackStart>(l.st.data(), 2), l.ctx.geometry, true);
    if (both.present) least = std::min(least, doubt(both));
  }
  return least;
}

bool Reweigh(EventResult& r, uint16_t number, std::optional<uint16_t> second) {
  std::vector<std::array<uint16_t, kBlockWords>> seen;
  int tried = 0;
  int taken = -1;  // the first reading accepted, and its verdict
  Verdict taken_verdict;
  for (const Candidate& c : r.candidates) {
    const std::array<uint16_t, kBlockWords> words = WordsOf(c.llr);
    if (std::find(seen.begin(), seen.end(), words) == seen.end()) {
      seen.push_back(words);
      ++tried;
    }
    // A reading that gives the block number its place on tape calls for, as
    // read, is not a misaligned one: a slip would have to hit those 16 bits
    // too. (Not for a plain save's 0000, which silence reads as well.)
    // (A dropout's cells weighed by the leader's noise are another matter:
    // the number says nothing of how sure they may be. Nor does it of a
    // reading timed from a guessed end, which reads the number last.)
    const bool number_as_read = number != 0 && words[0] == number && (!second || words[1] == *second) &&
                                !c.second_opinion && !c.end_guessed;
    // Both that and a ruling of the reading's timing (readings timed apart
    // that agree, its end heard where timed) rule out a slip, each its own
    // way; neither rules out LLRs surer than they should be, so together
    // they count for less than both. Two tracks agreeing forwards share the
    // tape's timing and add nothing to the number.
    const SlipRuling ruling = !number_as_read           ? c.ruling
                              : c.ruling == SlipRuling::DirectionsAgree || c.ruling == SlipRuling::Splice
                                  ? SlipRuling::NumberAndAgree
                              : c.end_heard ? SlipRuling::NumberAndEnd
                                            : SlipRuling::Number;
    const double eps = number_as_read ? SlipOddsOf(ruling) : c.eps;
    const SlipRulingScope told(ruling);
    const Verdict v = Weigh(c.llr, eps * tried, number, 20000, second);
    if (!Accept(v)) continue;
    // Two readings each sure enough of other words: one of them is wrong
    // however sure, and nothing tells which.
    if (taken >= 0) {
      if (v.words != taken_verdict.words) return false;
      continue;
    }
    taken = static_cast<int>(&c - r.candidates.data());
    taken_verdict = v;
  }
  if (taken < 0) return false;
  const Candidate& c = r.candidates[static_cast<size_t>(taken)];
  r.accepted = true;
  r.verdict = taken_verdict;
  r.tracks = c.tracks;
  r.how = taken_verdict.bits_changed > 0 ? BlockHow::Repaired : c.how;
  r.taken = taken;
  return true;
}

EventResult DropRepeated(EventResult whole, const EventResult& look) {
  size_t same = 0;
  while (same < look.candidates.size() && same < whole.candidates.size()) {
    const Candidate& a = look.candidates[same];
    const Candidate& b = whole.candidates[same];
    if (a.llr != b.llr || a.second_opinion != b.second_opinion || a.eps != b.eps) break;
    ++same;
  }
  // taken among the repeated ones cannot be (the look would have taken it): kept whole then
  if (whole.taken >= 0 && static_cast<size_t>(whole.taken) < same) return whole;
  whole.candidates.erase(whole.candidates.begin(), whole.candidates.begin() + static_cast<std::ptrdiff_t>(same));
  if (whole.taken >= 0) whole.taken -= static_cast<int>(same);
  return whole;
}

}  // namespace velmora::reader
