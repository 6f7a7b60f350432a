// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Reading the RIFF/WAVE header into WaveInfo. The parser works on bytes in
// memory; ReadWaveHeader is the thin file adapter on top.
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "recording/wav.h"
#include "state/wave_state.h"

namespace velmora {

struct Session;

struct WaveHeaderScan {
  enum class Result { Ok, Unusable, NeedMore };
  Result result = Result::Ok;
  WaveInfoRecord WaveInfo;
  bool SawRiff = false, SawFmt = false, SawFact = false, SawData = false;
  RiffHeader Riff;
  FmtChunk Fmt;
  FactChunk Fact;
  ChunkHeader DataChunk;
  std::vector<std::string> Messages;     // message boxes, in order
  std::vector<std::string> StatusLines;  // log entries, in order
  recording::WavParse Parse;             // the parse these records were made from
};

// The records, status lines and message boxes of one parse.
WaveHeaderScan HeaderScanOf(const recording::WavParse& parse);

using WaveByteSource = recording::ByteSource;

// Scans the header chunks of a file of `file_length` bytes. Only the chunk
// headers and the few records of interest are read; a chunk is stepped over
// by its size, never read. NeedMore: a record inside the file could not be
// read.
WaveHeaderScan ParseWaveHeader(const WaveByteSource& read, int64_t file_length);
// The same over bytes in memory: the start of the file (or all of it).
WaveHeaderScan ParseWaveHeader(std::span<const uint8_t> bytes, int64_t file_length);

// Fills WaveInfo and the chunk records from the file. False when the file
// does not exist or holds no usable format (after a message).
bool ReadWaveHeader(Session& s, const std::string& path);

// Reads a whole file into memory; false when it cannot be read.
bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& out);
// Reads at most `max_bytes` from the start of a file; false when it cannot be read.
bool ReadFileStart(const std::string& path, size_t max_bytes, std::vector<uint8_t>& out,
                   int64_t& file_length);
// A normal file of that name exists (folders and devices do not count).
bool NormalFileExists(const std::string& path);

}  // namespace velmora
