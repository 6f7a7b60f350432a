// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Second stage of the decoder: finds the next block in the half-wave table
// (leader, sync) and reads its number, 16 data words and checksum.
#include <cstdint>

#include "state/z1013_state.h"

namespace velmora {
struct Session;

// Base thresholds per clock option, before the offsets.
struct ClockLimits {
  int32_t Bit;
  int32_t Leader;
  int32_t Sync;
};
inline constexpr ClockLimits kLimits1MHz{34, 56, 100};
inline constexpr ClockLimits kLimits2MHz{19, 29, 56};
inline constexpr ClockLimits kLimits4MHz{7, 14, 29};

// Set BitLimit, or LeaderLimit and SyncLimit, from the selected clock option
// plus the offsets; with no option selected they keep their values.
void SetBitLimit(Session& s, int32_t offset);
void SetSyncLimits(Session& s, int32_t leader_offset, int32_t sync_offset);

// The entry of the table of the channel being read; 0 outside the table.
int16_t HalfWaveAt(const Session& s, int64_t index);

// Steps ReadPos on by one and returns the count there plus the one before.
int32_t NextPairSum(Session& s);
DataWord ReadWord(Session& s);

// Looks for the next leader and its sync from ReadPos on; true with ReadPos
// on the first half-wave of the block number, false (TableEnded set) at the
// end of the table or of the program.
bool FindBlockStart(Session& s);

// Reads the next block into Words(p) to Words(p + 15). -1: checksum right,
// or the end of the table (or of the program, ProgramEnd) was reached
// (TableEnded tells which); 0: wrong.
int16_t ReadBlock(Session& s, int32_t p);
// ReadBlock with the base thresholds; -1 for any non-zero result, else 0.
int16_t TryReadBlock(Session& s, int32_t p);

}  // namespace velmora
