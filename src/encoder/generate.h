// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The tape signal of the Z1013 cassette interface: a square wave whose
// half-wave lengths carry everything. Leader half-waves announce a block,
// two 1 bits sync it, then come the block number, 16 data words and the
// checksum, each word least significant bit first. A 1 bit is one long
// half-wave, a 0 bit two short ones.
#include <cstdint>

#include "state/settings.h"
#include "state/z1013_state.h"

namespace velmora {
struct Session;

// Sample counts of the three half-wave kinds for the clock of the target machine.
struct HalfWaveCounts {
  int16_t ShortHalf = 0;
  int16_t LongHalf = 0;
  int16_t LeaderHalf = 0;
};
// For 1, 2 or 4 (MHz); any other value gives all zero.
HalfWaveCounts CountsForClock(int mhz);

inline constexpr int32_t kHeaderBlockNumber = 224;  // 0x00E0
inline constexpr int32_t kLeadInHalfWaves = 52;
inline constexpr int32_t kBlockLeaderHalfWaves = 21;
inline constexpr int32_t kChannelGrowth = 50000;
inline constexpr int32_t kMaxAmplitude = 32767;

// The Z1013's own save routine spends the same number of clock cycles
// (T-states) per half-wave at every clock, so its half-waves last
// T / clock seconds: at 44100 Hz a long one is 33.5 samples at 1 MHz and
// 8.37 at 4 MHz. Figures taken from the edges the genuine monitor writes.
struct MachineHalfWaves {
  int32_t SyncFirst = 788;
  int32_t SyncSecond = 776;
  int32_t Long = 759;
  int32_t ShortFirst = 380;   // a 0 bit: this one, then
  int32_t ShortSecond = 383;  // this one
  // the routine's work between two words lengthens the first half-wave of
  // a word by this much: block number, first data word, the other data
  // words, checksum
  int32_t WordStart[4] = {0, -1, 12, 4};
};
inline constexpr MachineHalfWaves kMachineHalfWaves{};
inline constexpr int64_t kSignalRate = 44100;

// Words a generation sends beyond the data, as zeros, so that a machine
// that loads up to the header's end address gets every block it waits for.
// Only a header with its marker counts; zero when the data reach the end.
int32_t PaddingBytes(const Z1013State& z);

// Z1013->Wave: generates the tape signal of the word buffer into both
// channels (from index 0) and describes it in WaveInfo, with the timing of
// the session's settings.
void GenerateWave(Session& s);
void GenerateWave(Session& s, TapeTiming timing);

}  // namespace velmora
