// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A WAV file read front to back without seeking, as a pipe delivers it: the
// header up to the samples, then the samples in chunks. Writers on a pipe
// cannot know the length when they begin, so a data size of 0 or 0xFFFFFFFF
// (sox, arecord) means "until the end of the input"; any other size is kept.
#include <cstdint>
#include <string>
#include <vector>

#include "reader/tape_reader.h"

namespace velmora::reader {

struct WavStreamFormat {
  double sample_rate = 0;
  int channels = 0;       // in the stream (only the first two are kept)
  int bits = 0;           // as the header says
  int width = 0;          // bytes per sample as stored
  bool is_float = false;
  int tag = 1;            // 1 PCM, 3 float (WAVE_FORMAT_EXTENSIBLE resolved)
};

class WavStream {
 public:
  explicit WavStream(int fd) : fd_(fd) {}

  // Reads the header up to the first sample; false with the reason in
  // error() for what is not a WAV stream this program reads.
  bool Open();
  const std::string& error() const { return error_; }
  const WavStreamFormat& format() const { return format_; }

  // The next samples, up to `frames` frames, as the channels of `chunk`
  // (replaced); 0 at the end of the input or of the data chunk.
  size_t Read(Recording& chunk, size_t frames);
  // The bytes of the samples the last Read gave, as they came.
  const std::vector<uint8_t>& raw() const { return raw_; }
  int64_t frames_read() const { return frames_read_; }

 private:
  bool ReadExact(uint8_t* p, size_t n) { return ReadUpTo(p, n) == n; }
  // as many as come before the end of the input
  size_t ReadUpTo(uint8_t* p, size_t n);

  int fd_;
  std::string error_;
  WavStreamFormat format_;
  uint64_t data_left_ = 0;  // UINT64_MAX: until the end of the input
  std::vector<uint8_t> raw_;
  int64_t frames_read_ = 0;
};

}  // namespace velmora::reader
