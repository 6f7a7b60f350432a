// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The one WAV parser. It walks the chunks of a RIFF/WAVE (or RF64) file over
// a byte source, reading only chunk headers and the few small records it
// keeps and stepping over every other body by its size, and judges whether
// the samples can be read. Everything that reads a WAV file goes through it,
// so every command accepts and refuses the same files for the same reason.
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "recording/recording.h"

namespace velmora::recording {

// Reads `count` bytes at `offset` (from 0) into `out`; false when they are
// not all there.
using ByteSource = std::function<bool(int64_t offset, size_t count, uint8_t* out)>;

// What the walk met on its way, in order.
struct ChunkNote {
  enum class Kind : uint8_t { UnknownForm, ShortFmt, Skipped };
  Kind kind;
  std::string id;  // the form type or chunk id, as stored
};

// The chunk records as stored. Ids are matched without regard to case; the
// walk ends at the first data chunk.
struct WavChunks {
  bool complete = true;  // false: a record inside the file could not be read
  bool saw_riff = false, saw_fmt = false, saw_fact = false, saw_data = false;
  std::string riff_id, form_type;
  uint32_t riff_size = 0;
  std::string fmt_id;
  uint32_t fmt_size = 0;
  int64_t fmt_offset = -1;          // of the last fmt chunk header met, from 0
  std::array<uint8_t, 40> fmt{};    // the start of the usable fmt body
  std::string fact_id;
  int32_t fact_length = 0;
  std::string data_id;
  uint32_t data_size = 0;           // as stored (0xFFFFFFFF: see the ds64 chunk)
  int64_t data_offset = 0;          // where the walk stopped: the first sample byte
  int64_t data_length = 0;          // bytes of it present in the file
  std::vector<ChunkNote> notes;
};

// Why a file cannot be read, from the first check it fails. The header
// checks come first: a file that fails one has no usable format at all; the
// others have a format whose samples cannot be taken.
enum class Refusal : uint8_t {
  None,
  NoFormat,     // no fmt chunk before the data
  NoChannels,   // a channel count of 0 (or above 32767)
  NoWidth,      // the byte rate gives no sample width
  Rate,         // outside 8 to 192 kHz
  Unsupported,  // a coding, width or channel count that cannot be read
  NoSamples,    // not one whole frame of sample data
};

inline bool IsHeaderRefusal(Refusal r) {
  return r == Refusal::NoFormat || r == Refusal::NoChannels || r == Refusal::NoWidth || r == Refusal::Rate;
}

struct WavParse {
  WavChunks chunks;
  Refusal refusal = Refusal::None;
  Format format;                // filled as far as the header allows
  int16_t header_channels = 0;  // the count as the fmt chunk holds it, signed
  int64_t sample_count = 0;     // the data length in sample points, rounded
};

WavParse ParseWav(const ByteSource& read, int64_t file_length);

// The reason as the user reads it; `path` names the file in the reasons that do.
std::string RefusalText(const WavParse& parse, const std::string& path);
// The "B bits, C channel(s), format T" description of a format.
std::string FormatText(const WavParse& parse);

// Decodes `frames` interleaved frames of the parsed format, from `bytes`, into
// the wide channels (24 and 32 bits, float) from index `at` on.
void DecodeWide(const Format& format, const uint8_t* bytes, int64_t frames, std::vector<ChannelSamples>& out,
                int64_t at);

// The file adapter: parses the file by seeks and small reads.
struct WavFile {
  bool opened = false;   // the file exists and could be read at all
  WavParse parse;
};
WavFile ParseWavFile(const std::string& path);

// Parses the file and reads its samples into a Recording.
struct RecordingRead {
  bool ok = false;
  std::string error;  // why not, when !ok
  Recording recording;
};
RecordingRead ReadWavFile(const std::string& path);

}  // namespace velmora::recording
