// SPDX-License-Identifier: GPL-3.0-or-later
// Recordings of more than 2 and 4 GiB. They are built as sparse files: only
// the header and the tape signal hold data, the rest is holes, so a test
// costs the disk nothing and the loader reads no more than the signal.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "commands/form1_handlers.h"
#include "commands/headless_platform.h"
#include "session/session.h"
#include "support/test_support.h"
#include "support/wav_builder.h"
#include "support/z80_builder.h"
#include "wave/wave_header.h"

namespace velmora {
namespace {

using test::PutId;
using test::PutU16;
using test::PutU32;

void PutU64(std::vector<uint8_t>& out, uint64_t v) {
  PutU32(out, static_cast<uint32_t>(v));
  PutU32(out, static_cast<uint32_t>(v >> 32));
}

// A file of `length` bytes that are holes until written.
class SparseFile {
 public:
  SparseFile(const std::string& path, int64_t length) : path_(path) {
    fd_ = ::open(path.c_str(), O_CREAT | O_TRUNC | O_RDWR, 0644);
    if (fd_ < 0 || ::ftruncate(fd_, static_cast<off_t>(length)) != 0) return;
    struct stat st {};
    // a file system without holes has allocated (or refused) the length
    sparse_ = ::fstat(fd_, &st) == 0 && static_cast<int64_t>(st.st_blocks) * 512 < (1 << 20);
  }
  ~SparseFile() {
    if (fd_ >= 0) ::close(fd_);
    std::error_code ec;
    if (!keep_) std::filesystem::remove(path_, ec);
  }
  void Keep() { keep_ = true; }
  bool sparse() const { return sparse_; }
  void WriteAt(int64_t offset, const std::vector<uint8_t>& bytes) {
    ASSERT_EQ(::pwrite(fd_, bytes.data(), bytes.size(), static_cast<off_t>(offset)),
              static_cast<ssize_t>(bytes.size()));
  }

 private:
  std::string path_;
  int fd_ = -1;
  bool sparse_ = false;
  bool keep_ = false;
};

test::Z80Program Program(const std::string& name, uint16_t load, uint32_t seed) {
  test::Z80Program p;
  p.load = load;
  p.end = static_cast<uint16_t>(load + 32 * 4 - 1);
  p.start = load;
  p.name = name;
  p.data = test::PatternBytes(32 * 4, seed);
  return p;
}

// The tape signal of a program as Z1013->Wave makes it, as the bytes of
// stereo frames of 16 or 32 bits (the signal in the upper half).
std::vector<uint8_t> SignalFrames(const test::TempDir& dir, const test::Z80Program& program, int bits = 16) {
  HeadlessPlatform platform;
  Session s{platform};
  const std::string z80 = dir.File("signal.z80");
  test::WriteFile(z80, test::Z80File(program));
  platform.QueueFileName(z80);
  Click(s, Command::LoadFile);
  Click(s, Command::Z1013ToWave);
  std::vector<uint8_t> bytes;
  for (int16_t v : s.state.ChannelA) {
    for (int channel = 0; channel < 2; ++channel) {
      if (bits == 32) PutU16(bytes, 0);
      PutU16(bytes, static_cast<uint16_t>(v));
    }
  }
  return bytes;
}

std::vector<uint8_t> FmtStereo(int bits = 16) {
  std::vector<uint8_t> out;
  PutId(out, "fmt ");
  PutU32(out, 16);
  PutU16(out, 1);
  PutU16(out, 2);
  PutU32(out, 44100);
  PutU32(out, static_cast<uint32_t>(44100 * bits / 4));
  PutU16(out, static_cast<uint16_t>(bits / 4));
  PutU16(out, static_cast<uint16_t>(bits));
  return out;
}

std::vector<uint8_t> ChunkHead(const char* id, uint32_t size) {
  std::vector<uint8_t> out;
  PutId(out, id);
  PutU32(out, size);
  return out;
}

std::vector<uint8_t> RiffHead(const char* id, uint32_t size) {
  std::vector<uint8_t> out = ChunkHead(id, size);
  PutId(out, "WAVE");
  return out;
}

std::vector<uint8_t> Concat(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

struct Decoded {
  std::string verdict;
  std::vector<uint8_t> program;
  WaveInfoRecord info;
  std::string riff_length;  // as the window shows it
};

// Load File, Wave->Z1013 and Save File, as a user would click them.
Decoded Decode(const test::TempDir& dir, const std::string& wav) {
  HeadlessPlatform platform;
  Session s{platform};
  Decoded d;
  platform.QueueFileName(wav);
  Click(s, Command::LoadFile);
  d.info = s.state.WaveInfo;
  d.riff_length = s.form.Label2[4].Caption;
  Click(s, Command::WaveToZ1013);
  d.verdict = s.state.StatusLast >= 0 ? s.state.StatusLines[static_cast<size_t>(s.state.StatusLast)] : "";
  const std::string out = dir.File("out.z80");
  platform.QueueFileName(out);
  Click(s, Command::SaveFile);
  if (std::filesystem::exists(out)) d.program = test::ReadFile(out);
  return d;
}

TEST(BigWave, AProgramPastTwoGiBOfARecordingOfTwoAndAHalfGBDecodes) {
  test::TempDir dir;
  constexpr int64_t kLength = 2'500'000'044;  // RIFF size and data length above 2^31
  constexpr int64_t kData = 44;
  const std::string path = dir.File("big.wav");
  SparseFile file(path, kLength);
  if (!file.sparse()) GTEST_SKIP() << "the file system of " << path << " has no sparse files";

  // 32-bit samples: the fewest sample points for the length, as the whole
  // recording is loaded and scanned
  const test::Z80Program program = Program("FAR", 0x2000, 7);
  file.WriteAt(0, Concat({RiffHead("RIFF", static_cast<uint32_t>(kLength - 8)), FmtStereo(32),
                          ChunkHead("data", static_cast<uint32_t>(kLength - kData))}));
  // frame-aligned, 1 MiB past the first 2 GiB of sample data
  file.WriteAt(kData + (int64_t{1} << 31) + (1 << 20), SignalFrames(dir, program, 32));

  const Decoded d = Decode(dir, path);
  EXPECT_EQ(d.info.DataLength, kLength - kData);
  EXPECT_EQ(d.info.SampleCount, (kLength - kData) / 8);
  EXPECT_EQ(d.riff_length, std::to_string(kLength - 8));
  EXPECT_EQ(d.verdict, "File OK!!!");
  EXPECT_EQ(d.program, test::Z80File(program));
}

// A chunk of nearly 4 GiB before the data: counted in 32 bits, the position
// of the data chunk would wrap round to the start of that chunk's body,
// where another program's signal waits.
TEST(BigWave, TheDataAfterAChunkOfNearlyFourGiBIsFoundByItsSize) {
  test::TempDir dir;
  constexpr uint32_t kJunk = 0xFFFFFFFEu;
  constexpr int64_t kJunkBody = 12 + 24 + 8;
  constexpr int64_t kDataHead = kJunkBody + kJunk;
  const std::vector<uint8_t> real = SignalFrames(dir, Program("REAL", 0x1000, 1));
  const std::vector<uint8_t> hidden = SignalFrames(dir, Program("HIDDEN", 0x3000, 2));
  const int64_t length = kDataHead + 8 + static_cast<int64_t>(real.size());
  const std::string path = dir.File("junk.wav");
  SparseFile file(path, length);
  if (!file.sparse()) GTEST_SKIP() << "the file system of " << path << " has no sparse files";

  file.WriteAt(0, Concat({RiffHead("RIFF", static_cast<uint32_t>(length - 8)), FmtStereo(),
                          ChunkHead("junk", kJunk)}));
  const int64_t wrapped = kDataHead + 8 - (int64_t{1} << 32);
  ASSERT_GE(wrapped, kJunkBody);
  file.WriteAt(wrapped, hidden);
  file.WriteAt(kDataHead, Concat({ChunkHead("data", static_cast<uint32_t>(real.size())), real}));

  const Decoded d = Decode(dir, path);
  EXPECT_EQ(d.info.DataPosition, kDataHead + 8 + 1);
  EXPECT_EQ(d.info.DataLength, static_cast<int64_t>(real.size()));
  EXPECT_EQ(d.verdict, "File OK!!!");
  EXPECT_EQ(d.program, test::Z80File(Program("REAL", 0x1000, 1)));
}

// An RF64 file keeps the real sizes in its ds64 chunk; the 32-bit fields say
// 0xFFFFFFFF. Here the data are followed by another chunk, which the 64-bit
// data size leaves out.
TEST(BigWave, AnRf64FileTakesTheDataLengthFromItsDs64Chunk) {
  test::TempDir dir;
  const std::vector<uint8_t> samples(400, 0x22);
  std::vector<uint8_t> ds64 = ChunkHead("ds64", 28);
  PutU64(ds64, 0);                // RIFF size, not used
  PutU64(ds64, samples.size());   // data size
  PutU64(ds64, samples.size() / 4);
  PutU32(ds64, 0);                // no table
  const std::vector<uint8_t> bytes =
      Concat({RiffHead("RF64", 0xFFFFFFFFu), ds64, FmtStereo(), ChunkHead("data", 0xFFFFFFFFu), samples,
              ChunkHead("LIST", 4), {1, 2, 3, 4}});
  const std::string path = dir.File("rf64.wav");
  test::WriteFile(path, bytes);

  HeadlessPlatform platform;
  Session s{platform};
  ASSERT_TRUE(ReadWaveHeader(s, path));
  const int64_t data_position = 12 + 36 + 24 + 8 + 1;
  EXPECT_EQ(s.state.WaveInfo.DataPosition, data_position);
  EXPECT_EQ(s.state.WaveInfo.DataLength, 400);
  EXPECT_EQ(s.state.WaveInfo.SampleCount, 100);
  EXPECT_TRUE(platform.messages.empty());
}

struct HoleCase {
  const char* name;
  int channels;
  int bits;
};

// The loader steps over the holes of a sparse file instead of reading their
// zeros; what it loads must be what it would read. The file is longer than
// the loader's pieces of about 4 MiB, the second stretch of data begins on a
// file-system block in the middle of a 3- or 6-byte frame, and the last hole
// runs to the end of the file.
class SparseLoadTest : public ::testing::TestWithParam<HoleCase> {};

TEST_P(SparseLoadTest, HolesLoadAsTheZeroSamplesTheyHold) {
  const HoleCase& c = GetParam();
  test::TempDir dir;
  test::WavLayout layout;
  layout.channels = c.channels;
  layout.bits = c.bits;
  const int64_t frames = (int64_t{16} << 20) / (c.channels * c.bits / 8);
  std::vector<int64_t> samples(static_cast<size_t>(frames * c.channels));
  const int64_t top = c.bits == 8 ? 255 : (int64_t{1} << (c.bits - 1)) - 1;
  // never 0, also in the upper 16 bits that a 24-bit sample keeps
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = top - static_cast<int64_t>((i * 7919) % static_cast<size_t>(top / 2));
  const std::vector<uint8_t> bytes = test::BuildWav(layout, samples);

  // written: the header and two stretches of samples; everything else is hole
  const int64_t data = static_cast<int64_t>(test::WavDataOffset(layout));
  const std::pair<int64_t, int64_t> written[] = {{0, data + 10001}, {int64_t{9} << 20, (int64_t{19} << 19) + 77}};
  std::vector<uint8_t> dense(bytes.size(), 0);
  const std::string sparse_path = dir.File("sparse.wav");
  {
    SparseFile sparse(sparse_path, static_cast<int64_t>(bytes.size()));
    if (!sparse.sparse()) GTEST_SKIP() << "the file system of " << sparse_path << " has no sparse files";
    for (auto [from, to] : written) {
      std::vector<uint8_t> part(bytes.begin() + from, bytes.begin() + to);
      sparse.WriteAt(from, part);
      std::copy(part.begin(), part.end(), dense.begin() + from);
    }
    sparse.Keep();
  }
  const std::string dense_path = dir.File("dense.wav");
  test::WriteFile(dense_path, dense);

  auto load = [](const std::string& path) {
    HeadlessPlatform platform;
    Session s{platform};
    platform.QueueFileName(path);
    Click(s, Command::LoadFile);
    EXPECT_TRUE(platform.messages.empty()) << path;
    return std::make_pair(s.state.ChannelA, s.state.ChannelB);
  };
  const auto from_sparse = load(sparse_path);
  const auto from_dense = load(dense_path);
  ASSERT_EQ(from_sparse.first.size(), static_cast<size_t>(frames) + 1);
  EXPECT_TRUE(from_sparse.first == from_dense.first);
  EXPECT_TRUE(from_sparse.second == from_dense.second);
  // the samples of both stretches did arrive, and the holes are silence
  const int64_t frame_bytes = c.channels * c.bits / 8;
  auto frame_at = [&](int64_t byte) { return static_cast<size_t>((byte - data) / frame_bytes + 1); };
  EXPECT_NE(from_sparse.first[1], 0);
  EXPECT_NE(from_sparse.first[frame_at((int64_t{9} << 20) + 64)], 0);
  EXPECT_EQ(from_sparse.first[frame_at(int64_t{6} << 20)], 0);
  EXPECT_EQ(from_sparse.first.back(), 0);
}

INSTANTIATE_TEST_SUITE_P(Formats, SparseLoadTest,
                         ::testing::Values(HoleCase{"u8_mono", 1, 8}, HoleCase{"s16_stereo", 2, 16},
                                           HoleCase{"s24_mono", 1, 24}, HoleCase{"s24_stereo", 2, 24}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(BigWave, InfoShowsARiffLengthAbove2GiBUnsigned) {
  test::TempDir dir;
  test::WavLayout layout;
  layout.riff_size = 3'000'000'000u;
  const std::string path = dir.File("claims.wav");
  test::WriteFile(path, test::BuildWav(layout, std::vector<int64_t>(8, 100)));
  const test::ProcessResult r = test::RunVelmora({"info", path});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find("Riff Length: 3000000000\n"), std::string::npos) << r.out;
}

}  // namespace
}  // namespace velmora
