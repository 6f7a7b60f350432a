// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Recordings in the containers libsndfile reads: FLAC, Ogg Vorbis, Opus,
// MP3, AIFF, W64 and the rest. Their samples are handed on as the data chunk
// of a WAV file of the same samples would hold them, so every reader of WAV
// sample bytes reads them unchanged, and a FLAC file gives exactly what the
// WAV it was made from gives.
#include <cstdint>
#include <memory>
#include <string>

#include "recording/recording.h"

namespace velmora::recording {

class SoundFile {
 public:
  // Opens the file; null, with the reason in `error`, when libsndfile cannot
  // read it or the recording has no samples this program can take.
  static std::unique_ptr<SoundFile> Open(const std::string& path, std::string& error);
  ~SoundFile();
  SoundFile(const SoundFile&) = delete;
  SoundFile& operator=(const SoundFile&) = delete;

  // The recording as a WAV file of the same samples would describe it:
  // 16-bit integers for codings of up to 16 bits, 24 or 32 for wider
  // integers, 32-bit floats for floats and lossy codings. `frames` is what
  // the file's header claims; data_offset is 0.
  const Format& format() const { return format_; }

  // Reads up to `frames` frames, interleaved, into `out` (frames *
  // format().frame_bytes() bytes). Returns the frames read: fewer at the
  // end of the stream, also where a damaged or cut file ends early.
  int64_t Read(uint8_t* out, int64_t frames);

 private:
  struct Handle;
  explicit SoundFile(std::unique_ptr<Handle> handle, Format format);
  std::unique_ptr<Handle> handle_;
  Format format_;
};

// The description of a libsndfile format, for the log: "FLAC, 44100 Hz, 2
// channels, 16 bits".
std::string SoundFormatText(const Format& format);

}  // namespace velmora::recording
