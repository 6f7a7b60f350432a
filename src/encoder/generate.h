#pragma once
// The tape signal of the Z1013 cassette interface: a square wave whose
// half-wave lengths carry everything. Leader half-waves announce a block,
// two 1 bits sync it, then come the block number, 16 data words and the
// checksum, each word least significant bit first. A 1 bit is one long
// half-wave, a 0 bit two short ones.
#include <cstdint>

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

// Z1013->Wave: generates the tape signal of the word buffer into both
// channels (from index 0) and describes it in WaveInfo.
void GenerateWave(Session& s);

}  // namespace velmora
