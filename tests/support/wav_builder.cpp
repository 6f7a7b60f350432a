// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/wav_builder.h"

#include <bit>
#include <cstring>

#include "support/test_support.h"

namespace velmora::test {

namespace {

// Turns a layout and samples into the bytes of a RIFF file, and reads numbers and ids back out of
// such bytes. BuildWav and BuildFloatWav only encode the samples; Assemble then writes the fmt
// chunk, the extra chunks and the data around them. The overrides in the layout change single
// header fields and never the bytes that follow, which is how a file comes to contradict itself.
// WavDataOffset repeats Assemble's arithmetic, so the two must change together.
void PutChunk(std::vector<uint8_t>& out, const WavChunk& chunk) {
  PutId(out, chunk.id.c_str());
  PutU32(out, static_cast<uint32_t>(chunk.body.size()));
  out.insert(out.end(), chunk.body.begin(), chunk.body.end());
  if (chunk.body.size() % 2) out.push_back(0);
}

std::vector<uint8_t> Assemble(const WavLayout& layout, const std::vector<uint8_t>& data) {
  const int bytes = layout.bits / 8;
  const bool extensible = layout.extensible || layout.fmt_size >= 40;
  int16_t code = layout.is_float ? 3 : 1;
  std::vector<uint8_t> fmt;
  // format_tag replaces only this outer code; the sub-format below still carries the real one. -2
  // is 0xFFFE as 16 bits.
  PutU16(fmt, static_cast<uint16_t>(layout.format_tag.value_or(extensible ? int16_t(-2) : code)));
  PutU16(fmt, static_cast<uint16_t>(layout.channels));
  PutU32(fmt, static_cast<uint32_t>(layout.rate));
  PutU32(fmt, static_cast<uint32_t>(layout.rate * bytes * layout.channels));
  PutU16(fmt, static_cast<uint16_t>(bytes * layout.channels));
  PutU16(fmt, static_cast<uint16_t>(layout.declared_bits.value_or(static_cast<int16_t>(layout.bits))));
  // Size of the extension after these 18 bytes: 0 for an fmt_size of 18, 22 for 40 (2 valid bits,
  // 4 mask, 16 GUID).
  if (layout.fmt_size >= 18) PutU16(fmt, static_cast<uint16_t>(layout.fmt_size - 18));
  if (extensible) {
    PutU16(fmt, static_cast<uint16_t>(layout.bits));  // valid bits
    PutU32(fmt, layout.channels == 1 ? 0x4 : 0x3);    // channel mask
    // sub-format GUID: the format code, then the fixed tail of KSDATAFORMAT_SUBTYPE_*
    static constexpr uint8_t kTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                          0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    PutU16(fmt, static_cast<uint16_t>(code));
    fmt.insert(fmt.end(), kTail, kTail + 14);
  }
  // Pads or cuts to the size asked for: extensible with an fmt_size of 16 keeps the 0xFFFE code
  // but loses the whole extension.
  fmt.resize(static_cast<size_t>(layout.fmt_size), 0);

  std::vector<uint8_t> body;
  PutId(body, "WAVE");
  PutChunk(body, {"fmt ", fmt});
  for (const auto& c : layout.before_data) PutChunk(body, c);
  PutId(body, "data");
  PutU32(body, layout.data_size.value_or(static_cast<uint32_t>(data.size() + layout.trailing_bytes)));
  body.insert(body.end(), data.begin(), data.end());
  body.insert(body.end(), static_cast<size_t>(layout.trailing_bytes), 0x5A);
  // The pad byte keeps the next chunk on an even offset and is not counted in the data size,
  // though the RIFF size includes it.
  if ((data.size() + layout.trailing_bytes) % 2) body.push_back(0);
  for (const auto& c : layout.after_data) PutChunk(body, c);

  std::vector<uint8_t> out;
  PutId(out, "RIFF");
  // Everything after these first 8 bytes: 16 data bytes in the default layout give 4 + 24 + 8 + 16
  // = 52, in a file of 60.
  PutU32(out, layout.riff_size.value_or(static_cast<uint32_t>(body.size())));
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

}  // namespace

std::vector<uint8_t> BuildWav(const WavLayout& layout, const std::vector<int64_t>& samples) {
  const int bytes = layout.bits / 8;
  std::vector<uint8_t> data;
  data.reserve(samples.size() * static_cast<size_t>(bytes));
  for (int64_t v : samples) {
    auto u = static_cast<uint64_t>(v);
    // Low byte first, in two's complement: -2 in 24 bits becomes FE FF FF. Bits above the sample
    // width are dropped.
    for (int i = 0; i < bytes; ++i) data.push_back(static_cast<uint8_t>(u >> (8 * i)));
  }
  return Assemble(layout, data);
}

std::vector<uint8_t> BuildFloatWav(const WavLayout& layout, const std::vector<float>& samples) {
  WavLayout s = layout;
  s.bits = 32;
  s.is_float = true;
  std::vector<uint8_t> data;
  // Stores the float's bit pattern; converting the value instead would turn 0.5 into 0.
  for (float f : samples) PutU32(data, std::bit_cast<uint32_t>(f));
  return Assemble(s, data);
}

size_t WavDataOffset(const WavLayout& layout) {
  // RIFF head, fmt head and fmt body; with the data head added below, the default layout gives 12
  // + 8 + 16 + 8 = 44.
  size_t offset = 12 + 8 + static_cast<size_t>(layout.fmt_size);
  for (const auto& c : layout.before_data) offset += 8 + c.body.size() + c.body.size() % 2;
  return offset + 8;
}

std::vector<uint8_t> CutEncodedWav(std::vector<uint8_t> wav, size_t data_bytes) {
  constexpr size_t kHeader = 46;
  // Asking for more data than the file has lengthens it with zeros.
  wav.resize(kHeader + data_bytes);
  const uint32_t data = static_cast<uint32_t>(data_bytes);
  for (int i = 0; i < 4; ++i) {
    wav[42 + i] = static_cast<uint8_t>(data >> (8 * i));
    // The RIFF size leaves out its own 8-byte head: 100 data bytes give 138.
    wav[4 + i] = static_cast<uint8_t>((data + kHeader - 8) >> (8 * i));
  }
  return wav;
}

uint16_t GetU16(const std::vector<uint8_t>& bytes, size_t offset) {
  return static_cast<uint16_t>(bytes.at(offset) | (bytes.at(offset + 1) << 8));
}

uint32_t GetU32(const std::vector<uint8_t>& bytes, size_t offset) {
  // The upper half is widened before the shift, since a uint16_t would be promoted to int and
  // could reach its sign bit.
  return GetU16(bytes, offset) | (static_cast<uint32_t>(GetU16(bytes, offset + 2)) << 16);
}

int16_t GetI16(const std::vector<uint8_t>& bytes, size_t offset) { return static_cast<int16_t>(GetU16(bytes, offset)); }

// The four bytes from offset must lie inside the vector.
std::string GetId(const std::vector<uint8_t>& bytes, size_t offset) {
  return std::string(bytes.begin() + static_cast<long>(offset), bytes.begin() + static_cast<long>(offset + 4));
}

}  // namespace velmora::test
