#pragma once
// First stage of the decoder: each channel buffer becomes a table of
// half-wave lengths, counted in samples. Everything after works on the table.
#include <cstdint>
#include <vector>

namespace velmora {
struct Session;

// Turns both channels into tables of half-wave lengths (channel A, then B).
void BuildHalfWaveTables(Session& s);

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
