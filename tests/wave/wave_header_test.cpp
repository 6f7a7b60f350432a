// SPDX-License-Identifier: GPL-3.0-or-later
#include "wave/wave_header.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>

#include "commands/headless_platform.h"
#include "session/session.h"
#include "support/test_support.h"

namespace velmora {
namespace {

using test::PutId;
using test::PutU16;
using test::PutU32;

// Builds small WAV files in memory, some wrong on purpose, and checks what the header scan makes
// of them. FmtChunkOf and DataChunkOf produce chunks, Wave strings them behind a RIFF header, and
// Parse hands the bytes to the scan with their real length. Later tests drive the scan through a
// read callback to measure how much it reads, and ReadWaveHeader through real files to see which
// session records survive a failure. Expected positions count from 1, so a data body at offset 44
// is expected as 45.
struct Chunk {
  std::string id;
  std::vector<uint8_t> body;
  std::optional<uint32_t> size;  // a size that disagrees with the body
};

// The defaults agree with each other: 2 channels of 16 bits make an align of 4, and 44100 * 4 =
// 176400 bytes per second. A test that changes one field alone therefore makes a contradictory
// header.
struct Fmt {
  uint16_t channels = 2;
  uint32_t rate = 44100;
  uint32_t avg = 176400;
  uint16_t align = 4;
  uint16_t bits = 16;
  size_t extra = 0;  // bytes after the 16 of the canonical body
  uint16_t tag = 1;
};

// The fields go in the order in which a fmt chunk stores them; a different order would shift every
// later field.
Chunk FmtChunkOf(const Fmt& f, const char* id = "fmt ") {
  Chunk c{id, {}, {}};
  PutU16(c.body, f.tag);
  PutU16(c.body, f.channels);
  PutU32(c.body, f.rate);
  PutU32(c.body, f.avg);
  PutU16(c.body, f.align);
  PutU16(c.body, f.bits);
  // The six fields fill 16 bytes, so this only appends zeros: an extra of 2 gives the 18-byte
  // form, 24 the 40-byte one.
  c.body.resize(16 + f.extra, 0);
  return c;
}

// A given size is written into the chunk header in place of the real one, while the body keeps its
// real length.
Chunk DataChunkOf(size_t bytes, const char* id = "data", std::optional<uint32_t> size = {}) {
  Chunk c{id, std::vector<uint8_t>(bytes, 0x11), size};
  return c;
}

// The chunks after a 12-byte RIFF header; odd bodies get their pad byte.
std::vector<uint8_t> Wave(const std::vector<Chunk>& chunks, const char* riff = "RIFF", const char* form = "WAVE") {
  std::vector<uint8_t> body;
  for (const Chunk& c : chunks) {
    PutId(body, c.id.c_str());
    // The declared size can lie, but the bytes written and the padding follow the real body.
    PutU32(body, c.size.value_or(static_cast<uint32_t>(c.body.size())));
    body.insert(body.end(), c.body.begin(), c.body.end());
    // A 3-byte body takes 4 bytes in the file. A data body is left unpadded so that the file ends
    // with its last sample byte, as the 9-byte mono case needs.
    if (c.body.size() % 2 == 1 && c.id != "data") body.push_back(0);
  }
  std::vector<uint8_t> out;
  PutId(out, riff);
  // The RIFF size covers the form type and all chunks but not its own 8-byte header: with 16 data
  // bytes it is 4 + 24 + 24 = 52.
  PutU32(out, static_cast<uint32_t>(body.size() + 4));
  PutId(out, form);
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

// The length passed is that of the bytes themselves, so the scan sees a complete file and has no
// reason to ask for more.
WaveHeaderScan Parse(const std::vector<uint8_t>& bytes) {
  return ParseWaveHeader(bytes, static_cast<int64_t>(bytes.size()));
}

// fmt_position is where the chunk's id starts: 12 header bytes, so 13 counted from 1.
// data_position is the first sample byte: 12 + 8 + 16 + 8 = 44, so 45. Messages are what the user
// is told; status lines only note skipped chunks.
struct HeaderCase {
  const char* name;
  std::vector<uint8_t> bytes;
  int32_t fmt_length, fmt_position, data_position, data_length, sample_count, bits;
  std::vector<std::string> messages;
  std::vector<std::string> status;
};

TEST(WaveHeader, ScansTheChunksOfUsableFiles) {
  // 16000 bytes per second at 8000 frames and one channel are 2 bytes per sample, so 16 bits win
  // over the declared 12.
  Fmt mono12{.channels = 1, .rate = 8000, .avg = 16000, .align = 2, .bits = 12};
  // The default byte rate also gives the width here: 176400 / 44100 / 2 = 2 bytes, or 16 bits.
  Fmt bits0 = Fmt{};
  bits0.bits = 0;
  Fmt mono8{.channels = 1, .rate = 11025, .avg = 11025, .align = 1, .bits = 8};
  Fmt extensible{.extra = 24, .tag = 0xFFFE};
  std::vector<uint8_t> fact4{1, 2, 3, 4};
  std::vector<uint8_t> fact8(8, 7);
  std::vector<uint8_t> info(26, 'i');

  // Every chunk in between moves the data by 8 plus its padded body: a fact of 4 gives 45 + 12 =
  // 57, a LIST of 26 gives 79, a junk of 3 is padded to 4 and gives 57. A data size beyond the
  // file is cut to the bytes present. Half frames round to the even number: 10 / 4 = 2.5 gives 2,
  // 14 / 4 = 3.5 gives 4.
  const HeaderCase cases[] = {
      {"canonical fmt 16", Wave({FmtChunkOf({}), DataChunkOf(16)}), 16, 13, 45, 16, 4, 16, {}, {}},
      {"fmt 18", Wave({FmtChunkOf({.extra = 2}), DataChunkOf(16)}), 18, 13, 47, 16, 4, 16, {}, {}},
      {"fact before data", Wave({FmtChunkOf({}), {"fact", fact4, {}}, DataChunkOf(16)}), 16, 13, 57, 16, 4, 16, {},
       {}},
      {"fact of 8 bytes is stepped over", Wave({FmtChunkOf({}), {"fact", fact8, {}}, DataChunkOf(16)}), 16, 13, 61,
       16, 4, 16, {}, {}},
      {"lower and mixed case ids", Wave({FmtChunkOf({}, "Fmt "), DataChunkOf(16, "DATA")}, "riff", "wave"), 16, 13,
       45, 16, 4, 16, {}, {}},
      {"LIST before data", Wave({FmtChunkOf({}), {"LIST", info, {}}, DataChunkOf(16)}), 16, 13, 79, 16, 4, 16, {},
       {"Chunk skipped: LIST"}},
      {"odd chunk padded", Wave({FmtChunkOf({}), {"junk", {1, 2, 3}, {}}, DataChunkOf(16)}), 16, 13, 57, 16, 4, 16,
       {}, {"Chunk skipped: junk"}},
      {"extensible fmt 40", Wave({FmtChunkOf(extensible), DataChunkOf(16)}), 40, 13, 69, 16, 4, 16, {}, {}},
      {"declared 12 bits, byte rate says 16", Wave({FmtChunkOf(mono12), DataChunkOf(8)}), 16, 13, 45, 8, 4, 16,
       {"Error in calc. of sample length!"}, {}},
      {"declared 0 bits", Wave({FmtChunkOf(bits0), DataChunkOf(8)}), 16, 13, 45, 8, 2, 16, {"oh"}, {}},
      {"8-bit mono", Wave({FmtChunkOf(mono8), DataChunkOf(9)}), 16, 13, 45, 9, 9, 8, {}, {}},
      {"data longer than the file", Wave({FmtChunkOf({}), DataChunkOf(16, "data", 1000)}), 16, 13, 45, 16, 4, 16, {},
       {}},
      {"streaming size 0xFFFFFFFF", Wave({FmtChunkOf({}), DataChunkOf(12, "data", 0xFFFFFFFFu)}), 16, 13, 45, 12, 3,
       16, {}, {}},
      {"2.5 frames round to 2", Wave({FmtChunkOf({}), DataChunkOf(10)}), 16, 13, 45, 10, 2, 16, {}, {}},
      {"3.5 frames round to 4", Wave({FmtChunkOf({}), DataChunkOf(14)}), 16, 13, 45, 14, 4, 16, {}, {}},
      {"unknown riff type goes on", Wave({FmtChunkOf({}), DataChunkOf(16)}, "RIFF", "AVI "), 16, 13, 45, 16, 4, 16,
       {"unknown riff type: AVI "}, {}},
  };
  for (const HeaderCase& c : cases) {
    SCOPED_TRACE(c.name);
    WaveHeaderScan scan = Parse(c.bytes);
    // Stops at an unusable result, since the records below would have nothing to say.
    ASSERT_EQ(scan.result, WaveHeaderScan::Result::Ok);
    const WaveInfoRecord& w = scan.WaveInfo;
    EXPECT_EQ(w.FmtLength, c.fmt_length);
    EXPECT_EQ(w.FmtPosition, c.fmt_position);
    EXPECT_EQ(w.DataPosition, c.data_position);
    EXPECT_EQ(w.DataLength, c.data_length);
    EXPECT_EQ(w.SampleCount, c.sample_count);
    EXPECT_EQ(w.BitsPerSample, c.bits);
    EXPECT_EQ(scan.Messages, c.messages);
    EXPECT_EQ(scan.StatusLines, c.status);
  }
}

TEST(WaveHeader, CopiesTheFmtFieldsAsStored) {
  // Channels, rate, byte rate and align all differ from the defaults of Fmt, so a field read from
  // the wrong place shows.
  Fmt f{.channels = 1, .rate = 22050, .avg = 44100, .align = 2, .bits = 16};
  WaveHeaderScan scan = Parse(Wave({FmtChunkOf(f), DataChunkOf(20)}));
  ASSERT_EQ(scan.result, WaveHeaderScan::Result::Ok);
  const WaveInfoRecord& w = scan.WaveInfo;
  EXPECT_EQ(w.ChunkId, "fmt ");
  EXPECT_EQ(w.FormatTag, 1);
  EXPECT_EQ(w.Channels, 1);
  EXPECT_EQ(w.SamplesPerSec, 22050);
  EXPECT_EQ(w.AvgBytesPerSec, 44100);
  EXPECT_EQ(w.BlockAlign, 2);
  EXPECT_EQ(w.SampleCount, 10);
  // The form type, the fmt chunk of 8 + 16 bytes and the data chunk of 8 + 20.
  EXPECT_EQ(scan.Riff.Size, 4 + 24 + 28);
  EXPECT_EQ(scan.Riff.FormType, "WAVE");
}

TEST(WaveHeader, RefusesFilesWithoutAUsableFormat) {
  Fmt no_channels;
  no_channels.channels = 0;
  // 20000 / 44100 / 2 is about 0.23 bytes per sample, which rounds to 0.
  Fmt slow{.channels = 2, .rate = 44100, .avg = 20000, .align = 4, .bits = 16};  // under half a byte per sample
  Fmt no_rate = Fmt{};
  // The sample width comes from dividing by the rate, so a rate of 0 has to end in the refusal
  // too.
  no_rate.rate = 0;
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* message;
  } cases[] = {
      {"no fmt", Wave({DataChunkOf(16)}), "Not a usable wave file: no fmt chunk before the data!"},
      {"fmt after data", Wave({DataChunkOf(16), FmtChunkOf({})}),
       "Not a usable wave file: no fmt chunk before the data!"},
      {"channels 0", Wave({FmtChunkOf(no_channels), DataChunkOf(16)}), "Not a usable wave file: channel count 0!"},
      {"byte rate gives 0 bits", Wave({FmtChunkOf(slow), DataChunkOf(16)}),
       "Not a usable wave file: the byte rate gives a sample width of 0!"},
      {"sample rate 0", Wave({FmtChunkOf(no_rate), DataChunkOf(16)}),
       "Not a usable wave file: the byte rate gives a sample width of 0!"},
      {"not a wave at all", std::vector<uint8_t>(100, 'x'), "Not a usable wave file: no fmt chunk before the data!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WaveHeaderScan scan = Parse(c.bytes);
    EXPECT_EQ(scan.result, WaveHeaderScan::Result::Unusable);
    ASSERT_FALSE(scan.Messages.empty());
    // The refusal is the last message; notes about single chunks may come before it.
    EXPECT_EQ(scan.Messages.back(), c.message);
  }
  // a fmt body too short to hold the format is reported, stepped over, and leaves no format
  Chunk short_fmt = FmtChunkOf({});
  // The chunk is shortened before Wave writes its size, so the header truthfully says 12 and the
  // scan can step over it.
  short_fmt.body.resize(12);
  WaveHeaderScan scan = Parse(Wave({short_fmt, DataChunkOf(16)}));
  EXPECT_EQ(scan.result, WaveHeaderScan::Result::Unusable);
  ASSERT_EQ(scan.Messages.size(), 2u);
  EXPECT_EQ(scan.Messages[0], "new fmt length found!");
}

// Every cut of a good file is scanned without reading past its end.
TEST(WaveHeader, EveryTruncationOfAFileIsScannedSafely) {
  std::vector<uint8_t> full = Wave({FmtChunkOf({.extra = 2}), {"fact", {1, 2, 3, 4}, {}}, DataChunkOf(16)});
  // The whole file has 12 + 26 + 12 + 24 = 74 bytes, so the cuts run from nothing at all to the
  // complete file.
  for (size_t n = 0; n <= full.size(); ++n) {
    std::vector<uint8_t> cut(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(n));
    WaveHeaderScan scan = Parse(cut);
    // Each cut is presented as the whole file, so more bytes cannot be asked for: the answer is
    // usable or not.
    EXPECT_NE(scan.result, WaveHeaderScan::Result::NeedMore) << n;
    if (scan.result == WaveHeaderScan::Result::Ok) {
      // The position less 1 is the offset. A cut at 70 bytes has its data at offset 58, which
      // leaves at most 12 bytes of them.
      EXPECT_LE(scan.WaveInfo.DataPosition - 1 + scan.WaveInfo.DataLength, static_cast<int32_t>(n)) << n;
    }
  }
}

TEST(WaveHeader, AsksForMoreWhenTheBytesEndBeforeTheData) {
  std::vector<uint8_t> full = Wave({FmtChunkOf({}), {"LIST", std::vector<uint8_t>(200, 0), {}}, DataChunkOf(16)});
  // The first 100 bytes end inside the LIST body, which starts at offset 44 and runs to 244. The
  // stated length of 268 tells the scan that the data may still follow, so the file is not
  // refused.
  std::span<const uint8_t> start(full.data(), 100);
  EXPECT_EQ(ParseWaveHeader(start, static_cast<int64_t>(full.size())).result, WaveHeaderScan::Result::NeedMore);
}

class ReadWaveHeaderTest : public ::testing::Test {
 protected:
  test::TempDir dir;
  HeadlessPlatform platform;
  // Built from platform, so it has to stay declared after it.
  Session s{platform};
};

// The scan reads chunk headers and the records it keeps, nothing of a body
// it steps over: a long chunk before the data costs no memory and no reading.
TEST(WaveHeader, StepsOverALongChunkWithoutReadingIt) {
  std::vector<uint8_t> full = Wave({FmtChunkOf({}), {"LIST", std::vector<uint8_t>(1 << 20, 'x'), {}}, DataChunkOf(40)});
  int64_t bytes_read = 0;
  size_t largest_read = 0;
  // The callback copies from memory and keeps count, so the test sees how many bytes were asked
  // for as well as the result.
  WaveHeaderScan scan = ParseWaveHeader(
      [&](int64_t offset, size_t count, uint8_t* out) {
        bytes_read += static_cast<int64_t>(count);
        largest_read = std::max(largest_read, count);
        std::memcpy(out, full.data() + offset, count);
        return true;
      },
      static_cast<int64_t>(full.size()));
  ASSERT_EQ(scan.result, WaveHeaderScan::Result::Ok);
  EXPECT_EQ(scan.WaveInfo.DataPosition, 45 + 8 + (1 << 20));
  // four chunk headers and the RIFF and fmt records: a few dozen bytes
  EXPECT_LE(bytes_read, 128);
  // 24 bytes are a canonical fmt chunk with its 8-byte header; one larger read would mean that a
  // skipped body was fetched.
  EXPECT_LE(largest_read, 24u);
}

TEST_F(ReadWaveHeaderTest, ReadsAFileWithALongChunkBeforeTheData) {
  // far longer than any record: the file adapter seeks past it
  std::string path = dir.File("long.wav");
  test::WriteFile(path, Wave({FmtChunkOf({}), {"LIST", std::vector<uint8_t>(200000, 'x'), {}}, DataChunkOf(40)}));
  ASSERT_TRUE(ReadWaveHeader(s, path));
  EXPECT_EQ(s.state.WaveInfo.DataPosition, 45 + 8 + 200000);
  EXPECT_EQ(s.state.WaveInfo.SampleCount, 10);
  // A skipped chunk is noted in the status lines only and does not interrupt the user.
  EXPECT_TRUE(platform.messages.empty());
  EXPECT_EQ(s.state.StatusLines[1], "Chunk skipped: LIST");
}

TEST_F(ReadWaveHeaderTest, AMissingFileClearsWaveInfoAndSaysSo) {
  std::string good = dir.File("good.wav");
  test::WriteFile(good, Wave({FmtChunkOf({}), DataChunkOf(16)}));
  // A good header comes first, so the zeros below show a clearing and not the starting values.
  ASSERT_TRUE(ReadWaveHeader(s, good));
  EXPECT_FALSE(ReadWaveHeader(s, dir.File("missing.wav")));
  EXPECT_EQ(platform.messages, std::vector<std::string>{"File does not exist!"});
  EXPECT_EQ(s.state.WaveInfo.Channels, 0);
  EXPECT_EQ(s.state.WaveInfo.SampleCount, 0);
  EXPECT_FALSE(ReadWaveHeader(s, dir.path().string())) << "a folder is not a file";
}

TEST_F(ReadWaveHeaderTest, AnUnusableFileKeepsTheRecordsOfTheLastGoodOne) {
  std::string good = dir.File("good.wav");
  test::WriteFile(good, Wave({FmtChunkOf({}), DataChunkOf(16)}));
  ASSERT_TRUE(ReadWaveHeader(s, good));
  // Taken before the second read, because the session holds one RIFF record that a leak would
  // overwrite.
  const int32_t riff_size = s.state.Riff.Size;

  Fmt no_channels;
  no_channels.channels = 0;
  std::string bad = dir.File("bad.wav");
  // The bad file differs in each record compared below: RIFF size 174 instead of 52, 100 data
  // bytes instead of 16, 0 channels instead of 2. A record stored before the refusal would show.
  test::WriteFile(bad, Wave({FmtChunkOf(no_channels), {"LIST", std::vector<uint8_t>(30, 0), {}}, DataChunkOf(100)}));
  EXPECT_FALSE(ReadWaveHeader(s, bad));
  EXPECT_EQ(platform.messages, std::vector<std::string>{"Not a usable wave file: channel count 0!"});
  EXPECT_EQ(s.state.Riff.Size, riff_size);
  EXPECT_EQ(s.state.DataChunk.Size, 16);
  EXPECT_EQ(s.state.Fmt.Channels, 2);
}

}  // namespace
}  // namespace velmora
