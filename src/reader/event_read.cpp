#include "reader/event_read.h"

#include <algorithm>
#include <cmath>

#include "reader/signal_window.h"

namespace velmora::reader {

namespace {

double CellLength(const CellGeometry& g, double leader) { return (g.long_ratio + 2 * g.short_ratio) / 2 * leader; }

bool Accept(const Verdict& v) { return v.found && v.probability >= kAcceptProbability; }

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
  const Band band = BandForClock(ctx.clock, NominalLeaderSeconds(ctx.clock) * rec.sample_rate / ref.leader,
                                 rec.sample_rate);
  for (size_t c = 0; c < nch; ++c) {
    win[c] = MakeWindow(rec.channels[c], rec.sample_rate, band, from, to);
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

  int tried = 0;
  auto consider = [&](const BlockReading& r, BlockHow how, double eps) -> bool {
    if (!r.present) return false;
    ++tried;
    Candidate cand{r.llr, r.tracks, how, eps};
    const Verdict v = Weigh(r.llr, eps * tried);
    out.candidates.push_back(cand);
    const bool ok = Accept(v);
    if (ok || (v.found && v.probability > out.verdict.probability) || out.how == BlockHow::Missing) {
      out.verdict = v;
      out.tracks = r.tracks;
      out.how = v.bits_changed > 0 && ok ? BlockHow::Repaired : how;
      if (!v.found) out.how = BlockHow::Missing;
    }
    out.accepted = ok;
    return ok;
  };

  // each track alone, the one that saw the leader first
  for (size_t c = 0; c < nch; ++c) {
    if (!e.at[c]) continue;
    const BlockReading r = ReadBlockCells(std::span<const TrackStart>(&st[c], 1), ctx.geometry, true);
    out.end[c] = r.ends.empty() ? 0 : r.ends[0];
    if (consider(r, BlockHow::AsRead, 1.0)) return out;
  }
  if (nch == 2) {
    const BlockReading r = ReadBlockCells(std::span<const TrackStart>(st.data(), 2), ctx.geometry, true);
    if (consider(r, BlockHow::Combined, 1.0)) return out;
  }
  (void)next;
  if (!out.accepted && out.how != BlockHow::Missing) out.how = BlockHow::Missing;
  return out;
}

bool Reweigh(EventResult& r, uint16_t number) {
  int tried = 0;
  for (const Candidate& c : r.candidates) {
    ++tried;
    const Verdict v = Weigh(c.llr, c.eps * tried, number);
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
