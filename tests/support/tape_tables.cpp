// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/tape_tables.h"

#include "session/session.h"

namespace velmora::test {

HalfWaveTape& HalfWaveTape::Leader(int n) {
  counts.insert(counts.end(), static_cast<size_t>(n), leader_count);
  return *this;
}

// Returns the tape itself, like the other builders, so calls chain in tape order.
HalfWaveTape& HalfWaveTape::Bit(bool one) {
  if (one) {
    counts.push_back(long_count);
  } else {
    counts.push_back(short_count);
    counts.push_back(short_count);
  }
  return *this;
}

HalfWaveTape& HalfWaveTape::Word(uint16_t value) {
  for (int bit = 0; bit < 16; ++bit) Bit((value >> bit) & 1);
  return *this;
}

HalfWaveTape& HalfWaveTape::Counts(std::initializer_list<int16_t> values) {
  counts.insert(counts.end(), values);
  return *this;
}

// Adds the leader, then 2 sync bits and 18 words, so the block's first sync entry sits `leader`
// entries after the old end of counts.
HalfWaveTape& HalfWaveTape::Block(uint16_t number, const std::array<uint16_t, 16>& data,
                                  std::optional<uint16_t> checksum, int leader) {
  Leader(leader);
  Bit(true).Bit(true);
  Word(number);
  for (uint16_t v : data) Word(v);
  Word(checksum.value_or(Checksum(number, data)));
  return *this;
}

std::array<uint16_t, 16> BlockData(uint16_t seed) {
  std::array<uint16_t, 16> data{};
  // The xorshift steps below would stay at 0 forever from a 0 start; seed + 1 times an odd
  // constant is never 0 in 32 bits for a 16-bit seed. The same seed gives the same words.
  uint32_t x = 0x9E3779B9u * (seed + 1u);
  for (uint16_t& v : data) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    v = static_cast<uint16_t>(x);
  }
  return data;
}

uint16_t Checksum(uint16_t number, const std::array<uint16_t, 16>& data) {
  uint32_t sum = number;
  for (uint16_t v : data) sum += v;
  return static_cast<uint16_t>(sum);
}

void InstallTable(Session& s, int channel, const std::vector<int16_t>& counts) {
  s.state.HalfWaves[channel] = counts;
  // This is the index of the last entry, not the count: 100 entries give 99, an empty table -1.
  s.state.HalfWaveLast[channel] = static_cast<int32_t>(counts.size()) - 1;
}

}  // namespace velmora::test
