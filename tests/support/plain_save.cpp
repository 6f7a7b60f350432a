/*
 * Turns raw bytes into a square-wave tape signal of 16-bit samples. Bytes pair up into
 * little-endian words, words are sent lowest bit first, and bits become half-waves appended to one
 * shared wave. The level flips after each half-wave, so the pieces have to be appended in tape
 * order.
 */
#include "support/plain_save.h"

#include <algorithm>

#include "encoder/generate.h"

namespace velmora::test {

namespace {

constexpr int kFirstLeader = 2000;
constexpr int kBlockLeader = 14;

struct SquareWave {
  std::vector<int16_t> samples;
  int16_t level;
  void Half(int length) {
    samples.insert(samples.end(), static_cast<size_t>(length), level);
    level = static_cast<int16_t>(-level);
  }
};

}  // namespace

std::vector<int16_t> PlainSaveSignal(const std::vector<uint8_t>& bytes, int mhz, int16_t level,
                                     std::vector<size_t>* block_starts) {
  const HalfWaveCounts c = CountsForClock(mhz);
  // the encoder writes each half-wave one sample longer than its count
  const int short_half = c.ShortHalf + 1, long_half = c.LongHalf + 1, leader_half = c.LeaderHalf + 1;
  SquareWave wave{{}, level};
  // A 1 is one long half-wave and flips the polarity of what follows; a 0 is two short ones and
  // leaves it as it was.
  auto word = [&](uint16_t v) {
    for (int bit = 0; bit < 16; ++bit) {
      if ((v >> bit) & 1) {
        wave.Half(long_half);
      } else {
        wave.Half(short_half);
        wave.Half(short_half);
      }
    }
  };
  // Rounds up: 33 bytes make 2 blocks. No bytes make none, which leaves just the closing leader
  // and the silence.
  const size_t blocks = (bytes.size() + 31) / 32;
  for (size_t b = 0; b < blocks; ++b) {
    for (int i = 0; i < (b == 0 ? kFirstLeader : kBlockLeader); ++i) wave.Half(leader_half);
    if (block_starts != nullptr) block_starts->push_back(wave.samples.size());
    wave.Half(long_half);
    wave.Half(long_half);
    word(0x0000);
    uint32_t sum = 0;
    for (size_t k = 0; k < 16; ++k) {
      const size_t at = 32 * b + 2 * k;
      const uint8_t lo = at < bytes.size() ? bytes[at] : 0;
      const uint8_t hi = at + 1 < bytes.size() ? bytes[at + 1] : 0;
      const auto v = static_cast<uint16_t>(lo | (hi << 8));
      sum += v;
      word(v);
    }
    // The block number is 0, so the 16 words alone make up the checksum, kept modulo 65536.
    word(static_cast<uint16_t>(sum));
  }
  for (int i = 0; i < kBlockLeader; ++i) wave.Half(leader_half);
  wave.samples.insert(wave.samples.end(), 2000, 0);
  return wave.samples;
}

}  // namespace velmora::test
