// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Format records and sample buffers of the current wave.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "recording/recording.h"
#include "recording/wav.h"

namespace velmora {

// Chunk sizes are unsigned in the file: a recording of 2 to 4 GiB declares
// sizes above the signed 32-bit range.
struct ChunkHeader {
  std::string Id = std::string(4, '\0');
  uint32_t Size = 0;
};

struct RiffHeader {
  std::string Id = std::string(4, '\0');
  uint32_t Size = 0;
  std::string FormType = std::string(4, '\0');
};

struct FmtChunk {
  std::string Id = std::string(4, '\0');
  int32_t Size = 0;
  int16_t FormatTag = 0;
  int16_t Channels = 0;
  int32_t SamplesPerSec = 0;
  int32_t AvgBytesPerSec = 0;
  int16_t BlockAlign = 0;
  int16_t BitsPerSample = 0;
};

struct FactChunk {
  std::string Id = std::string(4, '\0');
  int32_t Size = 0;
  int32_t SampleLength = 0;
};

struct WaveInfoRecord {
  std::string ChunkId = std::string(4, '\0');
  int32_t FmtLength = 0;
  int16_t FormatTag = 0;
  int16_t Channels = 0;
  int32_t SamplesPerSec = 0;
  int32_t AvgBytesPerSec = 0;
  int32_t BlockAlign = 0;
  int32_t BitsPerSample = 0;
  // positions and sizes reach past 4 GiB in an RF64 file, and an 8-bit mono
  // recording of more than 2 GiB has more than 2^31 sample points
  int64_t FmtPosition = 0;   // counted from 1
  int64_t DataPosition = 0;  // counted from 1
  int64_t DataLength = 0;
  int64_t SampleCount = 0;
};

struct WaveState {
  WaveInfoRecord WaveInfo;
  // records of the header scan; they keep an earlier file's values until read again
  ChunkHeader DataChunk;
  RiffHeader Riff;
  FmtChunk Fmt;
  FactChunk Fact;
  // width of the samples in the file before loading converted them to 16 bits
  int32_t SourceBitsPerSample = 0;

  // the last file's parse, and its samples at full precision once loaded:
  // 8- and 16-bit channels are views of ChannelA and ChannelB, so whatever
  // rewrites those buffers empties Loaded
  recording::WavParse Parsed;
  recording::Recording Loaded;

  std::vector<int16_t> ChannelA;
  std::vector<int16_t> ChannelB;
  int32_t PeakMax = 0;
  int32_t PeakMin = 0;
  int64_t SampleCursor = 0;
  int64_t SampleLimit = 0;
};

}  // namespace velmora
