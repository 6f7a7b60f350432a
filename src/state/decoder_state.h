// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Tables and positions of the tape decoder.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "state/decode_values.h"
#include "state/z1013_state.h"

namespace velmora {

inline constexpr int32_t kHalfWaveMarkStep = 16;

struct DecoderState {
  // Half-wave lengths in samples, per channel (0 = A, 1 = B). Each column
  // holds exactly the entries of its latest scan and grows with the
  // recording; a position past the end reads as a count of 0.
  std::array<std::vector<int16_t>, 2> HalfWaves;
  // Index of the last entry of each channel's latest scan (-1: none). The
  // reader uses the one of the channel it reads, so a channel with more
  // lead-in noise than the other is not cut short.
  std::array<int32_t, 2> HalfWaveLast{-1, -1};
  // Sample index at which every kHalfWaveMarkStep-th half-wave begins, per
  // channel: the two tables count differently (noise, dropouts), so a
  // position is carried from one channel to the other through the samples.
  std::array<std::vector<int64_t>, 2> HalfWaveMarks;

  // the half-wave scan
  bool EndOfSamples = false;
  int16_t LevelMin = 0;
  int16_t LevelMax = 0;
  int16_t LevelMid = 0;

  // the block reader
  int32_t ReadPos = 0;
  int32_t Channel = 0;
  int32_t LeaderLimit = 0;
  int32_t SyncLimit = 0;
  int32_t BitLimit = 0;
  int32_t BlockRead = 0;
  int32_t BlockExpected = 0;
  std::array<int16_t, 2> Pair{};  // previous and current count of the pair walk
  int32_t PairSum = 0;
  bool ChecksumPending = false;
  // The last ReadBlock ended at the end of the table: it read no block,
  // although it returns -1 like a block with a right checksum.
  bool TableEnded = false;
  // Where the last ReadBlock saw the fourth half-wave of its leader.
  int32_t LeaderAt = 0;
  // Per channel, the index where the program being read ends: the leader of
  // the next program's header block. A block whose leader lies there or later
  // belongs to that program, so the reader treats it as the end of the table.
  std::array<int32_t, 2> ProgramEnd{INT32_MAX, INT32_MAX};

  // the recovery
  std::array<DataWord, 17> BackupBlock{};
  bool BackupSaved = false;
  // The last ReadSave found nothing of the tape after its start: no block with
  // a right checksum and none with the wanted number, up to the table's end.
  bool TapeEnded = false;
  // While the open pass reads "any block", a block passed over for its wrong
  // checksum is a block of the program lost; it goes to the unreadable list.
  bool ListPassedOverBlocks = false;

  // the settings of the evaluation or header search in progress
  DecodeSettings Decoding;

  // the report of an evaluation: the lists as the log shows them, and the
  // same entries as numbers
  std::string UnreadableList;
  std::string ChannelBList;
  std::string CorrectedList;
  std::string CopiedList;  // blocks filled in from a copy read with a wrong checksum
  std::vector<ListedBlock> UnreadableBlocks;
  std::vector<ListedBlock> ChannelBBlocks;
  std::vector<ListedBlock> CorrectedBlocks;
  std::vector<ListedBlock> CopiedBlocks;
  int32_t BlocksRead = 0;  // ReadNextBlock calls of the evaluation that read their block
  bool EvaluationIncomplete = false;  // header unreadable or the word buffer ran full
};

}  // namespace velmora
