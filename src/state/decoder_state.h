#pragma once
// Tables and positions of the tape decoder.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "state/z1013_state.h"

namespace velmora {

struct DecoderState {
  // half-wave lengths per channel (0 = A, 1 = B); each grows with the recording
  std::array<std::vector<int16_t>, 2> HalfWaves;
  // index of the last entry of each channel's latest scan
  std::array<int32_t, 2> HalfWaveLast{0, 0};
  int32_t ReadPos = 0;
  int32_t Channel = 0;
  int32_t LeaderLimit = 0;
  int32_t SyncLimit = 0;
  int32_t BitLimit = 0;
  int32_t BlockRead = 0;
  int32_t BlockExpected = 0;
  std::array<DataWord, 18> BackupBlock{};
  bool BackupSaved = false;
  std::string UnreadableList;
  std::string ChannelBList;
  std::string CorrectedList;
};

}  // namespace velmora
