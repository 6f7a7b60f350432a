#include "wave/wave_header.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "session/session.h"
#include "session/status_log.h"
#include "state/numbers.h"

namespace velmora {

namespace {

uint32_t U32(const uint8_t* b) {
  return b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<uint32_t>(b[3]) << 24);
}
uint64_t U64(const uint8_t* b) { return U32(b) | (static_cast<uint64_t>(U32(b + 4)) << 32); }
int16_t I16(const uint8_t* b) { return static_cast<int16_t>(b[0] | (b[1] << 8)); }
std::string Id(const uint8_t* b) { return std::string(reinterpret_cast<const char*>(b), 4); }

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

// The records the scan looks at are small; they are read one by one into a
// buffer of this size, so a scan never holds more of the file than that.
constexpr size_t kLargestRecord = 32;

struct RecordReader {
  const WaveByteSource& read;
  int64_t length;
  uint8_t buf[kLargestRecord] = {};
  enum class Got { Ok, PastEnd, Missing };
  Got At(int64_t offset, size_t count) {
    if (offset < 0 || offset + static_cast<int64_t>(count) > length) return Got::PastEnd;
    return read(offset, count, buf) ? Got::Ok : Got::Missing;
  }
};

constexpr uint32_t kSizeInDs64 = 0xFFFFFFFFu;

}  // namespace

WaveHeaderScan ParseWaveHeader(const WaveByteSource& read, int64_t file_length) {
  WaveHeaderScan scan;
  RecordReader in{read, file_length};
  const uint8_t* b = in.buf;
  WaveInfoRecord& info = scan.WaveInfo;
  const int64_t L = file_length;
  int64_t p = 0;  // offset from 0; positions shown to the user count from 1
  using Got = RecordReader::Got;
  auto need_more = [&scan]() -> WaveHeaderScan& {
    scan.result = WaveHeaderScan::Result::NeedMore;
    return scan;
  };

  // an RF64 file keeps the 64-bit sizes of its RIFF and data chunks in a ds64 chunk
  bool rf64 = false;
  bool have_ds64 = false;
  uint64_t ds64_data_size = 0;
  bool truncated = false;  // a chunk record runs past the end of the file
  while (p + 8 <= L && !truncated) {
    if (in.At(p, 8) != Got::Ok) return need_more();
    std::string id = Id(b);
    uint32_t size = U32(b + 4);
    std::string key = Lower(id);
    if (key == "riff" || key == "rf64") {
      Got got = in.At(p, 12);
      if (got == Got::Missing) return need_more();
      if (got == Got::PastEnd) break;
      scan.SawRiff = true;
      rf64 = key == "rf64";
      scan.Riff = RiffHeader{id, size, Id(b + 8)};
      if (Lower(scan.Riff.FormType) != "wave") {
        scan.Messages.push_back("unknown riff type: " + Printable(scan.Riff.FormType));
      }
      p += 12;  // the RIFF chunk is entered, not skipped
      continue;
    }
    if (key == "data") {
      scan.SawData = true;
      scan.DataChunk = ChunkHeader{id, size};
      p += 8;
      break;
    }
    // every other chunk is stepped over by its size, padded to an even length;
    // 64-bit arithmetic, so that a chunk of nearly 4 GiB is not taken for a short one
    int64_t next = p + 8 + static_cast<int64_t>(size) + (size & 1u);
    if (key == "fmt ") {
      info.FmtPosition = p + 1;
      if (size < 16) {
        scan.Messages.push_back("new fmt length found!");
      } else {
        Got got = in.At(p, 24);
        if (got == Got::Missing) return need_more();
        if (got == Got::PastEnd) {
          truncated = true;
          continue;
        }
        scan.SawFmt = true;
        FmtChunk& f = scan.Fmt;
        f.Id = id;
        f.Size = static_cast<int32_t>(size);
        f.FormatTag = I16(b + 8);
        f.Channels = I16(b + 10);
        f.SamplesPerSec = static_cast<int32_t>(U32(b + 12));
        f.AvgBytesPerSec = static_cast<int32_t>(U32(b + 16));
        f.BlockAlign = I16(b + 20);
        f.BitsPerSample = I16(b + 22);
        info.FmtLength = f.Size;
      }
    } else if (key == "fact") {
      if (size == 4) {
        Got got = in.At(p, 12);
        if (got == Got::Missing) return need_more();
        if (got == Got::Ok) {
          scan.SawFact = true;
          scan.Fact = FactChunk{id, 4, static_cast<int32_t>(U32(b + 8))};
        }
      }
    } else if (key == "ds64" && rf64 && size >= 16) {
      Got got = in.At(p, 24);
      if (got == Got::Missing) return need_more();
      if (got == Got::Ok) {
        have_ds64 = true;
        ds64_data_size = U64(b + 16);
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
  info.DataPosition = std::min(p, L) + 1;
  if (scan.SawData) {
    // a truncated recording, or a streaming recorder's 0xFFFFFFFF, claims more than is there
    int64_t present = std::max<int64_t>(0, L - p);
    int64_t claimed = scan.DataChunk.Size;
    if (have_ds64 && scan.DataChunk.Size == kSizeInDs64) {
      claimed = static_cast<int64_t>(std::min<uint64_t>(ds64_data_size, INT64_MAX));
    }
    info.DataLength = std::min(claimed, present);
  } else {
    info.DataLength = 0;
  }
  // exact in double: DataLength stays far below 2^53
  info.SampleCount =
      RoundHalfEven(static_cast<double>(info.DataLength) * 8 / (static_cast<double>(info.BitsPerSample) * info.Channels));
  return scan;
}

WaveHeaderScan ParseWaveHeader(std::span<const uint8_t> bytes, int64_t file_length) {
  return ParseWaveHeader(
      [bytes](int64_t offset, size_t count, uint8_t* out) {
        if (offset < 0 || static_cast<uint64_t>(offset) + count > bytes.size()) return false;
        std::memcpy(out, bytes.data() + offset, count);
        return true;
      },
      file_length);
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
  std::FILE* file = std::fopen(path.c_str(), "rb");
  int64_t length = -1;
  if (file && ::fseeko(file, 0, SEEK_END) == 0) length = ::ftello(file);
  WaveHeaderScan scan;
  if (length >= 0) {
    // chunk headers only: a long chunk before the data is stepped over by a seek
    scan = ParseWaveHeader(
        [file](int64_t offset, size_t count, uint8_t* out) {
          return ::fseeko(file, static_cast<off_t>(offset), SEEK_SET) == 0 &&
                 std::fread(out, 1, count, file) == count;
        },
        length);
  }
  if (file) std::fclose(file);
  if (length < 0 || scan.result == WaveHeaderScan::Result::NeedMore) {
    s.MsgBox("File cannot be read: " + path);
    return false;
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
