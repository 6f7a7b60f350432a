// SPDX-License-Identifier: GPL-3.0-or-later
#include "reader/tape_reader.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "reader/corroborate.h"
#include "reader/event_read.h"
#include "reader/leader_tone.h"
#include "reader/leaders.h"
#include "reader/median.h"
#include "reader/parallel.h"
#include "reader/programs.h"
#include "reader/read_again.h"
#include "reader/scan.h"
#include "reader/signal_window.h"
#include "reader/start_search.h"
#include "reader/track_combine.h"

namespace velmora::reader {

namespace {

// The leader before every block but a program's first, as our encoder writes it.
constexpr double kBlockLeader = 21;
// Where the next block's leader may end after a block, in leader half-waves
// from its end: the machine's 14 and our encoder's 21 with room to spare.
constexpr double kNextStartFrom = 0.5;
constexpr double kNextStartTo = 30;
// Room a start needs before the next event known, in leader half-waves.
constexpr double kRoomBeforeNext = 8;
// The window read around a start searched for, in leader half-waves before and after it.
constexpr double kSearchBefore = 10;
constexpr double kSearchAfter = 42;
// A start not read is fitted again this many leader half-waves either side
// of it, and read again where it moved at least this far.
constexpr double kRefitReach = 1.5;
constexpr double kRefitMove = 0.05;
// Where the tape's pace puts a block searched for, its start is fitted
// within this many leader half-waves of there, and read again where that
// lies at least this far from the start the wider search found; the pace
// is taken from at least this many blocks read one after the other.
constexpr double kPacedStartReach = 1.5;
constexpr double kPacedStartMove = 0.2;
constexpr size_t kPaceBlocks = 3;
// Starts searched for in vain, one after the other, before a gap is given up.
constexpr int kMissesInAGap = 4;
// How well a start searched for must fit (see StartFound::score).
constexpr double kStartScore = 0.5;
// Time after a block, beyond a whole next block, in leader half-waves, for a gap to be searched.
constexpr double kGapSlack = 20;
// Where a leader heard as a tone ends, in its half-waves from where the
// last frame on the tone ends: a frame stays on the tone while most of it
// lies on the leader.
constexpr double kToneEndBefore = 20;
constexpr double kToneEndAfter = 2;
// Half-waves either side of where the search put a tone leader's end that are tried for it.
constexpr int kToneEndSteps = 8;
// Leaders whose start was found on both tracks needed to tell the tracks'
// phase against each other, and the margin of those keeping the polarities'
// relation over those turning it, as a share of them.
constexpr int kSkewPlaces = 3;
constexpr double kSkewMargin = 0.75;
// A stretch where no block was read is listened to for a quiet program's
// leader tone when it is at least this long, in seconds: a program's first
// leader and its header block.
constexpr double kQuietStretchSeconds = 1.0;
// Only a program with its header is taken from such a stretch, and a header
// comes after a program's first leader: our encoder writes 73 half-waves
// there, the machine 2000 and more. A tone shorter than that by a frame of
// the tone's lost at its edges is none.
constexpr double kQuietToneHalfWaves = 73 - kToneFrameHalfWaves;
// Below this signal over noise in the tracks' sum (see SumSignalToNoise),
// each block is read from the sum too: tapes recorded 36 dB too low show 2.1
// to 2.4 there, the stress bench's worst two-track tapes (6 dB a track) 3.1
// and more.
constexpr double kQuietSum = 2.75;
// Where the sum's forward reading does not read a quiet tape's block, the
// tracks' ladder goes before the sum's later readings only where the tracks'
// own forward readings look this sure (the cells expected wrong in the
// likeliest, see ForwardDoubt): then they read it most of the time, as a
// rule before a backward reading of the sum would, while elsewhere the
// sum's later readings read far more blocks than the tracks' whole ladder.
constexpr double kTracksSureCells = 0.2;
// A block from its sync to its end, in leader half-waves, with room to spare
// (its 290 cells last about 145).
constexpr double kBlockHalfWaves = 160;
// A leader in the leader band: at least this many half-waves (the machine
// writes 14 before a block), its end searched for this many of them before
// the run's end and after it (the band's ringing blurs where it stops); a
// start known this close, in leader half-waves, stands at the same place.
constexpr double kBandLeaderHalfWaves = 10;
constexpr double kBandEndBefore = 4;
constexpr double kBandEndAfter = 2;
constexpr double kBandSameStart = 3;
// How well the signal after a leader found in the band must fit a sync (see
// StartFound::sync_fit): a true sync fits about 1.1 to 1.6 (its short
// half-waves sag less than the leader's), the band's false leaders mostly
// below 0.9, and each of those costs a block's whole ladder of readings.
constexpr double kBandSyncFit = 0.9;
// The leader band's top lies far below the sample rate: it is scanned on the
// channels averaged over a few samples at a time, no fewer than this many
// averages per cycle of its top left.
constexpr double kBandSamplesPerCycle = 8;

std::vector<Crossings> ScanAll(const Recording& rec, int threads, const Band& band) {
  const size_t nch = std::min<size_t>(rec.channels.size(), 2);
  const auto frames = static_cast<int64_t>(rec.frames());
  const auto chunk = std::max<int64_t>(static_cast<int64_t>(1.0 * rec.sample_rate), 1);
  const size_t per_channel = static_cast<size_t>((frames + chunk - 1) / chunk);
  std::vector<Crossings> parts(nch * per_channel);
  ParallelFor(per_channel, threads, [&](size_t k) {
    const int64_t from = static_cast<int64_t>(k) * chunk, to = std::min(frames, from + chunk);
    if (nch == 2) {
      std::array<Crossings, 2> both =
          ScanChunkPairInBand(rec.channels[0], rec.channels[1], rec.sample_rate, band, from, to);
      parts[k] = std::move(both[0]);
      parts[per_channel + k] = std::move(both[1]);
    } else {
      parts[k] = ScanChunkInBand(rec.channels[0], rec.sample_rate, band, from, to);
    }
    // the chunks grew by doubling; held at that size until the join they
    // would cost twice the crossings themselves
    for (size_t c = 0; c < nch; ++c) {
      parts[c * per_channel + k].time.shrink_to_fit();
      parts[c * per_channel + k].sign.shrink_to_fit();
    }
  });
  // joined channel by channel, each chunk let go once copied
  std::vector<Crossings> out(nch);
  for (size_t c = 0; c < nch; ++c) {
    size_t total = 0;
    for (size_t k = 0; k < per_channel; ++k) total += parts[c * per_channel + k].size();
    out[c].time.reserve(total);
    out[c].sign.reserve(total);
    for (size_t k = 0; k < per_channel; ++k) {
      Crossings& p = parts[c * per_channel + k];
      Append(out[c], p);
      p.time = {};
      p.sign = {};
    }
  }
  return out;
}


struct Gap {
  size_t after;      // the event it follows
  double until;      // where the next event known starts
  uint16_t last = 0xFFFF;  // the last block number its program has, when a header told
  bool header = false;     // the block it follows is a header
};

// The number the block after `r` should carry, if it tells.
std::optional<uint16_t> NextNumber(const EventResult& r, bool header) {
  if (!r.accepted) return std::nullopt;
  const uint16_t n = r.verdict.words[0];
  if (header) return r.verdict.words[1];  // its load address
  if (n == 0) return uint16_t{0};         // a plain save numbers every block 0000
  return static_cast<uint16_t>(n + 32);
}

// Blocks between `from` and the next event known whose leader the first
// stage did not see: each one searched for where it must begin, right after
// the block before it, and read.
std::vector<std::pair<Event, EventResult>> FillGap(const ReadContext& ctx, const Event& from,
                                                   const EventResult& from_result, double until, uint16_t last,
                                                   bool header, const Event* next) {
  std::vector<std::pair<Event, EventResult>> found;
  const Recording& rec = *ctx.recording;
  const size_t nch = std::min<size_t>(rec.channels.size(), 2);
  const BlockStart& ref = from.at[0] ? *from.at[0] : *from.at[1];
  const double P = ref.leader;
  const CellGeometry& g = ctx.geometry;
  const double span = 2 * g.long_ratio * P + kBlockBits * (g.long_ratio + 2 * g.short_ratio) / 2 * P;
  double end = from_result.accepted && from_result.end_x > 0 ? from_result.end_x : from.time + span;
  std::optional<uint16_t> number = NextNumber(from_result, header);
  int misses = 0;
  // the block after a header follows a program's long leader, not the pace
  bool after_header = header;
  for (; misses < kMissesInAGap && !(number && *number != 0 && *number > last); after_header = false) {
    const double lo = end + kNextStartFrom * P, hi = end + kNextStartTo * P;
    if (lo > until - kRoomBeforeNext * P) break;
    const double top = std::min(hi, until - kRoomBeforeNext / 2 * P);
    Event e;
    double best_score = 0;
    std::array<std::optional<StartFound>, 2> at;
    for (size_t c = 0; c < nch; ++c) {
      const SignalWindow w = MakeBlockWindow(rec.channels[c], static_cast<int64_t>(lo - kSearchBefore * P),
                                             static_cast<int64_t>(top + kSearchAfter * P),
                                             static_cast<int>(std::lround(2 * P)));
      at[c] = SearchStart(w, lo, top, P, g, number ? NumberBits(*number) : std::vector<bool>{});
      if (at[c]) best_score = std::max(best_score, at[c]->score);
    }
    // one transport: the tracks' starts lie within a cell of each other, and
    // the one that fits worse takes the other's place
    if (at[0] && at[1] && std::fabs(at[0]->x - at[1]->x) > g.long_ratio * P) {
      if (at[0]->score < at[1]->score)
        at[0].reset();
      else
        at[1].reset();
    }
    for (size_t c = 0; c < nch; ++c) {
      if (!at[c] || at[c]->score < std::min(kStartScore, best_score)) continue;
      BlockStart b;
      b.x = at[c]->x;
      b.leader = P;
      b.polarity = at[c]->polarity;
      e.at[c] = b;
    }
    if (!e.at[0] && !e.at[1]) break;
    e.time = e.at[0] ? e.at[0]->x : e.at[1]->x;
    // the next leader known bounds the block that ends where it begins
    EventResult r = ReadEvent(ctx, e, next);
    KeepIfCorroborated(r);
    // A dropout over the leader's end and the sync draws the search to where
    // the leader still sounds, a few half-waves early: the block is read
    // again from the best fit near where the tape's pace puts it.
    double paced = -1;
    if (!r.accepted && ctx.next_start > 0 && !after_header) {
      paced = end + ctx.next_start;
      Event p;
      for (size_t c = 0; c < nch; ++c) {
        const SignalWindow w = MakeBlockWindow(rec.channels[c], static_cast<int64_t>(paced - kSearchBefore * P),
                                               static_cast<int64_t>(paced + kSearchAfter * P),
                                               static_cast<int>(std::lround(2 * P)));
        const std::optional<StartFound> f = SearchStart(w, paced - kPacedStartReach * P, paced + kPacedStartReach * P, P, g,
                                                        number ? NumberBits(*number) : std::vector<bool>{});
        if (!f || (e.at[c] && std::fabs(f->x - e.at[c]->x) < kPacedStartMove * P)) continue;
        BlockStart b;
        b.x = f->x;
        b.leader = P;
        b.polarity = f->polarity;
        p.at[c] = b;
      }
      if (p.at[0] || p.at[1]) {
        for (size_t c = 0; c < nch; ++c)
          if (!p.at[c]) p.at[c] = e.at[c];
        p.time = p.at[0] ? p.at[0]->x : p.at[1]->x;
        paced = p.time;
        // a block that ends past the next start known is that event's own,
        // read from a start on its leader
        EventResult again = ReadEvent(ctx, p, next);
        if (!(again.accepted && again.end_x >= until)) {
          r = JoinReadings(std::move(r), std::move(again));
          if (r.accepted) e = p;
        }
      }
    }
    if (number && !r.accepted) ReweighCorroborated(r, *number);
    if (r.accepted) {
      end = r.end_x > 0 ? r.end_x : e.time + span;
      number = NextNumber(r, false);
      misses = 0;
    } else {
      // the pace, where known, places the next block better than a guess that did not read
      end = (paced > 0 ? paced : e.time) + span;
      if (number) number = static_cast<uint16_t>(*number + (*number == 0 ? 0 : 32));
      ++misses;
      continue;  // a guess that does not read is no block
    }
    found.emplace_back(e, std::move(r));
  }
  return found;
}

// Stretches of tape [from, to) in samples, in tape order.
using Stretches = std::vector<std::pair<double, double>>;

// `more` joined into `s`, overlaps merged, so that a lookup needs one neighbour only.
void Join(Stretches& s, const Stretches& more) {
  s.insert(s.end(), more.begin(), more.end());
  std::sort(s.begin(), s.end());
  Stretches merged;
  for (const auto& t : s) {
    if (!merged.empty() && t.first <= merged.back().second)
      merged.back().second = std::max(merged.back().second, t.second);
    else
      merged.push_back(t);
  }
  s = std::move(merged);
}

bool Inside(const Stretches& taken, double x) {
  auto it = std::upper_bound(taken.begin(), taken.end(), std::make_pair(x, HUGE_VAL));
  return it != taken.begin() && x < std::prev(it)->second;
}

// The long leaders of one clock on every track, runs broken by dropouts
// joined, the tracks' leaders of one place as one.
std::vector<LongLeader> FindLongLeaders(const std::vector<std::vector<LeaderRun>>& runs, int clock, double rate,
                                        const Stretches& taken) {
  const double nominal = NominalLeaderSeconds(clock) * rate;
  std::vector<LongLeader> all;
  for (const auto& track : runs) {
    LongLeader cur;
    double count = 0, half = 0;
    auto flush = [&] {
      if (count >= kLongLeader && !Inside(taken, cur.end)) all.push_back(cur);
      count = 0;
    };
    for (const LeaderRun& r : track) {
      if (std::fabs(r.half_wave / nominal - 1) >= kLeaderSpeedRange) continue;
      if (count > 0 && r.start - cur.end < kLeaderBreak * half) {
        count += (r.start - cur.end) / half + r.count;
        cur.end = r.end;
        continue;
      }
      flush();
      cur = {r.start, r.end};
      count = r.count;
      half = r.half_wave;
    }
    flush();
  }
  std::sort(all.begin(), all.end(), [](const LongLeader& a, const LongLeader& b) { return a.start < b.start; });
  std::vector<LongLeader> out;
  for (const LongLeader& l : all) {
    if (!out.empty() && l.start <= out.back().end + kLeaderBreak * nominal)
      out.back().end = std::max(out.back().end, l.end);
    else
      out.push_back(l);
  }
  return out;
}

// What a pass grouped its programs from. Kept, so that blocks another pass
// reads between them are grouped with them, as if read at once: a header
// only the leader's tone let be read takes the blocks the crossings read
// after it, where their numbers and places fit it.
struct PassBlocks {
  std::vector<Event> events;
  std::vector<EventResult> results;
  std::vector<LongLeader> long_leaders;
  double period = 0;
};

Grouped Group(PassBlocks& from, double rate, int clock) {
  std::vector<ReadBlock> blocks;
  blocks.reserve(from.events.size());
  for (size_t i = 0; i < from.events.size(); ++i) blocks.push_back({&from.events[i], &from.results[i]});
  return GroupPrograms(blocks, rate, clock, from.period, from.long_leaders);
}

// The two tracks summed as one (see CombineTracks), with its crossings, made
// the first time a pass reads from it.
class TrackSum {
 public:
  TrackSum(const Recording& rec, int threads) : rec_(rec), threads_(threads) {}
  // nothing for one track, or where the tracks share no signal
  const TrackSum* Get() {
    if (!made_) {
      made_ = true;
      if (rec_.channels.size() >= 2) {
        std::optional<CombinedTrack> c = CombineTracks(rec_.channels[0], rec_.channels[1], rec_.sample_rate);
        if (c) {
          lag_ = c->lag;
          one_.format = rec_.format;
          one_.sample_rate = rec_.sample_rate;
          one_.channels.push_back(std::move(c->channel));
          crossings_ = ScanAll(one_, threads_, SearchBand(rec_.sample_rate));
          ok_ = true;
        }
      }
    }
    return ok_ ? this : nullptr;
  }
  // whether the tracks lie so deep under their hiss that their sum is read too
  bool Quiet() {
    if (snr_ < 0)
      snr_ = rec_.channels.size() >= 2 ? SumSignalToNoise(rec_.channels[0], rec_.channels[1], rec_.sample_rate) : 0;
    return snr_ > 0 && snr_ < kQuietSum;
  }
  const Recording& recording() const { return one_; }
  const Crossings& crossings() const { return crossings_.front(); }
  // `base` reading the sum as its one track
  ReadContext Context(const ReadContext& base) const {
    ReadContext c = base;
    c.recording = &one_;
    c.crossings = {&crossings(), nullptr};
    c.sigma = {};
    c.skew = {};
    return c;
  }
  // an event of the tracks as an event of the sum
  std::optional<Event> OnSum(const Event& from) const {
    const std::optional<BlockStart> b = StartOf(from);
    if (!b) return std::nullopt;
    Event e;
    e.at[0] = *b;
    e.time = b->x;
    e.leader_count = from.leader_count;
    return e;
  }
  // an event's start on the sum: A's own, or B's brought to A's time
  std::optional<BlockStart> StartOf(const Event& e) const {
    if (e.at[0]) {
      BlockStart b = *e.at[0];
      b.crossing = CrossingAt(b.x);
      return b;
    }
    if (!e.at[1]) return std::nullopt;
    BlockStart b = *e.at[1];
    b.x -= lag_.lag;
    b.leader_start -= lag_.lag;
    b.polarity *= lag_.polarity;
    b.crossing = CrossingAt(b.x);
    return b;
  }

 private:
  size_t CrossingAt(double x) const {
    const std::vector<double>& t = crossings().time;
    return static_cast<size_t>(std::lower_bound(t.begin(), t.end(), x) - t.begin());
  }
  const Recording& rec_;
  int threads_;
  bool made_ = false, ok_ = false;
  double snr_ = -1;
  TrackLag lag_;
  Recording one_;
  std::vector<Crossings> crossings_;
};

struct ClockPass {
  int clock = 0;
  std::vector<Program> programs;
  std::vector<StrayReport> strays;
  Stretches blocks;  // where this clock's blocks lie, read or not
  PassBlocks source;
};

// The reader at one clock: its block starts (but those inside the blocks of a
// slower clock, whose data half-waves are as long as this clock's leader),
// each block read every way there is, the blocks not seen searched for, and
// the lot grouped into programs.
// What a clock's pass starts from: the block starts seen on each track, the
// program leaders among them, and the cells' geometry when the crossings
// cannot tell it.
struct ClockStarts {
  std::vector<std::vector<BlockStart>> starts;
  std::vector<LongLeader> long_leaders;
  std::optional<CellGeometry> geometry;
};

ClockStarts StartsFromRuns(const Recording& rec, const std::vector<Crossings>& crossings,
                           const std::vector<std::vector<LeaderRun>>& runs, int clock, const Stretches& taken) {
  ClockStarts s;
  s.starts.resize(crossings.size());
  for (size_t c = 0; c < crossings.size(); ++c) {
    s.starts[c] = FindBlockStartsInRuns(crossings[c], runs[c], clock, rec.sample_rate);
    std::erase_if(s.starts[c], [&](const BlockStart& b) { return Inside(taken, b.x); });
  }
  s.long_leaders = FindLongLeaders(runs, clock, rec.sample_rate, taken);
  return s;
}

// Whether a start at x on track c lies closer than `reach` to a start known
// on any track but one at its own place (within `same`) on the other track.
bool Clashes(const std::vector<std::vector<BlockStart>>& starts, size_t c, double x, double reach, double same) {
  for (size_t t = 0; t < starts.size(); ++t) {
    auto it = std::lower_bound(starts[t].begin(), starts[t].end(), x - reach,
                               [](const BlockStart& b, double v) { return b.x < v; });
    for (; it != starts[t].end() && it->x < x + reach; ++it)
      if (t == c || std::fabs(it->x - x) >= same) return true;
  }
  return false;
}

// The crossings of every track in the clock's leader band, on the channels
// averaged `factor` samples at a time, in the recording's own samples.
std::vector<Crossings> ScanLeaderBand(const Recording& rec, int clock, int threads) {
  const double rate = rec.sample_rate;
  const int factor = std::max(1, static_cast<int>(rate / (kBandSamplesPerCycle * LeaderBand(clock, rate).lowpass_hz)));
  Recording fewer;
  fewer.sample_rate = rate / factor;
  const size_t nch = std::min<size_t>(rec.channels.size(), 2);
  fewer.channels.resize(nch);
  const auto f = static_cast<size_t>(factor);
  // 16-bit samples stay 16-bit (their averages, rounded, on the same
  // scale): half the memory of floats, and well under the hiss
  std::vector<std::vector<int16_t>> narrow(nch);
  size_t longest = 0;
  for (size_t c = 0; c < nch; ++c) {
    const size_t n = rec.channels[c].size() / f;
    if (rec.channels[c].narrow.empty())
      fewer.channels[c].wide.resize(n);
    else
      narrow[c].resize(n);
    longest = std::max(longest, n);
  }
  constexpr size_t kPiece = 1 << 16;
  const size_t pieces = (longest + kPiece - 1) / kPiece;
  ParallelFor(nch * pieces, threads, [&](size_t job) {
    const size_t c = job / pieces;
    const ChannelSamples& ch = rec.channels[c];
    const size_t from = (job % pieces) * kPiece;
    if (!ch.narrow.empty()) {
      const size_t to = std::min(narrow[c].size(), from + kPiece);
      for (size_t k = from; k < to; ++k) {
        int32_t sum = 0;
        for (size_t i = k * f; i < k * f + f; ++i) sum += ch.narrow[i];
        narrow[c][k] = static_cast<int16_t>(std::lround(static_cast<double>(sum) / factor));
      }
    } else {
      std::vector<float>& out = fewer.channels[c].wide;
      const size_t to = std::min(out.size(), from + kPiece);
      for (size_t k = from; k < to; ++k) {
        float sum = 0;
        for (size_t i = k * f; i < k * f + f; ++i) sum += ch.wide[i];
        out[k] = sum / static_cast<float>(factor);
      }
    }
  });
  for (size_t c = 0; c < nch; ++c)
    if (!rec.channels[c].narrow.empty())
      fewer.channels[c].SetNarrow(std::move(narrow[c]), rec.channels[c].narrow_zero, rec.channels[c].narrow_scale);
  std::vector<Crossings> band = ScanAll(fewer, threads, LeaderBand(clock, fewer.sample_rate));
  // an average stands for the middle of the samples it took
  const double middle = (factor - 1) / 2.0;
  for (Crossings& c : band)
    for (double& t : c.time) t = t * factor + middle;
  return band;
}

// Leaders the search band lost under the hiss, found again in the clock's
// leader band (see LeaderBand): each run there long enough, whose track has
// no start near its end and whose end lies in no block whose start is known,
// gets its start where the signal fits a leader's end and a sync best, if it
// fits well and lies a block away from every start known (but the other
// track's at its own place). The band's runs tell the program leaders too.
void AddLeaderBandStarts(const Recording& rec, const std::vector<Crossings>& crossings, int clock,
                         const Stretches& taken, int threads, ClockStarts& s) {
  const double rate = rec.sample_rate;
  const double nominal = NominalLeaderSeconds(clock) * rate;
  std::vector<std::vector<LeaderRun>> band_runs;
  {
    // the band's crossings let go once their runs are found
    const std::vector<Crossings> band = ScanLeaderBand(rec, clock, threads);
    band_runs.resize(band.size());
    ParallelFor(band.size(), threads, [&](size_t c) {
      band_runs[c] = FindRuns(band[c], nominal * (1 - kLeaderSpeedRange), nominal * (1 + kLeaderSpeedRange));
    });
  }
  const size_t nch = band_runs.size();
  const CellGeometry g = MachineGeometry();
  const double span = 2 * g.long_ratio * nominal + kBlockBits * (g.long_ratio + 2 * g.short_ratio) / 2 * nominal;
  Stretches known;
  for (const auto& track : s.starts)
    for (const BlockStart& b : track) known.emplace_back(b.x + nominal, b.x + span);
  std::sort(known.begin(), known.end());
  std::vector<std::vector<BlockStart>> added(nch);
  ParallelFor(nch, threads, [&](size_t c) {
    double chain_start = -1, chain_len = 0;
    const LeaderRun* prev = nullptr;
    for (const LeaderRun& r : band_runs[c]) {
      if (prev && r.start - prev->end < kLeaderBreak * r.half_wave) {
        chain_len += (r.start - prev->end) / r.half_wave + r.count;
      } else {
        chain_start = r.start;
        chain_len = r.count;
      }
      prev = &r;
      const double P = r.half_wave;
      if (chain_len < kBandLeaderHalfWaves || Inside(taken, r.end) || Inside(known, r.end)) continue;
      const double lo = r.end - kBandEndBefore * P, hi = r.end + kBandEndAfter * P;
      // wherever in [lo, hi] the start is found, a start already known this close is the same
      const auto known_start = std::lower_bound(
          s.starts[c].begin(), s.starts[c].end(), lo - kBandSameStart * P,
          [](const BlockStart& b, double x) { return b.x < x; });
      if (known_start != s.starts[c].end() && known_start->x < hi + kBandSameStart * P) continue;
      const SignalWindow w = MakeBlockWindow(rec.channels[c], static_cast<int64_t>(lo - kSearchBefore * P),
                                             static_cast<int64_t>(hi + kSearchAfter * P),
                                             static_cast<int>(std::lround(2 * P)));
      const std::optional<StartFound> f = SearchStart(w, lo, hi, P, g, {});
      if (!f || f->score < kStartScore || f->sync_fit < kBandSyncFit) continue;
      // blocks lie a block apart: a start closer than that to one known is
      // inside that block or its leader, but on the other track at the known
      // start's own place, where it pairs with it
      if (Clashes(s.starts, c, f->x, span - nominal, kBandSameStart * P)) continue;
      BlockStart b;
      b.from_band = true;
      b.x = f->x;
      const std::vector<double>& t = crossings[c].time;
      b.crossing = static_cast<size_t>(std::lower_bound(t.begin(), t.end(), f->x) - t.begin());
      b.leader = P;
      b.polarity = f->polarity;
      b.leader_start = chain_start;
      b.leader_count = (f->x - chain_start) / P;
      added[c].push_back(b);
    }
  });
  for (size_t c = 0; c < nch; ++c) {
    s.starts[c].insert(s.starts[c].end(), added[c].begin(), added[c].end());
    std::sort(s.starts[c].begin(), s.starts[c].end(),
              [](const BlockStart& a, const BlockStart& b) { return a.x < b.x; });
  }
  const std::vector<LongLeader> more = FindLongLeaders(band_runs, clock, rate, taken);
  s.long_leaders.insert(s.long_leaders.end(), more.begin(), more.end());
  std::sort(s.long_leaders.begin(), s.long_leaders.end(),
            [](const LongLeader& a, const LongLeader& b) { return a.start < b.start; });
  std::vector<LongLeader> merged;
  for (const LongLeader& l : s.long_leaders) {
    if (!merged.empty() && l.start <= merged.back().end)
      merged.back().end = std::max(merged.back().end, l.end);
    else
      merged.push_back(l);
  }
  s.long_leaders = std::move(merged);
}

// The block starts of one clock from the leaders heard as a tone: each
// leader's sync searched for where the tone stops. Under the noise the
// search tells the leader's phase well, but which of its last half-waves
// ends it less so: each of those is tried, on every track at once (one
// transport: the tracks' starts lie a fraction of a half-wave apart, and
// only both tracks weighed together may read), and the one whose block
// reads is taken. A tone whose block reads nowhere is not told as tape
// signal: under the noise, hiss and music now and then hold a tone as long.
ClockStarts StartsFromTone(const Recording& rec, const std::vector<Crossings>& crossings,
                           const std::vector<std::vector<ToneLeader>>& tones, int clock, const CellGeometry& geometry,
                           const Stretches& taken, int threads, TrackSum& sum) {
  ClockStarts s;
  s.geometry = geometry;
  const size_t nch = tones.size();
  s.starts.resize(nch);
  ReadContext ctx;
  ctx.recording = &rec;
  ctx.clock = clock;
  ctx.geometry = geometry;
  for (size_t c = 0; c < crossings.size(); ++c) ctx.crossings[c] = &crossings[c];

  // the tracks' leaders of one place as one
  struct Place {
    std::array<const ToneLeader*, 2> at{};
    double end = 0;
  };
  std::vector<std::pair<const ToneLeader*, size_t>> all;
  for (size_t c = 0; c < nch; ++c)
    for (const ToneLeader& l : tones[c]) all.emplace_back(&l, c);
  std::sort(all.begin(), all.end(), [](const auto& x, const auto& y) { return x.first->start < y.first->start; });
  std::vector<Place> places;
  for (const auto& [l, c] : all) {
    if (places.empty() || l->start > places.back().end || places.back().at[c]) places.emplace_back();
    Place& p = places.back();
    p.at[c] = l;
    p.end = std::max(p.end, l->end);
  }

  // each track's start searched for where its tone stops
  std::vector<std::array<std::optional<StartFound>, 2>> fits(places.size());
  std::vector<std::array<double, 2>> halves(places.size());
  ParallelFor(places.size(), threads, [&](size_t k) {
    for (size_t c = 0; c < nch; ++c) {
      const ToneLeader* l = places[k].at[c];
      if (!l) continue;
      const double P = halves[k][c] = l->half_wave;
      const double lo = l->end - kToneEndBefore * P, hi = l->end + kToneEndAfter * P;
      const SignalWindow w = MakeBlockWindow(rec.channels[c], static_cast<int64_t>(lo - kSearchBefore * P),
                                             static_cast<int64_t>(hi + kSearchAfter * P),
                                             static_cast<int>(std::lround(2 * P)));
      std::optional<StartFound> f = SearchStart(w, lo, hi, P, geometry, {});
      if (f && f->score >= kStartScore) fits[k][c] = f;
    }
  });
  // One transport: track B's phase against track A's, and its polarity, are
  // the same at every leader. Where both tracks' starts were found they tell
  // it; a leader where only one was found gets the other track's start from
  // them, rather than from that track's own leader, which lies too deep
  // under the hiss for its start to be found.
  // (whole half-waves apart: the tone's end tells a leader's end only to a half-wave)
  TrackSkew skew;
  if (nch == 2) {
    std::vector<double> offsets;
    int same = 0;
    for (size_t k = 0; k < places.size(); ++k) {
      const auto& f = fits[k];
      if (!f[0] || !f[1]) continue;
      const double P = halves[k][0];
      const double whole = std::round((f[1]->x - f[0]->x) / P);
      offsets.push_back(f[1]->x - f[0]->x - whole * P);
      same += (static_cast<int64_t>(whole) % 2 == 0 ? f[1]->polarity : -f[1]->polarity) == f[0]->polarity ? 1 : -1;
    }
    skew = SkewFrom(std::move(offsets), same, kSkewPlaces, kSkewMargin);
  }

  // the tracks' sum is tried at each leader end where the tracks do not read
  const TrackSum* one = nch == 2 && sum.Quiet() ? sum.Get() : nullptr;
  const ReadContext sum_ctx = one ? one->Context(ctx) : ctx;
  std::vector<std::array<std::optional<BlockStart>, 2>> found(places.size());
  ParallelFor(places.size(), threads, [&](size_t k) {
    const Place& place = places[k];
    std::array<std::optional<StartFound>, 2> f = fits[k];
    std::array<double, 2> P = halves[k];
    std::array<double, 2> leader_start{};
    int ref = -1;
    for (size_t c = 0; c < nch; ++c) {
      if (place.at[c]) leader_start[c] = place.at[c]->start;
      if (f[c] && (ref < 0 || f[c]->score > f[static_cast<size_t>(ref)]->score)) ref = static_cast<int>(c);
    }
    if (ref < 0) return;
    const auto r = static_cast<size_t>(ref);
    if (skew.polarity != 0 && !f[1 - r]) {
      StartFound o = *f[r];
      o.x = f[r]->x + (r == 0 ? skew.offset : -skew.offset);
      o.polarity = f[r]->polarity * skew.polarity;
      f[1 - r] = o;
      P[1 - r] = P[r];
      leader_start[1 - r] = leader_start[r];
    }
    const StartFound& r0 = *f[r];
    // each track's own phase, its half-wave next to the reference's
    std::array<double, 2> x{};
    std::array<int, 2> pol{};
    for (size_t c = 0; c < nch; ++c) {
      if (!f[c]) continue;
      const double whole = std::round((f[c]->x - r0.x) / P[c]);
      x[c] = f[c]->x - whole * P[c];
      pol[c] = static_cast<int64_t>(whole) % 2 == 0 ? f[c]->polarity : -f[c]->polarity;
    }
    for (int step = -kToneEndSteps; step <= kToneEndSteps; ++step) {
      Event e;
      for (size_t c = 0; c < nch; ++c) {
        if (!f[c]) continue;
        BlockStart b;
        b.x = x[c] + step * P[c];
        if (b.x < leader_start[c] || Inside(taken, b.x)) continue;
        b.leader = P[c];
        b.polarity = step % 2 == 0 ? pol[c] : -pol[c];
        b.leader_start = leader_start[c];
        b.leader_count = (b.x - b.leader_start) / P[c];
        e.at[c] = b;
        e.leader_count = std::max(e.leader_count, b.leader_count);
      }
      if (!e.at[0] && !e.at[1]) continue;
      e.time = e.at[0] ? e.at[0]->x : e.at[1]->x;
      if (ReadEvent(ctx, e, nullptr).accepted) {
        found[k] = e.at;
        break;
      }
      const std::optional<Event> on_sum = one ? one->OnSum(e) : std::nullopt;
      if (on_sum && ReadEvent(sum_ctx, *on_sum, nullptr).accepted) {
        found[k] = e.at;
        break;
      }
    }
  });
  for (const auto& at : found) {
    for (size_t c = 0; c < nch; ++c)
      if (at[c]) s.starts[c].push_back(*at[c]);
    const BlockStart* b = at[0] ? &*at[0] : at[1] ? &*at[1] : nullptr;
    if (b && b->leader_count >= kLongLeader) s.long_leaders.push_back({b->leader_start, b->x});
  }
  return s;
}

// Blocks a pass read, for choosing between passes.
int BlocksRead(const ClockPass& pass) {
  int n = 0;
  for (const Program& p : pass.programs)
    for (const BlockReport& b : p.blocks) n += b.how != BlockHow::Missing;
  return n;
}

ClockPass ReadAtClock(const Recording& rec, const std::vector<Crossings>& crossings, const ClockStarts& found,
                      int clock, const ReaderOptions& options, TrackSum& sum) {
  ClockPass pass;
  const size_t nch = crossings.size();
  std::vector<const Crossings*> cptr;
  for (const Crossings& c : crossings) cptr.push_back(&c);
  const std::vector<std::vector<BlockStart>>& starts = found.starts;
  std::vector<const std::vector<BlockStart>*> sptr;
  for (const auto& s : starts) sptr.push_back(&s);
  ReadContext ctx;
  ctx.recording = &rec;
  ctx.clock = clock;
  ctx.geometry = found.geometry ? *found.geometry : MeasureGeometry(cptr, sptr);
  for (size_t c = 0; c < nch; ++c) ctx.crossings[c] = &crossings[c];

  std::vector<double> leaders;
  for (const auto& s : starts)
    for (const BlockStart& b : s) leaders.push_back(b.leader);
  if (leaders.empty()) return pass;
  const double leader = Median(leaders);
  const double cell = (ctx.geometry.long_ratio + 2 * ctx.geometry.short_ratio) / 2 * leader;
  std::vector<Event> events = PairStarts(starts, 2 * ctx.geometry.long_ratio * leader);
  ctx.skew = MeasureSkew(events);
  // every block whose leader was seen, on threads
  std::vector<EventResult> results(events.size());
  // On a quiet tape each block is read from the tracks' sum as well (see
  // kQuietSum), and every reading tried counts against the one taken, so
  // whichever reads second pays for the first's tries. The sum's forward
  // reading is the likeliest and the cheapest of all (one or two tries);
  // after it, the sum's later readings or the tracks' ladder, as a look at
  // the tracks' forward readings tells (see kTracksSureCells).
  const TrackSum* first_sum = nch == 2 && sum.Quiet() ? sum.Get() : nullptr;
  const ReadContext first_ctx = first_sum ? first_sum->Context(ctx) : ctx;
  ParallelFor(events.size(), options.threads, [&](size_t i) {
    if (first_sum) {
      const std::optional<Event> e = first_sum->OnSum(events[i]);
      if (e) {
        const std::optional<Event> next = i + 1 < events.size() ? first_sum->OnSum(events[i + 1]) : std::nullopt;
        const Event* sum_next = next ? &*next : nullptr;
        const EventResult look = ReadEvent(first_ctx, *e, sum_next, Readings::Forward);
        results[i] = look;
        KeepIfCorroborated(results[i]);
        if (results[i].accepted) return;
        const Event* tracks_next = i + 1 < events.size() ? &events[i + 1] : nullptr;
        const bool tracks_first = ForwardDoubt(ctx, events[i], tracks_next) < kTracksSureCells;
        for (const bool tracks : {tracks_first, !tracks_first}) {
          results[i] = JoinReadings(std::move(results[i]), tracks ? ReadEvent(ctx, events[i], tracks_next)
                                                                  : DropRepeated(ReadEvent(first_ctx, *e, sum_next), look));
          if (results[i].accepted) return;
        }
        return;
      }
    }
    results[i] = ReadEvent(ctx, events[i], i + 1 < events.size() ? &events[i + 1] : nullptr);
    KeepIfCorroborated(results[i]);
  });

  // the pause between a block and the next leader, as the blocks read show it
  std::vector<double> pauses;
  for (size_t i = 0; i + 1 < events.size(); ++i) {
    if (!results[i].accepted || !results[i + 1].accepted || results[i].end_x <= 0) continue;
    const Event& n = events[i + 1];
    const double p = (n.at[0] ? *n.at[0] : *n.at[1]).leader_start - results[i].end_x;
    if (p > -leader && p < 10 * leader) pauses.push_back(std::max(p, 0.0));
  }
  ReadContext gap_ctx = ctx;
  if (!pauses.empty()) gap_ctx.pause = Median(pauses);
  std::vector<double> next_starts;
  for (size_t i = 0; i + 1 < events.size(); ++i) {
    if (!results[i].accepted || !results[i + 1].accepted || results[i].end_x <= 0) continue;
    const double d = events[i + 1].time - results[i].end_x;
    if (d > 0 && d < kNextStartTo * leader) next_starts.push_back(d);
  }
  if (next_starts.size() >= kPaceBlocks) gap_ctx.next_start = Median(next_starts);
  // The cells begin off the leader's end by as much as the blocks read
  // show (the filters move a leader's low tone otherwise than the cells):
  // a block not read may have had its start misplaced so, or by a dropout;
  // it is read again from where the blocks read put its cells and the pace
  // its end, weighed with every reading tried before. (The shift fits every
  // block read, so it is measured only where there is a block to read again.)
  const bool lost = results.size() > 1 &&
                    std::any_of(results.begin(), results.end() - 1, [](const EventResult& r) { return !r.accepted; });
  if (gap_ctx.pause >= 0 && lost) {
    const std::array<std::optional<double>, 2> shift = MeasureStartShift(rec, events, results, ctx.geometry);
    ParallelFor(events.size(), options.threads, [&](size_t i) {
      if (results[i].accepted || i + 1 >= events.size()) return;
      Event e = events[i];
      ShiftStarts(e, shift);
      results[i] = JoinReadings(std::move(results[i]), ReadEvent(gap_ctx, e, &events[i + 1]));
      if (results[i].accepted) events[i] = e;
    });
  }
  // A start at the crossing where the leader ends lies off the cells'
  // boundary where the band limits and the hiss have moved that crossing: a
  // block still not read is read again from where the signal near it fits a
  // leader's end and a sync best, weighed with every reading tried.
  {
    std::vector<std::optional<Event>> moved(events.size());
    ParallelFor(events.size(), options.threads, [&](size_t i) {
      if (results[i].accepted || results[i].inside_leader) return;
      Event e = events[i];
      bool any = false;
      for (size_t c = 0; c < nch; ++c) {
        if (!e.at[c]) continue;
        const std::optional<BlockStart> b = RefitStart(rec.channels[c], *e.at[c], ctx.geometry, kRefitReach, kRefitMove);
        if (!b) continue;
        e.at[c] = *b;
        any = true;
      }
      if (!any) return;
      e.time = e.at[0] ? e.at[0]->x : e.at[1]->x;
      results[i] = JoinReadings(std::move(results[i]),
                                ReadEvent(gap_ctx, e, i + 1 < events.size() ? &events[i + 1] : nullptr));
      if (results[i].accepted) moved[i] = e;
    });
    for (size_t i = 0; i < events.size(); ++i)
      if (moved[i]) events[i] = *moved[i];
  }
  // a start found in the leader band only whose block does not read is no
  // tape signal: the band hears a leader's tone in speech and in the other
  // clocks' blocks now and then
  {
    size_t kept = 0;
    for (size_t i = 0; i < events.size(); ++i) {
      const Event& e = events[i];
      const bool band_only = (!e.at[0] || e.at[0]->from_band) && (!e.at[1] || e.at[1]->from_band);
      if ((band_only && !results[i].accepted) || results[i].inside_leader) continue;
      if (kept != i) {
        events[kept] = events[i];
        results[kept] = std::move(results[i]);
      }
      ++kept;
    }
    events.resize(kept);
    results.resize(kept);
  }
  // where a read block is not followed by the next one's leader in time
  // (room for a whole block with its leader, up to the next leader's end),
  // the blocks whose leaders were not seen are searched for
  const double span = 2 * ctx.geometry.long_ratio * leader + kBlockBits * cell;
  std::vector<Gap> gaps;
  uint16_t load = 0, last = 0xFFFF;
  for (size_t i = 0; i < events.size(); ++i) {
    const double until = i + 1 < events.size() ? events[i + 1].time : static_cast<double>(rec.frames());
    // a block not read still tells where the next one may begin: a dropout
    // over two blocks' starts hides the second one's leader too
    if (!results[i].accepted) {
      if (until - (events[i].time + span) > span + kGapSlack * leader) gaps.push_back({i, until, last, false});
      continue;
    }
    const uint16_t number = results[i].verdict.words[0];
    // inside a program whose range covers the header's number, a block so
    // numbered after a short leader is its data
    const bool in_range = load <= number && number <= last && last != 0xFFFF;
    const bool header = number == kHeaderNumber && !(in_range && events[i].leader_count < kLongLeader);
    if (header) {
      load = results[i].verdict.words[1];
      last = results[i].verdict.words[2];
    } else if (!in_range) {
      load = 0;
      last = 0xFFFF;
    }
    const double end = results[i].end_x > 0 ? results[i].end_x : events[i].time + span;
    if (until - end > span + kGapSlack * leader) gaps.push_back({i, until, last, header});
  }
  std::vector<std::vector<std::pair<Event, EventResult>>> filled(gaps.size());
  ParallelFor(gaps.size(), options.threads, [&](size_t k) {
    const size_t after = gaps[k].after;
    filled[k] = FillGap(gap_ctx, events[after], results[after], gaps[k].until, gaps[k].last, gaps[k].header,
                        after + 1 < events.size() ? &events[after + 1] : nullptr);
  });
  std::vector<std::pair<Event, EventResult>> all;
  all.reserve(events.size());
  for (size_t i = 0; i < events.size(); ++i) all.emplace_back(events[i], std::move(results[i]));
  for (auto& f : filled)
    for (auto& x : f) all.push_back(std::move(x));
  std::sort(all.begin(), all.end(), [](const auto& a, const auto& b) { return a.first.time < b.first.time; });
  PassBlocks& source = pass.source;
  for (auto& x : all) {
    source.events.push_back(x.first);
    source.results.push_back(std::move(x.second));
  }
  source.long_leaders = found.long_leaders;
  // one block after the other: leader, sync and cells
  source.period = kBlockLeader * leader + 2 * ctx.geometry.long_ratio * leader + kBlockBits * cell;
  pass.clock = clock;
  Grouped grouped = Group(source, rec.sample_rate, clock);
  pass.programs = std::move(grouped.programs);
  pass.strays = std::move(grouped.strays);
  for (const Event& e : source.events) pass.blocks.emplace_back(e.time, e.time + span);
  // a block read is weighed no more: its readings are let go
  for (EventResult& r : source.results)
    if (r.accepted) {
      r.candidates = {};
      r.taken = -1;
    }
  return pass;
}

// A pass at `clock` from the leaders its tone tells, with each likely cell
// geometry (under the hiss it cannot be measured): the one that reads the
// most blocks. `tone_starts_only`: a geometry whose tone gives no start is
// not read from the leader band's starts alone.
std::optional<ClockPass> ReadFromTone(const Recording& rec, const std::vector<Crossings>& crossings,
                                      const std::vector<std::vector<ToneLeader>>& tones, int clock,
                                      const Stretches& taken, const ReaderOptions& options, bool tone_starts_only,
                                      TrackSum& sum) {
  std::optional<ClockPass> best;
  for (const CellGeometry& g : {MachineGeometry(), EncoderGeometry()}) {
    ClockStarts starts = StartsFromTone(rec, crossings, tones, clock, g, taken, options.threads, sum);
    if (tone_starts_only && std::all_of(starts.starts.begin(), starts.starts.end(),
                                        [](const auto& s) { return s.empty(); }))
      continue;
    // the blocks' short leaders are too short for the tone, not for the leader band
    AddLeaderBandStarts(rec, crossings, clock, taken, options.threads, starts);
    ClockPass pass = ReadAtClock(rec, crossings, starts, clock, options, sum);
    if (!best || BlocksRead(pass) > BlocksRead(*best)) best = std::move(pass);
  }
  return best;
}

// Where a program has blocks read, from its first leader to the end of the
// last block read (a program's own end may reach over blocks never seen).
Stretches ReadStretches(const std::vector<Program>& programs, double rate) {
  Stretches out;
  for (const Program& p : programs) {
    double last = -1;
    for (const BlockReport& b : p.blocks)
      if (b.how != BlockHow::Missing) last = std::max(last, static_cast<double>(b.sample));
    if (last < 0) continue;
    const double leader = NominalLeaderSeconds(std::max(p.clock_mhz, 1)) / std::max(p.speed, 0.5) * rate;
    out.emplace_back(static_cast<double>(p.first_sample), last + kBlockHalfWaves * leader);
  }
  std::sort(out.begin(), out.end());
  return out;
}

// A quiet program after a loud one (another deck, another level): the
// crossings read the loud one, while the quiet one lies under the hiss,
// where only its leaders' tone is heard. The tone is listened for in the
// stretches no block was read in, long enough to hold a program, and
// whatever is read there takes the place of what the crossings told of it.
// `read_before`: the crossings' passes, whose blocks are grouped again with
// what is read there.
template <typename Take>
void ReadQuietStretches(const Recording& rec, const std::vector<Crossings>& crossings, const ReaderOptions& options,
                        const Stretches& taken, std::vector<ClockPass>& read_before, TapeReport& report, Take& take,
                        TrackSum& sum) {
  const size_t nch = std::min<size_t>(rec.channels.size(), 2);
  const double frames = static_cast<double>(rec.frames());
  const double least = kQuietStretchSeconds * rec.sample_rate;
  Stretches quiet, outside;
  double at = 0;
  auto add = [&](double from, double to) {
    if (to - from < least) return;
    if (from > at) outside.emplace_back(at, from);
    quiet.emplace_back(from, to);
    at = to;
  };
  double from = 0;
  for (const auto& r : ReadStretches(report.programs, rec.sample_rate)) {
    add(from, r.first);
    from = std::max(from, r.second);
  }
  add(from, frames);
  if (quiet.empty()) return;
  if (at < frames) outside.emplace_back(at, frames + 1);
  // A leader the crossings heard was read every way there is (and a trial
  // at each of its last half-waves costs a whole ladder of readings each):
  // the tone is tried only where they heard none.
  Join(outside, taken);
  for (const int clock : {1, 2, 4}) {
    std::vector<std::vector<ToneLeader>> tones(nch);
    bool heard = false;
    for (size_t c = 0; c < nch; ++c)
      for (const auto& q : quiet) {
        const std::vector<ToneLeader> t =
            FindToneLeaders(rec.channels[c], rec.sample_rate, clock, kQuietToneHalfWaves, options.threads,
                            static_cast<int64_t>(q.first), static_cast<int64_t>(q.second));
        tones[c].insert(tones[c].end(), t.begin(), t.end());
        heard = heard || !t.empty();
      }
    if (!heard) continue;
    std::optional<ClockPass> best = ReadFromTone(rec, crossings, tones, clock, outside, options, true, sum);
    if (!best || BlocksRead(*best) == 0) continue;
    // Only a program whose header was read: under the hiss, music holds a
    // tone at a leader's pitch now and then, and after it a stretch that
    // reads as a block of zeros with its checksum right, a plain save's.
    std::erase_if(best->programs, [](const Program& p) { return !p.has_header; });
    // Nor one that reaches out of its stretch: this pass sees nothing of
    // the tape around it, so a header read there could take the blocks of
    // a program beyond, which may load at the same address (a header whose
    // own blocks lay under the hiss took a loud program's).
    std::erase_if(best->programs, [&](const Program& p) {
      const auto q = std::find_if(quiet.begin(), quiet.end(), [&](const auto& r) {
        return r.first <= static_cast<double>(p.first_sample) && static_cast<double>(p.first_sample) < r.second;
      });
      if (q == quiet.end()) return true;
      return std::any_of(p.blocks.begin(), p.blocks.end(), [&](const BlockReport& b) {
        const auto x = static_cast<double>(b.sample);
        return b.how != BlockHow::Missing && (x < q->first || x >= q->second);
      });
    });
    if (best->programs.empty()) continue;
    // what the crossings told of these stretches (events none read) is told by this pass now
    const Stretches now = ReadStretches(best->programs, rec.sample_rate);
    std::erase_if(best->strays, [&](const StrayReport& s) { return !Inside(now, static_cast<double>(s.first_sample)); });
    std::erase_if(best->blocks, [&](const auto& b) { return !Inside(now, b.first); });
    std::erase_if(report.strays, [&](const StrayReport& s) { return Inside(now, static_cast<double>(s.first_sample)); });
    std::erase_if(report.programs, [&](const Program& p) {
      return Inside(now, static_cast<double>(p.first_sample)) && ReadStretches({p}, rec.sample_rate).empty();
    });
    // A header read here may be the one of blocks the crossings read after
    // it, grouped without it: the crossings' blocks of this clock are grouped
    // again with this pass's blocks of these stretches among them.
    const auto before = std::find_if(read_before.begin(), read_before.end(),
                                     [&](const ClockPass& p) { return p.clock == clock; });
    if (before != read_before.end()) {
      PassBlocks& into = before->source;
      PassBlocks& here = best->source;
      for (size_t i = 0; i < here.events.size(); ++i) {
        const double t = here.events[i].time;
        if (!Inside(now, t)) continue;
        const auto at = std::upper_bound(into.events.begin(), into.events.end(), t,
                                         [](double x, const Event& e) { return x < e.time; });
        auto k = static_cast<size_t>(at - into.events.begin());
        // a start of one block both passes found: the block read stands for it
        const double same = kSameBlock * into.period;
        if (k > 0 && t - into.events[k - 1].time < same) --k;
        if (k < into.events.size() && std::fabs(into.events[k].time - t) < same) {
          if (!into.results[k].accepted && here.results[i].accepted) {
            into.events[k] = here.events[i];
            into.results[k] = std::move(here.results[i]);
          }
          continue;
        }
        into.events.insert(into.events.begin() + static_cast<std::ptrdiff_t>(k), here.events[i]);
        into.results.insert(into.results.begin() + static_cast<std::ptrdiff_t>(k), std::move(here.results[i]));
      }
      for (const LongLeader& l : here.long_leaders)
        if (Inside(now, l.end)) into.long_leaders.push_back(l);
      std::sort(into.long_leaders.begin(), into.long_leaders.end(),
                [](const LongLeader& a, const LongLeader& b) { return a.start < b.start; });
      Grouped again = Group(into, rec.sample_rate, clock);
      std::erase_if(again.strays, [&](const StrayReport& s) { return Inside(now, static_cast<double>(s.first_sample)); });
      std::erase_if(report.programs, [&](const Program& p) { return p.clock_mhz == clock; });
      std::erase_if(report.strays, [&](const StrayReport& s) { return s.clock_mhz == clock; });
      best->programs = std::move(again.programs);
      best->strays = std::move(again.strays);
    }
    take(*best);
    // the slower clock's blocks are no leaders of a faster one
    Join(outside, now);
  }
}

}  // namespace

TapeReport ReadTape(const Recording& rec, const ReaderOptions& options) {
  TapeReport report;
  report.sample_rate = rec.sample_rate;
  report.sample_count = static_cast<int64_t>(rec.frames());
  const size_t nch = std::min<size_t>(rec.channels.size(), 2);
  if (nch == 0 || rec.frames() == 0) return report;

  const std::vector<Crossings> crossings = ScanAll(rec, options.threads, SearchBand(rec.sample_rate));
  // the runs of equal half-waves once per track, for the clock and the starts
  std::vector<std::vector<LeaderRun>> runs(nch);
  // a pair, not a structured binding: clang before 16 cannot capture those
  const std::pair<double, double> range = LeaderRange(rec.sample_rate);
  ParallelFor(nch, options.threads,
              [&](size_t c) { runs[c] = FindRuns(crossings[c], range.first, range.second); });
  std::vector<const std::vector<LeaderRun>*> rptr;
  for (const auto& r : runs) rptr.push_back(&r);
  // every clock on the tape, slowest first: programs saved at 1, 2 and 4 MHz
  // can share a tape
  std::vector<int> clocks = FindClocksInRuns(rptr, rec.sample_rate);
  if (clocks.empty() && options.clock_hint_mhz != 0) clocks.push_back(options.clock_hint_mhz);

  TrackSum sum(rec, options.threads);
  Stretches taken;
  auto take = [&](ClockPass& pass) {
    for (Program& p : pass.programs) report.programs.push_back(std::move(p));
    for (StrayReport& s : pass.strays) report.strays.push_back(s);
    Join(taken, pass.blocks);
  };
  // The passes of the clocks the crossings hear are kept aside until they
  // show a block: where the signal lies under the hiss, the crossings of the
  // hiss and the rumble hold a clock too, whose events, none read, would hide
  // the tape's own leaders from the tone.
  int read_by_crossings = 0;
  std::vector<ClockPass> crossing_passes, read_before;
  for (const int clock : clocks) {
    ClockStarts starts = StartsFromRuns(rec, crossings, runs, clock, taken);
    AddLeaderBandStarts(rec, crossings, clock, taken, options.threads, starts);
    crossing_passes.push_back(ReadAtClock(rec, crossings, starts, clock, options, sum));
    read_by_crossings += BlocksRead(crossing_passes.back());
    if (read_by_crossings > 0) {
      for (ClockPass& pass : crossing_passes) {
        take(pass);
        read_before.push_back(std::move(pass));
      }
      crossing_passes.clear();
    }
  }
  if (read_by_crossings == 0) {
    // no leader in the crossings: the signal may lie under the noise, where
    // only the leaders' tone is heard; the cells' geometry cannot be
    // measured there, so each likely one is tried
    for (const int clock : {1, 2, 4}) {
      std::vector<std::vector<ToneLeader>> tones(nch);
      bool heard = false;
      for (size_t c = 0; c < nch; ++c) {
        tones[c] = FindToneLeaders(rec.channels[c], rec.sample_rate, clock, kLongLeader, options.threads);
        heard = heard || !tones[c].empty();
      }
      if (!heard) continue;
      std::optional<ClockPass> best = ReadFromTone(rec, crossings, tones, clock, taken, options, false, sum);
      // a pass that read nothing tells of leaders heard only where the
      // crossings heard none
      if (BlocksRead(*best) > 0) {
        crossing_passes.clear();
        take(*best);
      } else if (clocks.empty()) {
        take(*best);
      }
    }
    // nothing under the hiss either: what the crossings heard is told as it was
    for (ClockPass& pass : crossing_passes) take(pass);
  } else {
    ReadQuietStretches(rec, crossings, options, taken, read_before, report, take, sum);
  }
  std::stable_sort(report.programs.begin(), report.programs.end(),
                   [](const Program& a, const Program& b) { return a.first_sample < b.first_sample; });
  std::stable_sort(report.strays.begin(), report.strays.end(),
                   [](const StrayReport& a, const StrayReport& b) { return a.first_sample < b.first_sample; });
  return report;
}

}  // namespace velmora::reader
