// SPDX-License-Identifier: GPL-3.0-or-later
// The commands on recordings in other containers than WAV, run as the built
// program: the same tape as FLAC, Ogg Vorbis, MP3 and AIFF, each named
// without an extension, since the content decides how a file is read.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <filesystem>
#include <sstream>

#include <nlohmann/json.hpp>

#include "recording/wav.h"
#include "support/sound_writer.h"
#include "support/test_support.h"
#include "support/z80_builder.h"

namespace velmora {
namespace {

// Each test starts from one 192-byte program that the fixture encodes to a WAV, whose samples it
// then keeps in memory. Write stores those same samples in another container, and the tests run
// the built commands on the result, comparing files and logs with the program or with the WAV's
// own run. So the constructor has to fill the samples before Write can be used. Logs are split
// into lines so that whole lines can be compared, dropped or rewritten.
std::vector<std::string> LinesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Takes the list by value, so the caller's log stays intact. Only lines equal to the whole text
// go, however often they occur; if there are none, the list comes back unchanged.
std::vector<std::string> Without(std::vector<std::string> lines, const std::string& line) {
  std::erase(lines, line);
  return lines;
}

// The lossless flag selects both the sample type Write hands over and whether decode's log must
// match the WAV's. The last two strings are the texts info must print, which for the lossy kinds
// means 32 bits, as they are read as float.
struct Kind {
  const char* name;
  test::SoundLayout layout;
  bool lossless;
  const char* container;
  const char* bits;
};

// The first entry has to stay the lossless FLAC one: the sample count check and the cut file test
// pick it by index.
const Kind kKinds[] = {
    {"FLAC", {SF_FORMAT_FLAC | SF_FORMAT_PCM_16}, true, "FLAC", "16"},
    {"AIFF", {SF_FORMAT_AIFF | SF_FORMAT_PCM_16}, true, "AIFF", "16"},
    {"Ogg Vorbis", {SF_FORMAT_OGG | SF_FORMAT_VORBIS, 2, 44100, 0.5}, false, "Ogg Vorbis", "32"},
    {"MP3", {SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 2, 44100, -1, 160}, false, "MP3", "32"},
};

struct CompressedCli : ::testing::Test {
  test::TempDir dir;
  test::Z80Program program;
  std::string wav;
  // Samples of channel 0 and channel 1, one entry per frame, so both have the same length and
  // Write can pair them by index.
  std::vector<int16_t> a, b;

  // The addresses include both ends: 0x10BF - 0x1000 + 1 = 192, the number of pattern bytes. A
  // constructor cannot use ASSERT, so failures here are only recorded and the test body still
  // runs.
  CompressedCli() {
    program.load = 0x1000;
    program.end = 0x10BF;
    program.start = 0x1000;
    program.name = "PACKED";
    program.data = test::PatternBytes(192, 9);
    test::WriteFile(dir.File("p.z80"), test::Z80File(program));
    std::filesystem::create_directory(dir.File("wav"));
    wav = dir.File("wav/tape");
    EXPECT_EQ(test::RunVelmora({"encode", dir.File("p.z80"), "-o", wav, "--clock", "1"}).exit_code, 0);
    const recording::RecordingRead r = recording::ReadWavFile(wav);
    EXPECT_TRUE(r.ok) << r.error;
    // With r.ok in the condition, a failed read leaves both vectors empty instead of indexing
    // channels that may not be there.
    for (size_t i = 0; r.ok && i < r.recording.frames(); ++i) {
      a.push_back(r.recording.channels[0].narrow[i]);
      b.push_back(r.recording.channels[1].narrow[i]);
    }
  }

  // The tape in the container, at dir/NAME/tape.
  std::string Write(const Kind& k) {
    // An existing folder is no error here, so a test may write the same kind twice; the second
    // call writes to the same path.
    std::filesystem::create_directory(dir.File(k.name));
    const std::string path = dir.File(std::string(k.name) + "/tape");
    std::string error;
    bool ok;
    if (k.lossless) {
      std::vector<int64_t> v;
      // Interleaves the frames: a[0], b[0], a[1], b[1] and so on.
      for (size_t i = 0; i < a.size(); ++i) v.insert(v.end(), {a[i], b[i]});
      ok = test::WriteSound(path, k.layout, 16, v, &error);
    } else {
      std::vector<float> v;
      // Scales 16-bit samples to floats from -1 up to just below 1: -32768 becomes -1.0 and 16384
      // becomes 0.5.
      for (size_t i = 0; i < a.size(); ++i) v.insert(v.end(), {a[i] / 32768.0f, b[i] / 32768.0f});
      ok = test::WriteSoundFloat(path, k.layout, v, &error);
    }
    EXPECT_TRUE(ok) << error;
    return path;
  }
};

TEST_F(CompressedCli, DecodeReadsEveryContainerAndALosslessOneAsItsWav) {
  const test::ProcessResult from_wav = test::RunVelmora({"decode", wav, "-o", dir.File("wav.z80"), "--clock", "1"});
  ASSERT_EQ(from_wav.exit_code, 0) << from_wav.err;
  for (const Kind& k : kKinds) {
    SCOPED_TRACE(k.name);
    const std::string path = Write(k);
    const std::string out = dir.File(std::string(k.name) + ".z80");
    const test::ProcessResult r = test::RunVelmora({"decode", path, "-o", out, "--clock", "1"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    // Lossy samples differ from the originals, yet the decoded program must still match byte for
    // byte.
    EXPECT_EQ(test::ReadFile(out), test::Z80File(program));
    const std::string read_line = std::string(k.container) + ", 44100 Hz, 2 channels, " +
                                  (k.lossless ? "16 bits" : "32-bit float") + ": read through libsndfile";
    const std::vector<std::string> lines = LinesOf(r.err);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], "Reading Header!");
    EXPECT_EQ(lines[1], read_line);
    // Lossy kinds stop here, since changed samples may change what the log reports.
    if (!k.lossless) continue;
    // the same log but for the line that says how the file was read, and the
    // WAV loader's look for the data chunk
    EXPECT_EQ(r.out, from_wav.out);
    std::vector<std::string> as_wav = Without(lines, read_line);
    // Lines that begin with the input's path get the WAV's path instead, so that the differing
    // folder does not count as a difference.
    for (std::string& line : as_wav)
      if (line.starts_with(path)) line = wav + line.substr(path.size());
    EXPECT_EQ(as_wav, Without(LinesOf(from_wav.err), "Looking for file position"));
  }
}

TEST_F(CompressedCli, InfoNamesTheFormat) {
  struct Expect {
    std::string path;
    const char* container;
    const char* bits;
  };
  std::vector<Expect> cases = {{wav, "WAV", "16"}};
  // Write runs while the list is built, so every recording is on disk before the first info call.
  for (const Kind& k : kKinds) cases.push_back({Write(k), k.container, k.bits});
  for (const Expect& c : cases) {
    SCOPED_TRACE(c.container);
    const test::ProcessResult r = test::RunVelmora({"info", c.path});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    const std::vector<std::string> lines = LinesOf(r.out);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], std::string("Format: ") + c.container);
    for (const std::string& line : {std::string("Channels: 2"), std::string("SPS: 44100"),
                                    std::string("BitsPerSample: ") + c.bits}) {
      // Compares whole lines, so "Channels: 2" is not satisfied by a line such as "Channels: 20".
      EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << line << "\n" << r.out;
    }
    const test::ProcessResult json = test::RunVelmora({"info", "--json", c.path});
    EXPECT_EQ(json.exit_code, 0) << json.err;
    const nlohmann::json report = nlohmann::json::parse(json.out);
    EXPECT_EQ(report["container"], c.container);
    EXPECT_EQ(report["format"]["channels"], 2);
  }
  // a lossless copy holds the same samples, so the same count
  const test::ProcessResult w = test::RunVelmora({"info", wav});
  const test::ProcessResult f = test::RunVelmora({"info", Write(kKinds[0])});
  // Gives the whole matching line, or an empty string if there is none. Two empty results would
  // compare equal, which is why the WAV's line is also checked against the known frame count.
  const auto points = [](const std::string& out) {
    for (const std::string& line : LinesOf(out))
      if (line.starts_with("nPoints: ")) return line;
    return std::string();
  };
  EXPECT_EQ(points(f.out), points(w.out));
  EXPECT_EQ(points(w.out), "nPoints: " + std::to_string(a.size()));
}

TEST_F(CompressedCli, ScanAndPlotReadThemToo) {
  for (const Kind& k : kKinds) {
    SCOPED_TRACE(k.name);
    const std::string path = Write(k);
    const std::string folder = dir.File(std::string(k.name) + "-scan");
    const test::ProcessResult scan = test::RunVelmora({"scan", path, "-o", folder});
    EXPECT_EQ(scan.exit_code, 0) << scan.err;
    // The file name comes from the name in the tape's header, not from the recording, which is
    // called tape for every kind.
    EXPECT_EQ(test::ReadFile(folder + "/PACKED.z80"), test::Z80File(program)) << scan.out;
    const std::string png = dir.File(std::string(k.name) + ".png");
    const test::ProcessResult plot = test::RunVelmora({"plot", path, "-o", png});
    EXPECT_EQ(plot.exit_code, 0) << plot.err;
    EXPECT_GT(std::filesystem::file_size(png), 0u);
  }
}

TEST_F(CompressedCli, ACutFileDecodesWhatItHoldsAndSaysSo) {
  const std::string path = Write(kKinds[0]);
  // Half the bytes go but the header at the front survives, so it still states the full frame
  // count, a.size(), which the message below must quote.
  std::filesystem::resize_file(path, std::filesystem::file_size(path) / 2);
  const test::ProcessResult r = test::RunVelmora({"decode", path, "-o", dir.File("cut.z80"), "--clock", "1"});
  // the tape ends inside the program: not OK, yet what was read is kept
  EXPECT_EQ(r.exit_code, 1) << r.err;
  EXPECT_NE(r.err.find("The FLAC stream holds "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find(", its header says " + std::to_string(a.size()) + "\n"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("File is not OK!!!"), std::string::npos) << r.err;

  // cut inside its header, it is refused with libsndfile's reason
  std::filesystem::resize_file(path, 20);
  for (const char* command : {"info", "decode", "scan"}) {
    SCOPED_TRACE(command);
    std::vector<std::string> args = {command, path};
    // Only decode and scan are given an output. For scan it names a folder, so the check below
    // covers a folder created too early as well as a file.
    if (command != std::string("info")) args.insert(args.end(), {"-o", dir.File("none")});
    const test::ProcessResult refused = test::RunVelmora(args);
    EXPECT_EQ(refused.exit_code, 2);
    EXPECT_NE(refused.err.find("Not a readable FLAC file: "), std::string::npos) << refused.err;
    EXPECT_FALSE(std::filesystem::exists(dir.File("none")));
  }
}

}  // namespace
}  // namespace velmora
