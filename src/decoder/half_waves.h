// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// First stage of the decoder: each channel buffer becomes a table of
// half-wave lengths, counted in samples. Everything after works on the table.
#include <cstdint>
#include <vector>

namespace velmora {
struct Session;

// Turns both channels into tables of half-wave lengths (channel A, then B).
void BuildHalfWaveTables(Session& s);

// What a scan of samples [cursor, limit) leaves: the table, the sample of
// every kHalfWaveMarkStep-th half-wave, and where and with which levels the
// scan stopped.
struct HalfWaveScan {
  std::vector<int16_t> table;
  std::vector<int64_t> marks;
  int64_t cursor = 0;
  int16_t level_min = 0;
  int16_t level_max = 0;
  int16_t level_mid = 0;
  bool end_of_samples = false;
  // the samples ran out inside a half-wave (the ending a whole recording has)
  bool ended_in_half_wave = false;
  // ... and that half-wave lay below the middle level
  bool ended_low = false;
};

// The scan of ReadSwingFileKumm_One over samples[0, limit), without the
// session. The range is cut into `pieces` scanned side by side, each from a
// guessed start; where the scan of the piece before reaches a half-wave that a
// later piece began at the same sample with the same levels, the rest of that
// piece is taken as it stands, so the result is the one scan in one piece
// would give, for every `pieces`. 0 chooses by the length.
HalfWaveScan ScanHalfWaves(const int16_t* samples, int64_t cursor, int64_t limit, int32_t centre, int pieces = 0);

// Scans `buffer` from SampleCursor to SampleLimit - 1 into column Channel of
// HalfWaves. `centre` is subtracted from every sample before it is compared
// (128 for unsigned 8-bit samples, else 0). Always true.
bool ReadSwingFileKumm_One(Session& s, const std::vector<int16_t>& buffer, int32_t centre = 0);

// The next sample of the scan, or 0 with EndOfSamples set when the scan has
// reached SampleLimit (or the end of the buffer).
int16_t NextSample(Session& s, const std::vector<int16_t>& buffer, int32_t centre = 0);

// The index in channel `to`'s table of the half-wave at or just before the
// sample where half-wave `index` of channel `from` begins (never later).
// Unchanged when either table has no marks.
int32_t MapHalfWaveIndex(const Session& s, int32_t index, int from, int to);

// The sample index at which half-wave `index` of `channel`'s table begins,
// for the range boxes: exact at every kHalfWaveMarkStep-th half-wave, shared
// out by the counts in between. 0 when the channel has no table.
int64_t HalfWaveSample(const Session& s, int32_t index, int channel);

// The level the scan must subtract from a loaded channel: 128 while it holds
// unsigned 8-bit samples as loaded, 0 otherwise.
int32_t ScanCentre(Session& s, const std::vector<int16_t>& buffer);

}  // namespace velmora
