// SPDX-License-Identifier: GPL-3.0-or-later
#include "reader/leaders.h"

#include <algorithm>
#include <cmath>

namespace velmora::reader {

double NominalLeaderSeconds(int clock_mhz) { return 1.54e-3 / std::max(clock_mhz, 1); }

namespace {

constexpr std::array<int, 3> kClocks{1, 2, 4};
// the machine's own long and short half-waves against its leader
constexpr double kMachineLongRatio = 16.7 / 34.0;
constexpr double kMachineShortRatio = 8.45 / 34.0;
// our encoder's long and short half-waves against its leader (its sample
// counts at 44.1 kHz and 2 MHz)
constexpr double kEncoderLongRatio = 17.0 / 33.0;
constexpr double kEncoderShortRatio = 9.0 / 33.0;
// half-waves of one kind enough to take their median over the machine's ratio
constexpr size_t kGeometrySamples = 24;
// runs shorter than this do not count towards a clock (data has such runs)
constexpr int kClockRunMin = 8;
// leader half-waves of a clock, all runs together, and in its longest run
// (a piece of a first leader between dropouts), for the clock to be on the tape
constexpr double kClockHalfWaves = 60;
constexpr int kClockLeaderRun = 20;
// Two runs of leader joined across a break differ in half-wave by less than this.
constexpr double kSameLeader = 0.15;
// A sync half-wave, and any data half-wave, against the leader's: shorter than
// the leader's by far, longer than noise's splinters; shorts and longs apart
// at the line between them.
constexpr double kSyncShortest = 0.33;
constexpr double kDataLongest = 0.72;
constexpr double kDataShortest = 0.15;
constexpr double kShortOrLong = 0.37;
// Crossings after a start that hold its sync and data (288 cells, up to two each).
constexpr size_t kBlockCrossings = 420;
// The skew between the tracks wants this many blocks both saw, and this
// share more of them agreeing on the polarities' relation than not.
constexpr int kSkewLeast = 3;
constexpr double kSkewAgree = 0.5;

}  // namespace

std::pair<double, double> LeaderRange(double rate) {
  return {NominalLeaderSeconds(4) * rate * (1 - kLeaderSpeedRange), NominalLeaderSeconds(1) * rate * (1 + kLeaderSpeedRange)};
}

std::vector<int> FindClocksInRuns(const std::vector<const std::vector<LeaderRun>*>& runs, double rate) {
  std::array<double, 3> count{};
  std::array<int, 3> longest{};
  for (const std::vector<LeaderRun>* rs : runs) {
    for (const LeaderRun& r : *rs) {
      if (r.count < kClockRunMin) continue;
      for (size_t k = 0; k < kClocks.size(); ++k) {
        const double nominal = NominalLeaderSeconds(kClocks[k]) * rate;
        if (std::fabs(r.half_wave / nominal - 1) >= kLeaderSpeedRange) continue;
        count[k] += r.count;
        longest[k] = std::max(longest[k], r.count);
      }
    }
  }
  // a clock is on the tape when one of its programs' first leaders is
  std::vector<int> out;
  for (size_t k = 0; k < kClocks.size(); ++k)
    if (count[k] >= kClockHalfWaves && longest[k] >= kClockLeaderRun) out.push_back(kClocks[k]);
  return out;
}

int FindClockInRuns(const std::vector<const std::vector<LeaderRun>*>& runs, double rate) {
  const std::vector<int> clocks = FindClocksInRuns(runs, rate);
  return clocks.empty() ? 0 : clocks.front();
}

int FindClock(const std::vector<const Crossings*>& channels, double rate) {
  const auto [lo, hi] = LeaderRange(rate);
  std::vector<std::vector<LeaderRun>> runs;
  for (const Crossings* c : channels) runs.push_back(FindRuns(*c, lo, hi));
  std::vector<const std::vector<LeaderRun>*> ptr;
  for (const auto& r : runs) ptr.push_back(&r);
  return FindClockInRuns(ptr, rate);
}

std::vector<BlockStart> FindBlockStarts(const Crossings& c, int clock, double rate) {
  const auto [lo, hi] = LeaderRange(rate);
  return FindBlockStartsInRuns(c, FindRuns(c, lo, hi), clock, rate);
}

std::vector<BlockStart> FindBlockStartsInRuns(const Crossings& c, const std::vector<LeaderRun>& all, int clock,
                                              double rate) {
  const double nominal = NominalLeaderSeconds(clock) * rate;
  std::vector<BlockStart> out;
  std::vector<LeaderRun> runs;
  for (const LeaderRun& r : all)
    if (std::fabs(r.half_wave / nominal - 1) < kLeaderSpeedRange) runs.push_back(r);
  double chain_start = -1;
  double chain_len = 0;
  const LeaderRun* prev = nullptr;
  for (const LeaderRun& r : runs) {
    // a leader broken by a dropout goes on after the break
    if (prev && r.start - prev->end < kLeaderBreak * r.half_wave && std::fabs(prev->half_wave / r.half_wave - 1) < kSameLeader) {
      chain_len += (r.start - prev->end) / r.half_wave + r.count;
    } else {
      chain_start = r.start;
      chain_len = r.count;
    }
    prev = &r;
    if (r.last + 2 >= c.size()) continue;
    const double d1 = c.time[r.last + 1] - c.time[r.last], d2 = c.time[r.last + 2] - c.time[r.last + 1];
    const auto sync = [&](double d) { return d > kSyncShortest * r.half_wave && d < kDataLongest * r.half_wave; };
    if (!sync(d1) || !sync(d2)) continue;
    BlockStart s;
    s.crossing = r.last;
    s.x = r.end;
    s.leader = r.half_wave;
    s.polarity = r.polarity;
    s.leader_count = chain_len;
    s.leader_start = chain_start;
    out.push_back(s);
  }
  return out;
}

CellGeometry MachineGeometry() { return {kMachineLongRatio, kMachineShortRatio}; }
CellGeometry EncoderGeometry() { return {kEncoderLongRatio, kEncoderShortRatio}; }

CellGeometry MeasureGeometry(const std::vector<const Crossings*>& channels,
                             const std::vector<const std::vector<BlockStart>*>& starts) {
  std::vector<double> shorts, longs;
  // a few hundred blocks tell the medians as well as thousands
  size_t total = 0;
  for (const auto* s : starts) total += s->size();
  const size_t step = std::max<size_t>(1, total / 256);
  for (size_t ch = 0; ch < channels.size(); ++ch) {
    const Crossings& c = *channels[ch];
    for (size_t k = 0; k < starts[ch]->size(); k += step) {
      const BlockStart& s = (*starts[ch])[k];
      // the sync and the data of the block: no leader half-waves among them
      const size_t end = std::min(c.size(), s.crossing + 2 + kBlockCrossings);
      for (size_t i = s.crossing + 2; i + 1 < end; ++i) {
        const double r = (c.time[i + 1] - c.time[i]) / s.leader;
        if (r < kDataShortest || r > kDataLongest) continue;
        (r < kShortOrLong ? shorts : longs).push_back(r);
      }
    }
  }
  CellGeometry g = MachineGeometry();  // unless the tape tells
  // each ratio on its own: a program of one byte is nearly all 0 bits, its
  // long half-waves few (the sync's and the header's), yet its short ones
  // tell their length well, and our encoder's differ from the machine's
  auto median = [](std::vector<double>& v) {
    std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
    return v[v.size() / 2];
  };
  if (shorts.size() >= kGeometrySamples) g.short_ratio = median(shorts);
  if (longs.size() >= kGeometrySamples) g.long_ratio = median(longs);
  return g;
}

std::vector<Event> PairStarts(const std::vector<std::vector<BlockStart>>& per_channel, double cell) {
  std::vector<Event> events;
  if (per_channel.empty()) return events;
  const std::vector<BlockStart>& a = per_channel[0];
  static const std::vector<BlockStart> kNone;
  const std::vector<BlockStart>& b = per_channel.size() > 1 ? per_channel[1] : kNone;
  std::vector<bool> used(b.size(), false);
  size_t j0 = 0;
  for (const BlockStart& s : a) {
    Event e;
    e.at[0] = s;
    while (j0 < b.size() && b[j0].x < s.x - 2 * cell) ++j0;
    size_t best = b.size();
    for (size_t j = j0; j < b.size() && b[j].x < s.x + 2 * cell; ++j)
      if (!used[j] && (best == b.size() || std::fabs(b[j].x - s.x) < std::fabs(b[best].x - s.x))) best = j;
    if (best < b.size()) {
      used[best] = true;
      e.at[1] = b[best];
    }
    events.push_back(e);
  }
  for (size_t j = 0; j < b.size(); ++j) {
    if (used[j]) continue;
    Event e;
    e.at[1] = b[j];
    events.push_back(e);
  }
  for (Event& e : events) {
    e.time = e.at[0] ? e.at[0]->x : e.at[1]->x;
    e.leader_count = std::max(e.at[0] ? e.at[0]->leader_count : 0.0, e.at[1] ? e.at[1]->leader_count : 0.0);
  }
  std::sort(events.begin(), events.end(), [](const Event& x, const Event& y) { return x.time < y.time; });
  return events;
}

TrackSkew MeasureSkew(const std::vector<Event>& events) {
  std::vector<double> offsets;
  int same = 0;
  for (const Event& e : events) {
    if (!e.at[0] || !e.at[1] || e.at[0]->from_band || e.at[1]->from_band) continue;
    offsets.push_back(e.at[1]->x - e.at[0]->x);
    same += e.at[0]->polarity == e.at[1]->polarity ? 1 : -1;
  }
  return SkewFrom(std::move(offsets), same, kSkewLeast, kSkewAgree);
}

TrackSkew SkewFrom(std::vector<double> offsets, int same, int least, double agree) {
  TrackSkew s;
  const auto n = static_cast<int>(offsets.size());
  if (n < least || std::abs(same) < agree * n) return s;
  std::nth_element(offsets.begin(), offsets.begin() + n / 2, offsets.end());
  s.offset = offsets[static_cast<size_t>(n / 2)];
  s.polarity = same > 0 ? 1 : -1;
  return s;
}

}  // namespace velmora::reader
