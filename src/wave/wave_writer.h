// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Writing the channel buffers as a 16-bit PCM WAV file: a RIFF header, a fmt
// chunk of body length 18 and the data chunk, 46 header bytes in all.
#include <cstdint>
#include <string>

#include "state/wave_state.h"
#include "wave/output_file.h"

namespace velmora {

struct Session;

inline constexpr int32_t kWaveHeaderBytes = 46;
inline constexpr int32_t kWrittenFmtLength = 18;

// The format the file is written in. The samples are always written as the
// 16-bit values of the buffers, so a recording loaded from 8, 24 or 32 bits
// is declared as 16 bits; one channel gives a mono file, any other count the
// two channels A and B.
struct WrittenFormat {
  int16_t Channels = 2;
  int32_t SamplesPerSec = 0;
  int32_t AvgBytesPerSec = 0;
  int16_t BlockAlign = 4;
  int16_t BitsPerSample = 16;
  int64_t DataBytes = 0;  // D
};
WrittenFormat WrittenFormatOf(const WaveInfoRecord& info);
// The most sample bytes a WAV file's 32-bit sizes can describe, and what the
// writer says of more.
inline constexpr int64_t kLargestWaveData = 0xFFFFFFFFLL - (kWaveHeaderBytes - 8);
std::string WaveTooLongMessage(int64_t data_bytes);

void MakeRiffHeader(RiffHeader& record, uint32_t size);
void MakeFmtChunk(FmtChunk& record, const WaveInfoRecord& info);
void MakeDataHeader(ChunkHeader& record, uint32_t size);

// Writes the 46 header bytes from position 1; returns the position after
// them (47), or 0 after "Invalid file handle!" or when the data would not fit
// into a wave file.
int64_t WriteWaveHeader(Session& s, OutputFile& f, const WaveInfoRecord& info);
// Writes frames 1 to SampleCount of ChannelA (and ChannelB) from `position`;
// returns the position after them, or 0 when nothing could be written.
int64_t WriteWaveData(Session& s, OutputFile& f, int64_t position, const WaveInfoRecord& info);

// Save File for a wave: writes both channels as described by WaveInfo.
// Nothing is shown on success; false (after a message) when the file was not
// written.
bool SaveWave(Session& s, const std::string& path);

}  // namespace velmora
