#include "reader/tape_reader.h"

#include <algorithm>
#include <cmath>

#include "reader/event_read.h"
#include "reader/leaders.h"
#include "reader/parallel.h"
#include "reader/programs.h"
#include "reader/scan.h"

namespace velmora::reader {

namespace {

std::vector<Crossings> ScanAll(const Recording& rec, int threads) {
  const size_t nch = std::min<size_t>(rec.channels.size(), 2);
  const auto frames = static_cast<int64_t>(rec.frames());
  const auto chunk = std::max<int64_t>(static_cast<int64_t>(4.0 * rec.sample_rate), 1);
  const size_t per_channel = static_cast<size_t>((frames + chunk - 1) / chunk);
  std::vector<Crossings> parts(nch * per_channel);
  ParallelFor(parts.size(), threads, [&](size_t i) {
    const size_t c = i / per_channel, k = i % per_channel;
    const int64_t from = static_cast<int64_t>(k) * chunk;
    parts[i] = ScanChunk(rec.channels[c], rec.sample_rate, from, std::min(frames, from + chunk));
  });
  std::vector<Crossings> out(nch);
  for (size_t c = 0; c < nch; ++c) {
    size_t total = 0;
    for (size_t k = 0; k < per_channel; ++k) total += parts[c * per_channel + k].size();
    out[c].time.reserve(total);
    out[c].sign.reserve(total);
    for (size_t k = 0; k < per_channel; ++k) {
      Crossings& p = parts[c * per_channel + k];
      Append(out[c], p);
      p = Crossings{};
    }
  }
  return out;
}

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
  return v[v.size() / 2];
}

}  // namespace

TapeReport ReadTape(const Recording& rec, const ReaderOptions& options) {
  TapeReport report;
  report.sample_rate = rec.sample_rate;
  report.sample_count = static_cast<int64_t>(rec.frames());
  const size_t nch = std::min<size_t>(rec.channels.size(), 2);
  if (nch == 0 || rec.frames() == 0) return report;

  const std::vector<Crossings> crossings = ScanAll(rec, options.threads);
  std::vector<const Crossings*> cptr;
  for (const Crossings& c : crossings) cptr.push_back(&c);
  int clock = FindClock(cptr, rec.sample_rate);
  if (clock == 0) clock = options.clock_hint_mhz;
  if (clock == 0) return report;

  std::vector<std::vector<BlockStart>> starts(nch);
  for (size_t c = 0; c < nch; ++c) starts[c] = FindBlockStarts(crossings[c], clock, rec.sample_rate);
  std::vector<const std::vector<BlockStart>*> sptr;
  for (const auto& s : starts) sptr.push_back(&s);
  ReadContext ctx;
  ctx.recording = &rec;
  ctx.clock = clock;
  ctx.geometry = MeasureGeometry(cptr, sptr);

  std::vector<double> leaders;
  for (const auto& s : starts)
    for (const BlockStart& b : s) leaders.push_back(b.leader);
  const double leader = Median(leaders);
  const double cell = (ctx.geometry.long_ratio + 2 * ctx.geometry.short_ratio) / 2 * leader;
  const std::vector<Event> events = PairStarts(starts, 2 * ctx.geometry.long_ratio * leader);

  // first every event on each track alone, which also tells each track's noise
  std::vector<EventResult> results(events.size());
  ReadContext single = ctx;
  ParallelFor(events.size(), options.threads, [&](size_t i) {
    results[i] = ReadEvent(single, events[i], i + 1 < events.size() ? &events[i + 1] : nullptr);
  });
  (void)cell;

  std::vector<ReadBlock> blocks;
  for (size_t i = 0; i < events.size(); ++i) blocks.push_back({&events[i], &results[i]});
  const double speed = NominalLeaderSeconds(clock) * rec.sample_rate / std::max(leader, 1e-9);
  // one block after the other: leader, sync and cells
  const double period = 21 * leader + 2 * ctx.geometry.long_ratio * leader + kBlockBits * cell;
  report.programs = GroupPrograms(blocks, rec.sample_rate, clock, speed, period);
  return report;
}

}  // namespace velmora::reader
