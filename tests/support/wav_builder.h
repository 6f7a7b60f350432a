// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Builds the bytes of a WAV file for tests: any sample width (8, 16, 24, 32
// bit integer or 32-bit float), any channel count, fmt bodies of 16, 18 or 40
// bytes (extensible), extra chunks before or after the data, and sizes that
// disagree with the contents.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velmora::test {

struct WavChunk {
  std::string id;  // 4 characters
  std::vector<uint8_t> body;
};

struct WavLayout {
  int channels = 2;
  int bits = 16;
  bool is_float = false;
  int rate = 44100;
  int fmt_size = 16;        // 16, 18, 40 or more; 40 and more write an extensible fmt chunk
  bool extensible = false;  // format code 0xFFFE with the real code in the sub-format
  std::optional<int16_t> format_tag;  // replaces the format code written
  std::optional<int16_t> declared_bits;  // replaces BitsPerSample in the fmt chunk
  std::vector<WavChunk> before_data;     // e.g. a fact or LIST chunk
  std::vector<WavChunk> after_data;
  std::optional<uint32_t> data_size;  // replaces the data chunk's size
  std::optional<uint32_t> riff_size;  // replaces the RIFF size
  int trailing_bytes = 0;             // bytes of 0x5A appended to the data (a cut frame)
};

// `samples` are interleaved frames in the file's own range: 8 bit 0..255,
// 16/24/32 bit the signed integers. Float files take `float_samples`.
std::vector<uint8_t> BuildWav(const WavLayout& layout, const std::vector<int64_t>& samples);
std::vector<uint8_t> BuildFloatWav(const WavLayout& layout, const std::vector<float>& samples);

// Byte offset (from 0) of the first sample in a file made by BuildWav.
size_t WavDataOffset(const WavLayout& layout);

// The start of a WAV file as the encoder writes it (a 46-byte header), its
// data cut to `data_bytes` and its sizes set to match: a tape that ends early.
std::vector<uint8_t> CutEncodedWav(std::vector<uint8_t> wav, size_t data_bytes);

// Reads the little-endian numbers back out of bytes.
uint16_t GetU16(const std::vector<uint8_t>& bytes, size_t offset);
uint32_t GetU32(const std::vector<uint8_t>& bytes, size_t offset);
int16_t GetI16(const std::vector<uint8_t>& bytes, size_t offset);
std::string GetId(const std::vector<uint8_t>& bytes, size_t offset);

}  // namespace velmora::test
