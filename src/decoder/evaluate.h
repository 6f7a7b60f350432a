#pragma once
// Last stage of the decoder: the whole recording into the word buffer, block
// by block, with the report that ends in the verdict.
#include <cstdint>

namespace velmora {
struct Session;

// Reads the header block (224) and shows the header; true when a header
// block was read (its label right or not).
bool ReadHeaderBlock(Session& s);
// The same with the full result: 0 header read, label right; -2 label
// wrong; -1 no header block read.
int16_t ReadHeaderBlock_Code(Session& s);

// Wave->Z1013: decodes the whole recording into the word buffer.
void EvaluateWave(Session& s);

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
