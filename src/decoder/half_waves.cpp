#include "decoder/half_waves.h"

#include <algorithm>
#include <string>

#include "session/session.h"
#include "session/status_log.h"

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

bool ReadSwingFileKumm_One(Session& s, const std::vector<int16_t>& buffer, int32_t centre) {
  WorkingState& w = s.state;
  const int c = w.Channel == 1 ? 1 : 0;
  std::vector<int16_t>& table = w.HalfWaves[c];
  w.HalfWaveLast[c] = -1;
  w.ReadPos = -1;
  w.EndOfSamples = false;
  s.form.Bis.Text = std::to_string(w.SampleLimit);
  ShowStatus(s, "Buffer " + std::to_string(c) + " is filling with timecodes.");
  s.DoEvents();

  // The pass runs on locals; the state gets them back at the end.
  const int64_t limit = ScanLimit(w, buffer);
  const int16_t* samples = buffer.data();
  int64_t cursor = std::max<int64_t>(w.SampleCursor, 0);
  bool end_of_samples = false;
  auto next = [&]() -> int32_t {
    if (cursor >= limit) {
      end_of_samples = true;
      return 0;
    }
    return samples[cursor++] - centre;
  };

  // Every half-wave takes at least six cells (one looked at, five skipped),
  // so this bounds the table; it starts smaller and grows geometrically.
  // Entries are appended, never zero-filled ahead: memory the table has not
  // reached yet costs nothing, so a long recording's peak is the table itself
  // rather than one and a half of it.
  const size_t most = static_cast<size_t>(std::max<int64_t>(limit - cursor, 0) / 6 + 2);
  table.clear();
  table.shrink_to_fit();
  table.reserve(std::min<size_t>(most, 1u << 16));
  std::vector<int64_t>& marks = w.HalfWaveMarks[c];
  marks.clear();
  marks.reserve(std::min<size_t>(most / kHalfWaveMarkStep + 1, 1u << 16));

  int32_t last = -1;
  int16_t level_min = 0;
  int16_t level_max = 0;
  int16_t level_mid = 0;
  bool ended_in_half_wave = false;
  while (!end_of_samples) {
    ++last;
    if (table.size() == table.capacity()) table.reserve(std::max(table.size() + 1, std::min(most, table.size() * 2)));
    if (last % kHalfWaveMarkStep == 0) marks.push_back(cursor);
    level_mid = MidLevel(level_max, level_min);
    // The first sample of a half-wave is looked at twice: once to choose the
    // side and once as the first pass of the loop, so a steady run of R
    // samples counts R - 1 (R for the very first one).
    int32_t b = next();
    int32_t count = kSkippedSamples;
    if (b < level_mid) {
      level_min = static_cast<int16_t>(b);
      cursor += kSkippedSamples;
      while (b < level_mid) {
        if (b < level_min) level_min = static_cast<int16_t>(b);
        if (count < kMaxCount) ++count;
        if (cursor >= limit) {
          table.push_back(static_cast<int16_t>(count));
          s.form.Bis.Text = std::to_string(last);
          ended_in_half_wave = true;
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
          table.push_back(static_cast<int16_t>(count));
          ended_in_half_wave = true;
          break;
        }
        b = next();
      }
    }
    if (ended_in_half_wave) break;
    table.push_back(static_cast<int16_t>(count));
  }

  table.resize(static_cast<size_t>(last + 1));
  w.HalfWaveLast[c] = last;
  w.SampleCursor = cursor;
  w.EndOfSamples = end_of_samples;
  w.LevelMin = level_min;
  w.LevelMax = level_max;
  w.LevelMid = level_mid;
  if (ended_in_half_wave) {
    ShowStatus(s, " OK.");
  } else {
    ShowStatus(s, "ReadSwingFileKumm_One: Not valid Z1013-Wave-File! Must be recorded with 44 kHz.");
  }
  return true;
}

void BuildHalfWaveTables(Session& s) {
  WorkingState& w = s.state;
  for (int c = 0; c < 2; ++c) {
    std::vector<int16_t>& buffer = c == 0 ? w.ChannelA : w.ChannelB;
    w.Channel = c;
    if (c == 1 && w.WaveInfo.Channels == 1) {
      // A mono file leaves channel B all zero; scanning it would only tell the
      // user that a good recording is not one.
      w.HalfWaves[1].clear();
      w.HalfWaveMarks[1].clear();
      w.HalfWaveLast[1] = -1;
      ShowStatus(s, "Buffer 1 is empty (mono recording).");
      continue;
    }
    w.SampleCursor = 0;
    ReadSwingFileKumm_One(s, buffer, ScanCentre(s, buffer));
  }
  w.Channel = 0;
}

}  // namespace velmora
