#pragma once
// The tape signal of the monitor's plain save ("S load end"): every block is
// numbered 0000 and no header block comes first; a long leader stands before
// the first block, a short one before each of the others. Half-wave lengths
// as our encoder writes them at that clock.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace velmora::test {

// `bytes` is cut into blocks of 32 (a short last one padded with zeros).
// `block_starts`, when given, receives the sample where each block's sync
// begins.
std::vector<int16_t> PlainSaveSignal(const std::vector<uint8_t>& bytes, int mhz, int16_t level = 12000,
                                     std::vector<size_t>* block_starts = nullptr);

}  // namespace velmora::test
