// SPDX-License-Identifier: GPL-3.0-or-later
#include "wave/wave_writer.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "session/session.h"
#include "state/numbers.h"

namespace velmora {

namespace {

// Interleaving goes through a buffer of this many frames, so that saving a
// long recording needs no second copy of both channels.
constexpr int32_t kFramesPerWrite = 1 << 16;

// The pointer is passed by reference and moves on by two, so consecutive calls lay fields back to
// back. The low byte goes first: 0x1234 is stored as 34 12, and bits above the lowest 16 are
// dropped.
void PutU16(uint8_t*& out, uint32_t v) {
  out[0] = static_cast<uint8_t>(v);
  out[1] = static_cast<uint8_t>(v >> 8);
  out += 2;
}

// Low half before high half, so together with PutU16 the four bytes come out lowest first.
void PutU32(uint8_t*& out, uint32_t v) {
  PutU16(out, v & 0xFFFFu);
  PutU16(out, v >> 16);
}

// Four bytes go out whatever the length of the id: a shorter one is filled up with zero bytes, a
// longer one is cut. The fields behind it therefore keep their offsets.
void PutId(uint8_t*& out, const std::string& id) {
  for (size_t i = 0; i < 4; ++i) *out++ = static_cast<uint8_t>(i < id.size() ? id[i] : '\0');
}

// An index past the end reads as silence, so a SampleCount larger than a buffer lengthens the file
// with zeros instead of reading outside it. Negative indexes are not caught; the caller starts at
// 1.
int16_t SampleAt(const std::vector<int16_t>& buffer, int64_t i) {
  return i < static_cast<int64_t>(buffer.size()) ? buffer[static_cast<size_t>(i)] : 0;
}

}  // namespace

std::string WaveTooLongMessage(int64_t data_bytes) {
  return "Wave too long for a WAV file: " + std::to_string(data_bytes) + " bytes of samples!";
}

// Both the fmt chunk and the sample writer take their layout from here, so the header cannot
// declare another format than the data has.
WrittenFormat WrittenFormatOf(const WaveInfoRecord& info) {
  WrittenFormat w;
  w.Channels = info.Channels == 1 ? 1 : 2;
  w.SamplesPerSec = info.SamplesPerSec;
  w.BitsPerSample = 16;
  // Described rates are kept only if the channel count also stays the same. A 16-bit wave with
  // four channels is written with two, so its old BlockAlign would no longer fit.
  if (info.BitsPerSample == 16 && info.Channels == w.Channels) {
    // a 16-bit wave keeps the rates it was described with
    w.AvgBytesPerSec = info.AvgBytesPerSec;
    w.BlockAlign = static_cast<int16_t>(info.BlockAlign);
  } else {
    w.BlockAlign = static_cast<int16_t>(2 * w.Channels);
    // The product is formed in 64 bits and capped: 44100 Hz with 4 bytes per frame gives 176400,
    // while 1000000000 Hz would give 4000000000 and becomes 2147483647.
    w.AvgBytesPerSec = static_cast<int32_t>(std::min<int64_t>(
        INT32_MAX, static_cast<int64_t>(info.SamplesPerSec) * w.BlockAlign));
  }
  int64_t frames = std::max<int64_t>(info.SampleCount, 0);
  // Two bytes per sample and channel: 1000 stereo frames give 4000 bytes. A negative SampleCount
  // counts as no frames.
  w.DataBytes = RoundHalfEven(static_cast<double>(frames) * (w.BitsPerSample / 8.0) * w.Channels);
  return w;
}

void MakeRiffHeader(RiffHeader& record, uint32_t size) {
  record = RiffHeader{};
  record.Id = "RIFF";
  record.Size = size;
  record.FormType = "WAVE";
}

void MakeFmtChunk(FmtChunk& record, const WaveInfoRecord& info) {
  WrittenFormat w = WrittenFormatOf(info);
  record = FmtChunk{};
  record.Id = "fmt ";
  record.Size = kWrittenFmtLength;
  record.FormatTag = 1;
  record.Channels = w.Channels;
  record.SamplesPerSec = w.SamplesPerSec;
  record.AvgBytesPerSec = w.AvgBytesPerSec;
  record.BlockAlign = w.BlockAlign;
  record.BitsPerSample = w.BitsPerSample;
}

void MakeDataHeader(ChunkHeader& record, uint32_t size) {
  record = ChunkHeader{};
  record.Id = "data";
  record.Size = size;
}

int64_t WriteWaveHeader(Session& s, OutputFile& f, const WaveInfoRecord& info) {
  if (!f.IsOpen()) {
    s.MsgBox("Invalid file handle!");
    return 0;
  }
  WrittenFormat w = WrittenFormatOf(info);
  // This has to come before the cast to 32 bits below, where a larger count would wrap to a small,
  // plausible size.
  if (w.DataBytes > kLargestWaveData) {
    s.MsgBox(WaveTooLongMessage(w.DataBytes));
    return 0;
  }
  RiffHeader riff;
  FmtChunk fmt;
  ChunkHeader data;
  // sizes above 2 GiB stand in the file as the unsigned 32-bit numbers they are
  auto d = static_cast<uint32_t>(w.DataBytes);
  // The RIFF size leaves out its own first 8 bytes: 26 for the fmt chunk with its header, 8 for
  // the data chunk's header and 4 for the form type. For 4000 data bytes it is 4038 in a file of
  // 4046.
  MakeRiffHeader(riff, d + 26 + 8 + 4);
  MakeFmtChunk(fmt, info);
  MakeDataHeader(data, d);

  uint8_t bytes[kWaveHeaderBytes];
  uint8_t* out = bytes;
  PutId(out, riff.Id);
  PutU32(out, static_cast<uint32_t>(riff.Size));
  PutId(out, riff.FormType);
  PutId(out, fmt.Id);
  PutU32(out, static_cast<uint32_t>(fmt.Size));
  PutU16(out, static_cast<uint16_t>(fmt.FormatTag));
  PutU16(out, static_cast<uint16_t>(fmt.Channels));
  PutU32(out, static_cast<uint32_t>(fmt.SamplesPerSec));
  PutU32(out, static_cast<uint32_t>(fmt.AvgBytesPerSec));
  PutU16(out, static_cast<uint16_t>(fmt.BlockAlign));
  PutU16(out, static_cast<uint16_t>(fmt.BitsPerSample));
  // These two bytes complete the fmt body of 18; without them the data chunk would start two bytes
  // early and the 46-byte array would not be filled.
  PutU16(out, 0);  // Extra
  PutId(out, data.Id);
  PutU32(out, static_cast<uint32_t>(data.Size));

  // Positions count from 1, which leaves 0 free as the failure result.
  if (!f.SetPosition(1) || !f.Write(bytes, sizeof bytes)) return 0;
  return f.Position();
}

int64_t WriteWaveData(Session& s, OutputFile& f, int64_t position, const WaveInfoRecord& info) {
  if (!f.IsOpen()) {
    s.MsgBox("Invalid file handle!");
    return 0;
  }
  if (!f.SetPosition(position)) return 0;
  const WrittenFormat w = WrittenFormatOf(info);
  const int64_t frames = std::max<int64_t>(info.SampleCount, 0);
  const std::vector<int16_t>& a = s.state.ChannelA;
  const std::vector<int16_t>& b = s.state.ChannelB;
  if (w.Channels == 1) s.MsgBox("Mono-Ausgabe");

  // Room for one full round: 65536 stereo frames take 262144 bytes.
  std::vector<uint8_t> chunk(static_cast<size_t>(kFramesPerWrite) * 2 * w.Channels);
  // index 0 of the buffers is never written: frames 1 to SampleCount
  for (int64_t first = 1; first <= frames; first += kFramesPerWrite) {
    // With 70000 frames the first round covers 1 to 65536 and the second 65537 to 70000.
    const int64_t last = std::min<int64_t>(frames, first + kFramesPerWrite - 1);
    uint8_t* out = chunk.data();
    if (w.Channels == 1) {
      for (int64_t i = first; i <= last; ++i) PutU16(out, static_cast<uint16_t>(SampleAt(a, i)));
    } else {
      for (int64_t i = first; i <= last; ++i) {
        PutU16(out, static_cast<uint16_t>(SampleAt(a, i)));
        PutU16(out, static_cast<uint16_t>(SampleAt(b, i)));
      }
    }
    // The length is how far `out` has moved, so a short last round does not write out bytes left
    // from the round before.
    if (!f.Write(chunk.data(), static_cast<size_t>(out - chunk.data()))) return 0;
  }
  return f.Position();
}

bool SaveWave(Session& s, const std::string& path) {
  OutputFile f = CreateOutputFile(s, path);
  if (!f.IsOpen()) return false;
  const WaveInfoRecord& info = s.state.WaveInfo;
  // a wave too long for the format is refused with a message; the partial
  // file goes away with `f`, and so does one whose write failed
  const int64_t position = WriteWaveHeader(s, f, info);
  // A refusal has already shown its message, so it ends here without CloseOutputFile. A failed
  // write goes on to that call, which reports it.
  if (position == 0 && !f.Failed()) return false;
  if (position != 0) WriteWaveData(s, f, position, info);
  // reports a failed write and then keeps the old file of that name
  return CloseOutputFile(s, f);
}

}  // namespace velmora
