// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Last stage of the decoder: the whole recording into the word buffer, block
// by block, with the report that ends in the verdict.
#include <cstdint>

#include "state/decode_values.h"

namespace velmora {
struct Session;

// Reads the header block (224) from the start of the recording and shows
// the header: 0 header read, label right; -2 label wrong; -1 no header
// block read.
int16_t ReadHeaderBlock(Session& s, const DecodeSettings& settings);

// Wave->Z1013 of the classic chain: decodes the whole recording into the
// word buffer and ends the log with the report lists and the verdict, which
// the result holds as well.
DecodeResult EvaluateWave(Session& s, const DecodeSettings& settings);

// Reads block e (0: any) into the next 16-word slot, on channel A and then on
// channel B, falling back to a copy read with a wrong checksum. -1 read on A
// or B; 0 not read (slot used, listed); 1 only with `stop_at_tape_end`: the
// tape held nothing more, no slot used and nothing listed.
int16_t ReadNextBlock(Session& s, int32_t e, bool stop_at_tape_end = false);

// Texts of the report lists as an evaluation starts them.
inline constexpr const char* kUnreadableListStart = "Not readable blocks: ";
inline constexpr const char* kChannelBListStart = "Blocks from channel B: ";
inline constexpr const char* kCorrectedListStart = "Readed blocks after modification:";
inline constexpr const char* kCopiedListStart = "Blocks from a copy with checksum error: ";

}  // namespace velmora
