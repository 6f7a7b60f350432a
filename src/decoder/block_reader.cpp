// SPDX-License-Identifier: GPL-3.0-or-later
#include "decoder/block_reader.h"

#include <array>
#include <cmath>
#include <string>

#include "decoder/half_waves.h"
#include "session/session.h"
#include "session/status_log.h"
#include "state/numbers.h"

namespace velmora {

namespace {

constexpr int32_t kCountRestartLeader = 4;
constexpr int32_t kCountRestartSync = 3;
// A look-ahead pair of two short half-waves after the last checksum bit means
// the leader of a next block does not follow yet: the bit is taken as 0 more
// readily by lowering its pair sum by this much, for every clock.
constexpr int32_t kLastBitShift = 8;

const ClockLimits* SelectedLimits(const Session& s) {
  switch (s.state.Decoding.ClockMHz) {
    case 1: return &kLimits1MHz;
    case 2: return &kLimits2MHz;
    case 4: return &kLimits4MHz;
    default: return nullptr;
  }
}

int32_t LastIndex(const Session& s) { return s.state.HalfWaveLast[s.state.Channel == 1 ? 1 : 0]; }

int32_t WordValue(DataWord w) { return w.Lo + 256 * w.Hi; }

}  // namespace

void SetBitLimit(Session& s, int32_t offset) {
  if (const ClockLimits* l = SelectedLimits(s)) s.state.BitLimit = offset + l->Bit;
}

void SetSyncLimits(Session& s, int32_t leader_offset, int32_t sync_offset) {
  if (const ClockLimits* l = SelectedLimits(s)) {
    s.state.LeaderLimit = leader_offset + l->Leader;
    s.state.SyncLimit = sync_offset + l->Sync;
  }
}

int16_t HalfWaveAt(const Session& s, int64_t index) {
  const std::vector<int16_t>& table = s.state.HalfWaves[s.state.Channel == 1 ? 1 : 0];
  if (index < 0 || index >= static_cast<int64_t>(table.size())) return 0;
  return table[static_cast<size_t>(index)];
}

int32_t NextPairSum(Session& s) {
  DecoderState& d = s.state;
  d.Pair[0] = d.Pair[1];
  if (d.ReadPos < INT32_MAX) ++d.ReadPos;
  d.Pair[1] = HalfWaveAt(s, d.ReadPos);
  return int32_t{d.Pair[0]} + d.Pair[1];
}

DataWord ReadWord(Session& s) {
  DecoderState& d = s.state;
  uint32_t value = 0;
  // A 1 is one long half-wave, a 0 two short ones; the pair of a bit's first
  // half-wave and the next one tells them apart.
  for (int bit = 0; bit < 15; ++bit) {
    d.PairSum = NextPairSum(s);
    if (d.PairSum > d.BitLimit) {
      value |= 1u << bit;
    } else {
      d.PairSum = NextPairSum(s);
    }
  }
  d.PairSum = NextPairSum(s);
  if (d.ChecksumPending) {
    if (d.ReadPos > LastIndex(s)) {
      // Nothing follows the last bit of the recording: its pair is one
      // half-wave only, so half a threshold stands in for the missing one.
      d.PairSum = static_cast<int32_t>(RoundHalfEven(d.PairSum + d.BitLimit / 2.0));
    } else {
      const int32_t ahead = NextPairSum(s);
      --d.ReadPos;  // Pair keeps the look-ahead's values
      if (ahead < d.SyncLimit) d.PairSum -= kLastBitShift;
      d.ChecksumPending = false;
    }
  }
  if (d.PairSum > d.BitLimit) {
    value |= 1u << 15;
  } else {
    d.PairSum = NextPairSum(s);
  }
  return DataWord{static_cast<uint8_t>(value & 0xFF), static_cast<uint8_t>(value >> 8)};
}

bool FindBlockStart(Session& s) {
  DecoderState& d = s.state;
  const int32_t last = LastIndex(s);
  const int32_t program_end = d.ProgramEnd[s.state.Channel == 1 ? 1 : 0];
  int32_t counter = kCountRestartLeader;
  while (counter > 0) {
    if (d.ReadPos < INT32_MAX) ++d.ReadPos;
    d.PairSum = HalfWaveAt(s, d.ReadPos);
    if (d.ReadPos >= last || d.ReadPos >= program_end) {
      d.TableEnded = true;
      return false;
    }
    counter = d.PairSum > d.LeaderLimit ? counter - 1 : kCountRestartLeader;
  }
  d.LeaderAt = d.ReadPos;
  // The first pair pairs the count the previous call left in Pair(1) with the
  // half-wave after the leader; the leader's next half-waves reset it anyway.
  counter = kCountRestartSync;
  while (counter > 0) {
    d.PairSum = NextPairSum(s);
    counter = d.PairSum < d.SyncLimit ? counter - 1 : kCountRestartSync;
    if (counter > 0 && d.ReadPos > last) {
      d.TableEnded = true;  // a sync past the recording would start a block of nothing
      return false;
    }
  }
  return true;
}

int16_t ReadBlock(Session& s, int32_t p) {
  DecoderState& d = s.state;
  d.ChecksumPending = false;
  d.TableEnded = false;
  const int32_t last = LastIndex(s);
  if (p < 0 || p > kWordCells - 16 || static_cast<size_t>(p) + 16 > s.state.Words.size()) {
    d.TableEnded = true;  // no room for the block: read nothing, as at the end of the table
    return -1;
  }

  if (!FindBlockStart(s)) return -1;

  int16_t result = 0;
  // the range boxes are what Plot shows, so they hold samples: the block
  // from its number's first half-wave to its checksum's last sample
  s.form.Von.Text = std::to_string(HalfWaveSample(s, d.ReadPos + 1, d.Channel));
  s.DoEvents();
  const int32_t block_before = d.BlockRead;
  d.BlockRead = WordValue(ReadWord(s));
  s.form.Block[0].Text = Hex4(s, d.BlockExpected);

  std::array<DataWord, 16> data{};
  uint32_t sum = static_cast<uint32_t>(d.BlockRead);
  for (DataWord& word : data) {
    word = ReadWord(s);
    sum = (sum + static_cast<uint32_t>(WordValue(word))) % 65536u;
  }
  if (d.ReadPos > last) {
    // The data words ran past the recording's end: what was read is mostly
    // the zeros behind the table, not a block.
    d.BlockRead = block_before;
    d.TableEnded = true;
    return -1;
  }
  for (int i = 0; i < 16; ++i) s.state.Words[static_cast<size_t>(p + i)] = data[i];

  d.ChecksumPending = true;
  const uint32_t checksum = static_cast<uint32_t>(WordValue(ReadWord(s)));
  s.form.Bis.Text = std::to_string(HalfWaveSample(s, d.ReadPos + 1, d.Channel) - 1);
  if (sum == checksum) result = -1;
  return result;
}

int16_t TryReadBlock(Session& s, int32_t p) {
  SetSyncLimits(s, 0, 0);
  SetBitLimit(s, 0);
  return ReadBlock(s, p) != 0 ? -1 : 0;
}

}  // namespace velmora
