// SPDX-License-Identifier: GPL-3.0-or-later
#include "decoder/half_waves.h"

#include <algorithm>
#include <string>
#include <utility>

#include "session/session.h"
#include "session/status_log.h"
#include "wave/parallel_for.h"

namespace velmora {

namespace {

constexpr int32_t kMaxCount = 32000;
constexpr int32_t kSkippedSamples = 5;

// (a + b) / 2 rounded to the nearest integer, halves to the even neighbour.
int16_t MidLevel(int16_t high, int16_t low) {
  const int32_t sum = int32_t{high} + low;
  const int32_t floor_half = sum >= 0 ? sum / 2 : -((1 - sum) / 2);
  if (sum % 2 == 0) return static_cast<int16_t>(floor_half);
  return static_cast<int16_t>(floor_half % 2 == 0 ? floor_half : floor_half + 1);
}

// Cells of `buffer` the scan may read: SampleLimit, but never past the buffer.
int64_t ScanLimit(const WaveState& w, const std::vector<int16_t>& buffer) {
  return std::clamp<int64_t>(w.SampleLimit, 0, static_cast<int64_t>(buffer.size()));
}

}  // namespace

int16_t NextSample(Session& s, const std::vector<int16_t>& buffer, int32_t centre) {
  WorkingState& w = s.state;
  if (w.SampleCursor < 0 || w.SampleCursor >= ScanLimit(w, buffer)) {
    w.EndOfSamples = true;
    return 0;
  }
  return static_cast<int16_t>(buffer[static_cast<size_t>(w.SampleCursor++)] - centre);
}

int32_t ScanCentre(Session& s, const std::vector<int16_t>& buffer) {
  if (s.state.WaveInfo.BitsPerSample != 8) return 0;
  // Loading keeps 8-bit samples as their unsigned byte values, so silence
  // stands at 128; once normalised they are centred on 0 like 16-bit ones.
  const bool unsigned_bytes =
      std::all_of(buffer.begin(), buffer.end(), [](int16_t v) { return v >= 0 && v <= 255; });
  return unsigned_bytes ? 128 : 0;
}

int32_t MapHalfWaveIndex(const Session& s, int32_t index, int from, int to) {
  const std::vector<int64_t>& src = s.state.HalfWaveMarks[from];
  const std::vector<int64_t>& dst = s.state.HalfWaveMarks[to];
  if (src.empty() || dst.empty() || index < 0) return index;
  const size_t k = std::min<size_t>(static_cast<size_t>(index / kHalfWaveMarkStep), src.size() - 1);
  const int64_t sample = src[k];
  // the last mark of `to` at or before that sample
  auto after = std::upper_bound(dst.begin(), dst.end(), sample);
  const size_t j = after == dst.begin() ? 0 : static_cast<size_t>(after - dst.begin()) - 1;
  return static_cast<int32_t>(j) * kHalfWaveMarkStep;
}

int64_t HalfWaveSample(const Session& s, int32_t index, int channel) {
  const int c = channel == 1 ? 1 : 0;
  const std::vector<int64_t>& marks = s.state.HalfWaveMarks[c];
  const std::vector<int16_t>& table = s.state.HalfWaves[c];
  if (marks.empty()) return 0;
  const size_t i = std::min<size_t>(static_cast<size_t>(std::max(index, 0)), table.size());
  const size_t k = std::min<size_t>(i / kHalfWaveMarkStep, marks.size() - 1);
  const size_t group = k * kHalfWaveMarkStep;
  auto counts = [&](size_t from, size_t to) {
    int64_t sum = 0;
    for (size_t j = from; j < std::min(to, table.size()); ++j) sum += table[j];
    return sum;
  };
  const int64_t before = counts(group, i);
  if (k + 1 < marks.size()) {
    const int64_t all = counts(group, group + kHalfWaveMarkStep);
    const int64_t span = marks[k + 1] - marks[k];
    return all > 0 ? marks[k] + (span * before + all / 2) / all : marks[k];
  }
  // past the last mark a half-wave of count n took n + 1 samples
  return marks[k] + before + static_cast<int64_t>(i - group);
}

namespace {

// Where a half-wave begins, with the levels the scan brings to it: from here
// on the scan depends on nothing else.
struct ScanTop {
  int64_t cursor = 0;
  int16_t level_min = 0;
  int16_t level_max = 0;
  bool operator==(const ScanTop&) const = default;
};

// The half-waves of one stretch of the scan.
struct ScanSpan {
  std::vector<int16_t> counts;
  // (index in counts, samples taken) of each half-wave whose count stopped at
  // kMaxCount: the only ones that take other than count + 1 samples
  std::vector<std::pair<int64_t, int64_t>> long_ones;
  // the first half-waves' beginnings, where the scan before may join this one
  std::vector<ScanTop> tops;
  ScanTop end;  // the next half-wave's beginning when not finished
  int16_t level_mid = 0;
  bool finished = false;  // the samples ran out
  bool end_of_samples = false;
  bool ended_in_half_wave = false;
  bool ended_low = false;
};

// Half-waves from `at` on while they begin before `stop`, appended to `out`;
// the first `keep_tops` beginnings are noted.
void ScanOn(const int16_t* samples, int64_t limit, int32_t centre, ScanTop at, int64_t stop, size_t keep_tops,
            ScanSpan& out) {
  int64_t cursor = at.cursor;
  int16_t level_min = at.level_min;
  int16_t level_max = at.level_max;
  int16_t level_mid = out.level_mid;
  bool end_of_samples = false;
  auto next = [&]() -> int32_t {
    if (cursor >= limit) {
      end_of_samples = true;
      return 0;
    }
    return samples[cursor++] - centre;
  };
  std::vector<int16_t>& counts = out.counts;
  while (!end_of_samples) {
    if (cursor >= stop) {
      out.end = {cursor, level_min, level_max};
      out.level_mid = level_mid;
      return;
    }
    if (out.tops.size() < keep_tops) out.tops.push_back({cursor, level_min, level_max});
    const int64_t top = cursor;
    level_mid = MidLevel(level_max, level_min);
    // The first sample of a half-wave is looked at twice: once to choose the
    // side and once as the first pass of the loop, so a steady run of R
    // samples counts R - 1 (R for the very first one).
    int32_t b = next();
    int32_t count = kSkippedSamples;
    bool ended = false;
    if (b < level_mid) {
      level_min = static_cast<int16_t>(b);
      cursor += kSkippedSamples;
      while (b < level_mid) {
        if (b < level_min) level_min = static_cast<int16_t>(b);
        if (count < kMaxCount) ++count;
        if (cursor >= limit) {
          ended = true;
          out.ended_low = true;
          break;
        }
        b = next();
      }
    } else {
      level_max = static_cast<int16_t>(b);
      cursor += kSkippedSamples;
      while (b > level_mid) {
        if (b > level_max) level_max = static_cast<int16_t>(b);
        if (count < kMaxCount) ++count;
        if (cursor >= limit) {
          ended = true;
          break;
        }
        b = next();
      }
    }
    if (count == kMaxCount) out.long_ones.emplace_back(static_cast<int64_t>(counts.size()), cursor - top);
    counts.push_back(static_cast<int16_t>(count));
    if (ended) {
      out.ended_in_half_wave = true;
      break;
    }
  }
  out.finished = true;
  out.end_of_samples = end_of_samples;
  out.end = {cursor, level_min, level_max};
  out.level_mid = level_mid;
}

// Beginnings noted per piece: a scan started in the middle of a half-wave
// falls into step with the true one within a few half-waves.
constexpr size_t kJoinTops = 512;
// Pieces are not cut smaller than this many samples.
constexpr int64_t kLeastPiece = int64_t{1} << 20;

struct ScanJob {
  const int16_t* samples;
  int64_t cursor;
  int64_t limit;
  int32_t centre;
  int pieces;
};

// Every kHalfWaveMarkStep-th beginning, counted on from the first.
std::vector<int64_t> MarksOf(const std::vector<int16_t>& table, const std::vector<std::pair<int64_t, int64_t>>& long_ones,
                             int64_t first) {
  std::vector<int64_t> marks;
  marks.reserve(table.size() / kHalfWaveMarkStep + 1);
  int64_t at = first;
  size_t l = 0;
  for (size_t i = 0; i < table.size(); ++i) {
    if (i % kHalfWaveMarkStep == 0) marks.push_back(at);
    if (l < long_ones.size() && long_ones[l].first == static_cast<int64_t>(i)) {
      at += long_ones[l++].second;
    } else {
      at += table[i] + 1;
    }
  }
  return marks;
}

// Joins the pieces of one job, scanning on from the end of each piece until
// the next one falls into step (or through the next one when it never does).
HalfWaveScan Join(const ScanJob& job, std::vector<int64_t> bounds, std::vector<ScanSpan>& spans) {
  ScanSpan whole = std::move(spans[0]);
  // the pieces are copied behind the first one, into memory reserved but not
  // yet touched
  size_t rest = 0;
  for (size_t k = 1; k < spans.size(); ++k) rest += spans[k].counts.size();
  rest = std::min(rest, whole.counts.capacity() - whole.counts.size());
  PrefaultInParallel(whole.counts.data() + whole.counts.size(), rest * sizeof(int16_t));
  for (size_t k = 1; k < spans.size() && !whole.finished; ++k) {
    ScanSpan& piece = spans[k];
    const int64_t stop = bounds[k + 1];
    bool joined = false;
    size_t e = 0;
    for (;;) {
      while (e < piece.tops.size() && piece.tops[e].cursor < whole.end.cursor) ++e;
      if (e == piece.tops.size()) {
        ScanOn(job.samples, job.limit, job.centre, whole.end, stop, 0, whole);
        break;
      }
      if (piece.tops[e] == whole.end) {
        joined = true;
        break;
      }
      // the same sample with other levels: a half-wave further on
      const int64_t target = piece.tops[e].cursor == whole.end.cursor ? whole.end.cursor + 1 : piece.tops[e].cursor;
      ScanOn(job.samples, job.limit, job.centre, whole.end, target, 0, whole);
      if (whole.finished) break;
    }
    if (joined) {
      const int64_t shift = static_cast<int64_t>(whole.counts.size()) - static_cast<int64_t>(e);
      whole.counts.insert(whole.counts.end(), piece.counts.begin() + static_cast<std::ptrdiff_t>(e), piece.counts.end());
      for (const auto& [index, taken] : piece.long_ones)
        if (index >= static_cast<int64_t>(e)) whole.long_ones.emplace_back(index + shift, taken);
      whole.end = piece.end;
      whole.level_mid = piece.level_mid;
      whole.finished = piece.finished;
      whole.end_of_samples = piece.end_of_samples;
      whole.ended_in_half_wave = piece.ended_in_half_wave;
      whole.ended_low = piece.ended_low;
    }
    ScanSpan().counts.swap(piece.counts);
  }
  HalfWaveScan out;
  out.marks = MarksOf(whole.counts, whole.long_ones, job.cursor);
  out.table = std::move(whole.counts);
  out.cursor = whole.end.cursor;
  out.level_min = whole.end.level_min;
  out.level_max = whole.end.level_max;
  out.level_mid = whole.level_mid;
  out.end_of_samples = whole.end_of_samples;
  out.ended_in_half_wave = whole.ended_in_half_wave;
  out.ended_low = whole.ended_low;
  return out;
}

// The scans of several channels, their pieces all side by side.
std::vector<HalfWaveScan> ScanChannels(const std::vector<ScanJob>& jobs) {
  struct Task {
    size_t job;
    size_t piece;
  };
  std::vector<std::vector<int64_t>> bounds(jobs.size());
  std::vector<std::vector<ScanSpan>> spans(jobs.size());
  std::vector<Task> tasks;
  for (size_t j = 0; j < jobs.size(); ++j) {
    const ScanJob& job = jobs[j];
    const int64_t from = std::clamp<int64_t>(job.cursor, 0, job.limit);
    const int64_t length = job.limit - from;
    int64_t pieces = job.pieces > 0 ? job.pieces : std::clamp<int64_t>(length / kLeastPiece, 1, StageThreads() * 2);
    pieces = std::clamp<int64_t>(pieces, 1, std::max<int64_t>(length, 1));
    bounds[j].push_back(job.cursor);
    for (int64_t k = 1; k < pieces; ++k) bounds[j].push_back(from + length * k / pieces);
    bounds[j].push_back(INT64_MAX);
    spans[j].resize(static_cast<size_t>(pieces));
    for (size_t k = 0; k < static_cast<size_t>(pieces); ++k) tasks.push_back({j, k});
  }
  ParallelFor(tasks.size(), [&](size_t t) {
    const ScanJob& job = jobs[tasks[t].job];
    const size_t k = tasks[t].piece;
    const std::vector<int64_t>& b = bounds[tasks[t].job];
    ScanSpan& span = spans[tasks[t].job][k];
    // Every half-wave takes at least six cells (one looked at, five skipped),
    // which bounds each piece's table; the reservation costs no memory until
    // it is written, and the first piece's becomes the whole table's.
    const int64_t reach = (k == 0 ? job.limit : std::min(b[k + 1], job.limit)) - std::max<int64_t>(b[k], 0);
    span.counts.reserve(static_cast<size_t>(std::max<int64_t>(reach, 0) / 6 + 2));
    ScanOn(job.samples, job.limit, job.centre, ScanTop{b[k], 0, 0}, b[k + 1], k == 0 ? 0 : kJoinTops, span);
  });
  std::vector<HalfWaveScan> out(jobs.size());
  ParallelFor(jobs.size(), [&](size_t j) { out[j] = Join(jobs[j], bounds[j], spans[j]); });
  return out;
}

ScanJob JobFor(const WorkingState& w, const std::vector<int16_t>& buffer, int32_t centre) {
  return {buffer.data(), std::max<int64_t>(w.SampleCursor, 0), ScanLimit(w, buffer), centre, 0};
}

// What the window shows before a channel's scan.
void AnnounceScan(Session& s, int c) {
  WorkingState& w = s.state;
  w.HalfWaveLast[c] = -1;
  w.ReadPos = -1;
  w.EndOfSamples = false;
  s.form.Bis.Text = std::to_string(w.SampleLimit);
  ShowStatus(s, "Buffer " + std::to_string(c) + " is filling with timecodes.");
  s.DoEvents();
}

void TakeScan(Session& s, int c, HalfWaveScan&& scan) {
  WorkingState& w = s.state;
  const int32_t last = static_cast<int32_t>(scan.table.size()) - 1;
  w.HalfWaves[c] = std::move(scan.table);
  w.HalfWaveMarks[c] = std::move(scan.marks);
  w.HalfWaveLast[c] = last;
  w.SampleCursor = scan.cursor;
  w.EndOfSamples = scan.end_of_samples;
  w.LevelMin = scan.level_min;
  w.LevelMax = scan.level_max;
  w.LevelMid = scan.level_mid;
  if (scan.ended_low) s.form.Bis.Text = std::to_string(last);
  if (scan.ended_in_half_wave) {
    ShowStatus(s, " OK.");
  } else {
    ShowStatus(s, "ReadSwingFileKumm_One: Not valid Z1013-Wave-File! Must be recorded with 44 kHz.");
  }
}

}  // namespace

HalfWaveScan ScanHalfWaves(const int16_t* samples, int64_t cursor, int64_t limit, int32_t centre, int pieces) {
  return std::move(ScanChannels({ScanJob{samples, cursor, limit, centre, pieces}})[0]);
}

bool ReadSwingFileKumm_One(Session& s, const std::vector<int16_t>& buffer, int32_t centre) {
  const int c = s.state.Channel == 1 ? 1 : 0;
  AnnounceScan(s, c);
  TakeScan(s, c, std::move(ScanChannels({JobFor(s.state, buffer, centre)})[0]));
  return true;
}

void BuildHalfWaveTables(Session& s) {
  WorkingState& w = s.state;
  // Both channels are scanned at once; what the window is told, and when,
  // stays as for one channel after the other.
  const bool mono = w.WaveInfo.Channels == 1;
  w.SampleCursor = 0;
  std::vector<ScanJob> jobs{JobFor(w, w.ChannelA, ScanCentre(s, w.ChannelA))};
  if (!mono) jobs.push_back(JobFor(w, w.ChannelB, ScanCentre(s, w.ChannelB)));
  std::vector<HalfWaveScan> scans = ScanChannels(jobs);
  for (int c = 0; c < 2; ++c) {
    w.Channel = c;
    if (c == 1 && mono) {
      // A mono file leaves channel B all zero; scanning it would only tell the
      // user that a good recording is not one.
      w.HalfWaves[1].clear();
      w.HalfWaveMarks[1].clear();
      w.HalfWaveLast[1] = -1;
      ShowStatus(s, "Buffer 1 is empty (mono recording).");
      continue;
    }
    w.SampleCursor = 0;
    AnnounceScan(s, c);
    TakeScan(s, c, std::move(scans[static_cast<size_t>(c)]));
  }
  w.Channel = 0;
}

}  // namespace velmora
