// SPDX-License-Identifier: GPL-3.0-or-later
#include "wave/wave_writer.h"

#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>

#include <filesystem>
#include <string>
#include <vector>

#include "commands/form1_handlers.h"
#include "commands/headless_platform.h"
#include "session/session.h"
#include "support/test_support.h"
#include "support/wav_builder.h"
#include "wave/wave_header.h"
#include "wave/wave_samples.h"

namespace velmora {
namespace {

using test::BuildWav;
using test::GetI16;
using test::GetId;
using test::GetU16;
using test::GetU32;
using test::ReadFile;
using test::TempDir;
using test::WavLayout;

// Fills a session with samples, saves them as a WAV file in a temporary folder and checks the
// bytes on disk, the messages shown and what is left behind after a failure. The session runs on a
// headless platform and gets its samples either from a computed ramp or from a WAV file that is
// loaded first. What was saved is then read back raw, through the loader or through libsndfile.
// Tests that open an OutputFile themselves follow the order create, header, data, close, and each
// writer returns the next position counted from one.
struct Fixture {
  HeadlessPlatform platform;
  // Members are initialised in declaration order, so platform has to stay above the session built
  // from it.
  Session s{platform};
  TempDir dir;

  // The generator's layout: 44100 Hz, 16-bit stereo, samples from index 0 to N.
  void Generated(int32_t n) {
    WaveInfoRecord& w = s.state.WaveInfo;
    w.ChunkId = "fmt ";
    w.FmtLength = 18;
    w.FormatTag = 1;
    w.Channels = 2;
    w.SamplesPerSec = 44100;
    w.AvgBytesPerSec = 176400;
    w.BlockAlign = 4;
    w.BitsPerSample = 16;
    w.SampleCount = n;
    // One element more than the sample count, because the ramp runs from index 0 up to and
    // including n.
    s.state.ChannelA.resize(static_cast<size_t>(n) + 1);
    s.state.ChannelB.resize(static_cast<size_t>(n) + 1);
    for (int32_t i = 0; i <= n; ++i) {
      // The cast wraps for long signals: at i = 31768 the sum is 32768, which is stored as -32768.
      // The tests compare with the stored values, so the wrap does no harm.
      s.state.ChannelA[i] = static_cast<int16_t>(1000 + i);
      s.state.ChannelB[i] = static_cast<int16_t>(-1000 - i);
    }
  }
  void Load(const std::string& path) {
    // ShowWaveInfo takes no path argument, so the text box must hold the path before it is called.
    s.form.txtReadF.Text = path;
    ShowWaveInfo(s);
    LoadWaveSamples(s, path);
  }
};

// Holds the header values that differ from test to test; ExpectHeader fixes the others itself. The
// data field counts bytes, not frames.
struct Layout {
  uint16_t channels;
  uint32_t rate;
  uint32_t avg;
  uint16_t align;
  uint32_t data;
};

void ExpectHeader(const std::vector<uint8_t>& f, const Layout& l) {
  // Stops here on a short file, so the reads below stay inside the vector. 46 is 12 bytes of RIFF
  // and WAVE, 8 + 18 for the fmt chunk and 8 for the data chunk's id and length.
  ASSERT_GE(f.size(), 46u);
  EXPECT_EQ(GetId(f, 0), "RIFF");
  // The RIFF length leaves out its own 8 bytes: 46 - 8 = 38 plus the data. Five stereo frames give
  // 20 + 38 = 58.
  EXPECT_EQ(GetU32(f, 4), l.data + 38);
  EXPECT_EQ(GetId(f, 8), "WAVE");
  EXPECT_EQ(GetId(f, 12), "fmt ");
  EXPECT_EQ(GetU32(f, 16), 18u);
  EXPECT_EQ(GetU16(f, 20), 1u);
  EXPECT_EQ(GetU16(f, 22), l.channels);
  EXPECT_EQ(GetU32(f, 24), l.rate);
  EXPECT_EQ(GetU32(f, 28), l.avg);
  EXPECT_EQ(GetU16(f, 32), l.align);
  EXPECT_EQ(GetU16(f, 34), 16u);
  // An 18-byte fmt chunk ends with the length of its extension. It is 0 here, and the data id
  // follows at 38.
  EXPECT_EQ(GetU16(f, 36), 0u);
  EXPECT_EQ(GetId(f, 38), "data");
  EXPECT_EQ(GetU32(f, 42), l.data);
  EXPECT_EQ(f.size(), 46u + l.data);
}

TEST(SaveWave, GeneratedSignalGivesHeaderAndFramesOneToN) {
  // 70000 is more than a 16-bit counter can hold, so a frame count cut to 16 bits would show up
  // here.
  for (int32_t n : {1, 5, 70000}) {
    SCOPED_TRACE(n);
    Fixture f;
    f.Generated(n);
    std::string path = f.dir.File("gen.wav");
    SaveWave(f.s, path);
    auto bytes = ReadFile(path);
    ExpectHeader(bytes, {2, 44100, 176400, 4, static_cast<uint32_t>(4 * n)});
    // index 0 is not written; the last frame written is the one at index N
    for (int32_t k = 1; k <= n; ++k) {
      // Frame k starts 4 bytes after frame k - 1: k = 1 is at byte 46, k = 2 at byte 50.
      const size_t at = 46 + 4 * static_cast<size_t>(k - 1);
      ASSERT_EQ(GetI16(bytes, at), f.s.state.ChannelA[k]) << k;
      ASSERT_EQ(GetI16(bytes, at + 2), f.s.state.ChannelB[k]) << k;
    }
    EXPECT_TRUE(f.platform.messages.empty());
    EXPECT_EQ(f.s.state.StatusLast, 0);  // nothing logged on success
  }
}

TEST(SaveWave, LoadedRecordingsComeOutAsConsistentSixteenBitFiles) {
  struct Case {
    const char* name;
    int channels, bits;
    std::vector<int64_t> samples;
    std::vector<int16_t> written;  // interleaved as saved
    bool mono_message;
  };
  // In the 24-bit row the upper 16 bits survive, rounded down rather than towards zero: 0x123456
  // becomes 0x1234, but -0x123456 becomes -0x1235.
  const Case cases[] = {
      {"16-bit mono", 1, 16, {-5, 7, 32767, -32768}, {-5, 7, 32767, -32768}, true},
      {"16-bit stereo", 2, 16, {1, 2, 3, 4}, {1, 2, 3, 4}, false},
      // 8-bit values stand in the buffers as 0 to 255 and are written as such, declared as 16 bits
      {"8-bit mono", 1, 8, {0, 128, 255}, {0, 128, 255}, true},
      {"8-bit stereo", 2, 8, {1, 2, 250, 251}, {1, 2, 250, 251}, false},
      {"24-bit stereo", 2, 24, {0x123456, -0x123456}, {0x1234, -0x1235}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    WavLayout layout;
    layout.channels = c.channels;
    layout.bits = c.bits;
    layout.rate = 22050;
    std::string in = f.dir.File("in.wav");
    test::WriteFile(in, BuildWav(layout, c.samples));
    f.Load(in);
    // Loading must be silent, so that a message found after the save can only come from the save.
    ASSERT_TRUE(f.platform.messages.empty());
    std::string out = f.dir.File("out.wav");
    SaveWave(f.s, out);
    auto bytes = ReadFile(out);
    const auto ch = static_cast<uint16_t>(c.channels);
    // Rate and frame size follow from the 16 bits written, not from the source's width: 8-bit mono
    // at 22050 Hz is declared with 44100 bytes per second and 2 bytes per frame.
    ExpectHeader(bytes, {ch, 22050, 22050u * 2 * ch, static_cast<uint16_t>(2 * ch),
                         static_cast<uint32_t>(2 * c.written.size())});
    for (size_t i = 0; i < c.written.size(); ++i) EXPECT_EQ(GetI16(bytes, 46 + 2 * i), c.written[i]) << i;
    EXPECT_EQ(f.platform.messages, c.mono_message ? std::vector<std::string>{"Mono-Ausgabe"}
                                                  : std::vector<std::string>{});
  }
}

TEST(SaveWave, FmtOfSixteenBytesComesBackAsEighteenAndLoadsTheSame) {
  Fixture f;
  std::vector<int64_t> samples;
  // The values run from -30000 to 8703 (399 * 97 = 38703, less 30000), so they fit 16 bits and no
  // two are the same.
  for (int i = 0; i < 400; ++i) samples.push_back((i * 97) % 60001 - 30000);
  std::string in = f.dir.File("in.wav");
  test::WriteFile(in, BuildWav(WavLayout{}, samples));
  f.Load(in);
  // Copies taken before the save, so the comparison below does not depend on SaveWave leaving the
  // buffers alone.
  auto loaded_a = f.s.state.ChannelA;
  auto loaded_b = f.s.state.ChannelB;
  std::string out = f.dir.File("out.wav");
  SaveWave(f.s, out);
  auto bytes = ReadFile(out);
  EXPECT_EQ(GetU32(bytes, 16), 18u);
  EXPECT_EQ(GetId(bytes, 38), "data");

  // A fresh session, so its buffers hold only what came from the saved file.
  Fixture again;
  again.Load(out);
  // The samples start at byte offset 46, which is position 47 when counted from one.
  EXPECT_EQ(again.s.state.WaveInfo.DataPosition, 47);
  EXPECT_EQ(again.s.state.ChannelA, loaded_a);
  EXPECT_EQ(again.s.state.ChannelB, loaded_b);
}

TEST(SaveWave, ReplacesALongerFileAsAWhole) {
  Fixture f;
  std::string path = f.dir.File("old.wav");
  // Much longer than the new file, so old bytes left at the end would show in the size. The mode
  // set next must carry over to the replacement.
  test::WriteFile(path, std::vector<uint8_t>(100000, 0xEE));
  ::chmod(path.c_str(), 0640);
  f.Generated(10);
  SaveWave(f.s, path);
  auto bytes = ReadFile(path);
  EXPECT_EQ(bytes.size(), 46u + 40u);
  EXPECT_TRUE(f.platform.messages.empty());
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  // no temporary file is left beside it
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(f.dir.path()), {}), 1);
}

TEST(SaveWave, PathThatCannotTakeTheFileGivesAMessageAndNoFile) {
  struct Case {
    const char* name;
    std::string sub;  // relative to the temporary folder
  };
  for (const Case& c : {Case{"missing folder", "no/such/folder/out.wav"}, Case{"a folder", "taken"}}) {
    SCOPED_TRACE(c.name);
    Fixture f;
    // Made in both cases, so the folder has exactly one entry before the save and a second one
    // afterwards would be a leftover.
    std::filesystem::create_directory(f.dir.path() / "taken");
    f.Generated(3);
    std::string path = f.dir.File(c.sub);
    SaveWave(f.s, path);
    ASSERT_EQ(f.platform.messages.size(), 1u);
    // Finding the text at position 0 tests for a prefix; more text may follow the path.
    EXPECT_EQ(f.platform.messages[0].rfind("File cannot be created: " + path, 0), 0u) << f.platform.messages[0];
    // Asks for a regular file rather than for existence, since in the second case the path does
    // exist, as a folder.
    EXPECT_FALSE(std::filesystem::is_regular_file(path));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(f.dir.path()), {}), 1);
  }
}

// A write that fails half-way (here: the file size limit, as a full disk
// would) keeps the old file, removes the partial one and says so.
TEST(SaveWave, FailedWriteKeepsTheOldFileAndSaysSo) {
  Fixture f;
  std::string path = f.dir.File("old.wav");
  test::WriteFile(path, {1, 2, 3});
  f.Generated(100000);
  // The limit and the ignored signal apply to a whole process, so a child takes them on and the
  // test runner stays unaffected.
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // By default this signal ends the process when the limit is passed. Ignored, it lets the write
    // return an error that SaveWave can handle.
    std::signal(SIGXFSZ, SIG_IGN);
    // 8192 bytes let the write begin but not finish: 100000 stereo frames need 400046 bytes.
    rlimit limit{8192, 8192};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    SaveWave(f.s, path);
    const auto& m = f.platform.messages;
    bool told = m.size() == 1 && m[0].rfind("File cannot be written: " + path, 0) == 0;
    // Leaves without running destructors, so the child's copy of the fixture does nothing to the
    // folder the parent still checks. The exit code carries the result, as the child's memory is
    // not shared.
    std::_Exit(told ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "no message, or not the one expected";
  EXPECT_EQ(ReadFile(path), (std::vector<uint8_t>{1, 2, 3}));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(f.dir.path()), {}), 1);
}

TEST(OutputFile, UnfinishedFileNeverAppearsUnderItsName) {
  Fixture f;
  std::string path = f.dir.File("keep.wav");
  test::WriteFile(path, {1, 2, 3});
  {
    OutputFile out = CreateOutputFile(f.s, path);
    ASSERT_TRUE(out.IsOpen());
    uint8_t junk[10] = {};
    ASSERT_TRUE(out.Write(junk, sizeof junk));
    // Ten bytes are written, so the next one would be number 11.
    EXPECT_EQ(out.Position(), 11);
    // dropped without CloseOutputFile, as when a write fails half-way
  }
  EXPECT_EQ(ReadFile(path), (std::vector<uint8_t>{1, 2, 3}));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(f.dir.path()), {}), 1);
}

TEST(WriteWave, FileThatIsNotOpenIsRefusedByBothWriters) {
  Fixture f;
  f.Generated(4);
  OutputFile none;
  // Positions count from one, so 0 cannot be mistaken for a place in the file.
  EXPECT_EQ(WriteWaveHeader(f.s, none, f.s.state.WaveInfo), 0);
  EXPECT_EQ(WriteWaveData(f.s, none, 47, f.s.state.WaveInfo), 0);
  EXPECT_EQ(f.platform.messages, (std::vector<std::string>{"Invalid file handle!", "Invalid file handle!"}));
}

TEST(WriteWave, PositionsCountFromOne) {
  Fixture f;
  f.Generated(6);
  OutputFile out = CreateOutputFile(f.s, f.dir.File("p.wav"));
  ASSERT_TRUE(out.IsOpen());
  EXPECT_EQ(WriteWaveHeader(f.s, out, f.s.state.WaveInfo), 47);
  // Six frames of 4 bytes make 24 bytes, so the next free position is 71.
  EXPECT_EQ(WriteWaveData(f.s, out, 47, f.s.state.WaveInfo), 47 + 24);
  EXPECT_TRUE(CloseOutputFile(f.s, out));
}

// libsndfile, written by others, must read what SaveWave writes as we meant it.
TEST(SaveWave, LibsndfileReadsTheSameFrames) {
  for (int channels : {1, 2}) {
    SCOPED_TRACE(channels);
    Fixture f;
    f.Generated(5000);
    // Generated always describes stereo. For mono the channel count, byte rate (88200) and frame
    // size (2) must change together, or the header would contradict itself.
    f.s.state.WaveInfo.Channels = static_cast<int16_t>(channels);
    f.s.state.WaveInfo.AvgBytesPerSec = 44100 * 2 * channels;
    f.s.state.WaveInfo.BlockAlign = 2 * channels;
    std::string path = f.dir.File("lib.wav");
    SaveWave(f.s, path);

    // Zeroed because sf_open expects an empty format field when it opens a file for reading.
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
    EXPECT_EQ(info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    EXPECT_EQ(info.channels, channels);
    EXPECT_EQ(info.samplerate, 44100);
    ASSERT_EQ(info.frames, 5000);
    std::vector<short> got(static_cast<size_t>(info.frames * channels));
    EXPECT_EQ(sf_readf_short(file, got.data(), info.frames), info.frames);
    sf_close(file);
    for (int k = 1; k <= 5000; ++k) {
      // The file's first frame is buffer index 1, so k = 1 is found at got[0]. In a mono file only
      // ChannelA is there to compare.
      const size_t at = static_cast<size_t>((k - 1) * channels);
      ASSERT_EQ(got[at], f.s.state.ChannelA[k]) << k;
      if (channels == 2) {
        ASSERT_EQ(got[at + 1], f.s.state.ChannelB[k]) << k;
      }
    }
  }
}

}  // namespace
}  // namespace velmora
