#include "wave/wave_header.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>

#include "session/session.h"
#include "session/status_log.h"
#include "state/numbers.h"

namespace velmora {

namespace {

struct ByteReader {
  std::span<const uint8_t> bytes;
  bool Has(int64_t offset, int64_t count) const {
    return offset >= 0 && count >= 0 && offset + count <= static_cast<int64_t>(bytes.size());
  }
  uint32_t U32(int64_t o) const {
    return bytes[o] | (bytes[o + 1] << 8) | (bytes[o + 2] << 16) | (static_cast<uint32_t>(bytes[o + 3]) << 24);
  }
  int16_t I16(int64_t o) const { return static_cast<int16_t>(bytes[o] | (bytes[o + 1] << 8)); }
  std::string Id(int64_t o) const { return std::string(reinterpret_cast<const char*>(&bytes[o]), 4); }
};

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Identifiers go into messages as read, but control bytes would garble them.
std::string Printable(const std::string& id) {
  std::string out;
  for (unsigned char c : id) {
    if (c >= 32 && c < 127) {
      out += static_cast<char>(c);
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", c);
      out += buf;
    }
  }
  return out;
}

}  // namespace

WaveHeaderScan ParseWaveHeader(std::span<const uint8_t> bytes, int64_t file_length) {
  WaveHeaderScan scan;
  ByteReader in{bytes};
  WaveInfoRecord& info = scan.WaveInfo;
  const int64_t L = file_length;
  int64_t p = 0;  // offset from 0; positions shown to the user count from 1

  const bool partial = static_cast<int64_t>(bytes.size()) < L;
  bool truncated = false;  // a chunk record runs past the end of the file
  while (p + 8 <= L && !truncated) {
    if (!in.Has(p, 8)) {
      scan.result = WaveHeaderScan::Result::NeedMore;
      return scan;
    }
    std::string id = in.Id(p);
    uint32_t size = in.U32(p + 4);
    std::string key = Lower(id);
    if (key == "riff") {
      if (!in.Has(p, 12)) {
        if (partial) {
          scan.result = WaveHeaderScan::Result::NeedMore;
          return scan;
        }
        break;
      }
      scan.SawRiff = true;
      scan.Riff = RiffHeader{id, static_cast<int32_t>(size), in.Id(p + 8)};
      if (Lower(scan.Riff.FormType) != "wave") {
        scan.Messages.push_back("unknown riff type: " + Printable(scan.Riff.FormType));
      }
      p += 12;  // the RIFF chunk is entered, not skipped
      continue;
    }
    if (key == "data") {
      scan.SawData = true;
      scan.DataChunk = ChunkHeader{id, static_cast<int32_t>(size)};
      p += 8;
      break;
    }
    // every other chunk is stepped over by its size, padded to an even length
    int64_t next = p + 8 + static_cast<int64_t>(size) + (size & 1u);
    if (key == "fmt ") {
      info.FmtPosition = static_cast<int32_t>(p + 1);
      if (size < 16) {
        scan.Messages.push_back("new fmt length found!");
      } else if (!in.Has(p, 24)) {
        if (partial) {
          scan.result = WaveHeaderScan::Result::NeedMore;
          return scan;
        }
        truncated = true;
        continue;
      } else {
        scan.SawFmt = true;
        FmtChunk& f = scan.Fmt;
        f.Id = id;
        f.Size = static_cast<int32_t>(size);
        f.FormatTag = in.I16(p + 8);
        f.Channels = in.I16(p + 10);
        f.SamplesPerSec = static_cast<int32_t>(in.U32(p + 12));
        f.AvgBytesPerSec = static_cast<int32_t>(in.U32(p + 16));
        f.BlockAlign = in.I16(p + 20);
        f.BitsPerSample = in.I16(p + 22);
        info.FmtLength = f.Size;
      }
    } else if (key == "fact") {
      if (size == 4 && in.Has(p, 12)) {
        scan.SawFact = true;
        scan.Fact = FactChunk{id, 4, static_cast<int32_t>(in.U32(p + 8))};
      } else if (size == 4 && partial) {
        scan.result = WaveHeaderScan::Result::NeedMore;
        return scan;
      }
    } else {
      scan.StatusLines.push_back("Chunk skipped: " + Printable(id));
    }
    p = next;
  }

  if (!scan.SawFmt) {
    scan.Messages.push_back("Not a usable wave file: no fmt chunk before the data!");
    scan.result = WaveHeaderScan::Result::Unusable;
    return scan;
  }
  const FmtChunk& f = scan.Fmt;
  info.ChunkId = f.Id;
  info.FmtLength = f.Size;
  info.FormatTag = f.FormatTag;
  info.Channels = f.Channels;
  info.SamplesPerSec = f.SamplesPerSec;
  info.AvgBytesPerSec = f.AvgBytesPerSec;
  info.BlockAlign = f.BlockAlign;
  info.BitsPerSample = f.BitsPerSample;

  if (info.Channels <= 0) {
    scan.Messages.push_back("Not a usable wave file: channel count " + std::to_string(info.Channels) + "!");
    scan.result = WaveHeaderScan::Result::Unusable;
    return scan;
  }
  // the byte rate decides the sample width; a declared width that disagrees loses
  int16_t frame_bytes = 0;
  if (info.SamplesPerSec > 0) {
    frame_bytes = static_cast<int16_t>(
        RoundHalfEven(static_cast<double>(info.AvgBytesPerSec) / info.SamplesPerSec));
  }
  auto computed = static_cast<int16_t>(RoundHalfEven(static_cast<double>(frame_bytes) / info.Channels * 8));
  if (computed <= 0) {
    scan.Messages.push_back("Not a usable wave file: the byte rate gives a sample width of " +
                            std::to_string(computed) + "!");
    scan.result = WaveHeaderScan::Result::Unusable;
    return scan;
  }
  if (info.BitsPerSample == 0) {
    info.BitsPerSample = computed;
    scan.Messages.push_back("oh");
  } else if (computed != info.BitsPerSample) {
    scan.Messages.push_back("Error in calc. of sample length!");
    info.BitsPerSample = computed;
  }

  // a chunk stepped over at the end of a cut file may claim to reach past it
  info.DataPosition = static_cast<int32_t>(std::min(p, L) + 1);
  if (scan.SawData) {
    // a truncated recording, or a streaming recorder's 0xFFFFFFFF, claims more than is there
    int64_t present = std::max<int64_t>(0, L - p);
    int64_t claimed = static_cast<uint32_t>(scan.DataChunk.Size);
    info.DataLength = static_cast<int32_t>(std::min<int64_t>({claimed, present, INT32_MAX}));
  } else {
    info.DataLength = 0;
  }
  info.SampleCount = static_cast<int32_t>(
      RoundHalfEven(static_cast<double>(info.DataLength) * 8 / (static_cast<double>(info.BitsPerSample) * info.Channels)));
  return scan;
}

bool NormalFileExists(const std::string& path) {
  if (path.empty()) return false;
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec);
}

bool ReadFileStart(const std::string& path, size_t max_bytes, std::vector<uint8_t>& out,
                   int64_t& file_length) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  bool ok = std::fseek(f, 0, SEEK_END) == 0;
  long length = ok ? std::ftell(f) : -1;
  ok = ok && length >= 0 && std::fseek(f, 0, SEEK_SET) == 0;
  if (ok) {
    file_length = length;
    out.resize(std::min<size_t>(max_bytes, static_cast<size_t>(length)));
    ok = std::fread(out.data(), 1, out.size(), f) == out.size();
  }
  std::fclose(f);
  return ok;
}

bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& out) {
  int64_t length = 0;
  return ReadFileStart(path, SIZE_MAX, out, length);
}

bool ReadWaveHeader(Session& s, const std::string& path) {
  WaveState& w = s.state;
  w.WaveInfo = WaveInfoRecord{};
  if (!NormalFileExists(path)) {
    s.MsgBox("File does not exist!");
    return false;
  }
  // the header normally sits in the first few kilobytes; read more only when a
  // long chunk before the data pushes it further
  std::vector<uint8_t> bytes;
  int64_t length = 0;
  size_t want = 1 << 16;
  WaveHeaderScan scan;
  for (;;) {
    if (!ReadFileStart(path, want, bytes, length)) {
      s.MsgBox("File cannot be read: " + path);
      return false;
    }
    scan = ParseWaveHeader(bytes, length);
    if (scan.result != WaveHeaderScan::Result::NeedMore) break;
    want = static_cast<size_t>(length);
  }
  for (const auto& line : scan.StatusLines) ShowStatus(s, line);
  for (const auto& text : scan.Messages) s.MsgBox(text);
  // an unusable file leaves the records of the last good one alone
  if (scan.result != WaveHeaderScan::Result::Ok) return false;
  if (scan.SawRiff) w.Riff = scan.Riff;
  if (scan.SawFmt) w.Fmt = scan.Fmt;
  if (scan.SawFact) w.Fact = scan.Fact;
  if (scan.SawData) w.DataChunk = scan.DataChunk;
  w.WaveInfo = scan.WaveInfo;
  return true;
}

}  // namespace velmora
