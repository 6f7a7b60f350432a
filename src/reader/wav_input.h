#pragma once
// Reads a WAV file into a Recording at full precision, on its own: no
// session, no squeezing to 16 bits. It walks the chunks by their sizes and
// seeks over the ones it does not need (LIST, fact, cue, ...), so a file of
// any length costs only its samples.
#include <string>

#include "reader/tape_reader.h"

namespace velmora::reader {

struct WavReadResult {
  bool ok = false;
  std::string error;  // why not, when !ok
  Recording recording;
  int bits = 0;           // bits per sample as stored
  bool is_float = false;
  int file_channels = 0;  // channels in the file (only the first two are kept)
};

// PCM 8 (unsigned), 16, 24 and 32 bit and float 32/64, WAVE_FORMAT_EXTENSIBLE,
// mono or stereo (of more channels the first two), 8 to 192 kHz; RF64 and
// 0xFFFFFFFF data sizes for files beyond 4 GB. A data chunk that runs past
// the end of the file gives the whole frames there are.
WavReadResult ReadWavFile(const std::string& path);

}  // namespace velmora::reader
