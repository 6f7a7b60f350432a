// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Third stage of the decoder: reads one wanted block and, when the plain read
// fails, tries to get it back with shifted thresholds.
#include <cstdint>

namespace velmora {
struct Session;

// Reads block e (0: any block) into Words(w) to Words(w + 15) from ReadPos on,
// on the current channel. -1 read, 0 not read (TapeEnded tells whether the
// tape simply held nothing more).
int16_t ReadSave(Session& s, int32_t w, int32_t e);

// Reads block after block with the base thresholds. 0 found; 1 the wanted
// number with a wrong checksum (copy saved); 2 end of the table; 4 a later
// block of the program (e + 32 to e + 192) instead.
int16_t SeekBlock(Session& s, int32_t w, int32_t e);

// Re-reads from ReadPos with the bit threshold shifted by -2 to +2.
int16_t RetryBitLimit(Session& s, int32_t w);

// Grid search over leader and bit offsets from 500 half-waves before ReadPos.
// i + 1 when try (i, j) read BlockExpected; 100 a later block; 0 none.
int16_t SearchBlock(Session& s, int32_t n, int32_t m);

// SearchBlock(4, 4), then five re-reads with the thresholds it found.
// 0 read back; 1 not identified; 3 a lower block; 4 a higher block.
int16_t CorrectBlock(Session& s, int32_t w);

// Keeps Words(w) to Words(w + 15) in BackupBlock as the copy of this block.
void SaveBackupBlock(Session& s, int32_t w);

}  // namespace velmora
