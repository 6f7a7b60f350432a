// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A recording as every part of the program sees it: where it came from (its
// format, one record whatever the container) and its channels at full
// precision. It knows nothing of the session, the window or the tape.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace velmora::recording {

// What a file holds and where its samples lie. A reader for another container
// fills the same record; the fields that have no meaning there stay 0.
struct Format {
  std::string container = "WAV";
  uint16_t format_tag = 0;    // as stored (0xFFFE: extensible)
  uint16_t sub_format = 0;    // the sample code: the tag, or the extensible's sub-format
  bool is_float = false;
  int channels = 0;           // in the file
  uint32_t sample_rate = 0;   // Hz
  int declared_bits = 0;      // bits per sample as the header says
  int bits = 0;               // the width the samples are read at (8, 16, 24, 32)
  uint32_t byte_rate = 0;
  uint16_t block_align = 0;
  int64_t data_offset = 0;    // of the first sample byte, from 0
  int64_t data_length = 0;    // bytes of sample data present in the file
  int64_t frames = 0;         // whole frames in those bytes

  int frame_bytes() const { return bits / 8 * channels; }
};

// One channel's samples at the recording's own rate. Files of up to 16 bits
// keep their stored integers (16-bit signed, or 8-bit unsigned 0..255 about a
// zero of 128), which hold them exactly at half the memory of floats, and
// which can be viewed where another part of the program holds them already;
// wider ones are floats in -1..1, which hold 24 bits exactly.
struct ChannelSamples {
  std::span<const int16_t> narrow;
  int16_t narrow_zero = 0;
  float narrow_scale = 1.0f / 32768.0f;
  std::vector<float> wide;  // finite, within +-1e4 (float files are held so)
  std::shared_ptr<std::vector<int16_t>> narrow_store;  // empty when `narrow` is a view

  ChannelSamples() = default;
  // 16-bit samples (value / 32768) or floats, into the channel's own keeping
  // (a channel made of values never looks at what it was made from)
  ChannelSamples(std::vector<int16_t> values, std::vector<float> floats) : wide(std::move(floats)) {
    if (!values.empty()) SetNarrow(std::move(values));
  }

  // takes 16-bit samples (value / 32768) into the channel's own keeping
  void SetNarrow(std::vector<int16_t> values, int16_t zero = 0, float scale = 1.0f / 32768.0f) {
    auto store = std::make_shared<std::vector<int16_t>>(std::move(values));
    narrow = *store;
    narrow_store = std::move(store);
    narrow_zero = zero;
    narrow_scale = scale;
  }
  // looks at samples held elsewhere; they must outlive every use of the channel
  void ViewNarrow(std::span<const int16_t> values, int16_t zero, float scale) {
    narrow_store.reset();
    narrow = values;
    narrow_zero = zero;
    narrow_scale = scale;
  }

  size_t size() const { return narrow.empty() ? wide.size() : narrow.size(); }
  float at(size_t i) const { return narrow.empty() ? wide[i] : Narrow(narrow[i]); }
  float Narrow(int16_t v) const { return static_cast<float>(v - narrow_zero) * narrow_scale; }
};

struct Recording {
  Format format;
  double sample_rate = 44100.0;
  std::vector<ChannelSamples> channels;  // 1 (mono) or 2 (A, B)

  size_t frames() const { return channels.empty() ? 0 : channels.front().size(); }
};

}  // namespace velmora::recording
