// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Half-wave tables written directly, as the scan would give them for a clean
// tape signal, for tests of the block reader, the recovery and the
// evaluation. Counts per clock: short, long and leader half-wave.
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace velmora {
struct Session;
}

namespace velmora::test {

struct HalfWaveTape {
  int16_t short_count = 8;
  int16_t long_count = 16;
  int16_t leader_count = 32;
  std::vector<int16_t> counts{0};  // entry 0 is never read by the block reader

  static HalfWaveTape At1MHz() { return HalfWaveTape{16, 32, 64, {0}}; }

  HalfWaveTape& Leader(int n);
  HalfWaveTape& Bit(bool one);
  HalfWaveTape& Word(uint16_t value);
  HalfWaveTape& Counts(std::initializer_list<int16_t> values);
  // Leader (21 half-waves unless told), sync, number, 16 words and the checksum
  // (the right one unless given).
  HalfWaveTape& Block(uint16_t number, const std::array<uint16_t, 16>& data,
                      std::optional<uint16_t> checksum = std::nullopt, int leader = 21);
  int32_t size() const { return static_cast<int32_t>(counts.size()); }
};

// 16 data words that differ from block to block.
std::array<uint16_t, 16> BlockData(uint16_t seed);
uint16_t Checksum(uint16_t number, const std::array<uint16_t, 16>& data);

// Puts a table into the session as channel `channel`'s latest scan.
void InstallTable(Session& s, int channel, const std::vector<int16_t>& counts);

}  // namespace velmora::test
