// SPDX-License-Identifier: GPL-3.0-or-later
// The command line run as a process, as a user or a script runs it.
#include <gtest/gtest.h>

#include "support/test_support.h"
#include "support/wav_builder.h"

namespace velmora {
namespace {

using test::RunVelmora;

// The tests run the built program and compare what it prints and returns: the format lines of
// info, its error texts, version and help, and the window's screenshot. For info, the expected
// lines are worked out from the layout and the bytes of the WAV just built, so a new case needs
// little more than a layout and a frame count. Silence supplies zeros, which the first test
// replaces for 8-bit files.
std::vector<int64_t> Silence(size_t values) { return std::vector<int64_t>(values, 0); }

TEST(CliInfo, PrintsTheFormatStripOfAWave) {
  test::TempDir dir;
  struct Case {
    const char* name;
    test::WavLayout layout;
    size_t frames;
    // The length of the fmt chunk as info prints it after Header Type.
    const char* fmt_length;
  };
  test::WavLayout mono8;
  mono8.channels = 1;
  mono8.bits = 8;
  mono8.rate = 11025;
  mono8.fmt_size = 18;
  test::WavLayout listed;
  // The extra chunk moves the samples and lengthens the file, while DataLength must still count
  // samples only.
  listed.before_data = {{"LIST", std::vector<uint8_t>(26, 'i')}};
  const Case cases[] = {{"stereo16.wav", {}, 9336, "16"}, {"mono8.wav", mono8, 1001, "18"},
                        {"listed.wav", listed, 500, "16"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = dir.File(c.name);
    std::vector<int64_t> samples = Silence(c.frames * static_cast<size_t>(c.layout.channels));
    // 8-bit WAV samples are unsigned, so silence is the middle value 128, not 0.
    if (c.layout.bits == 8) samples.assign(samples.size(), 128);
    std::vector<uint8_t> bytes = test::BuildWav(c.layout, samples);
    test::WriteFile(path, bytes);
    // For mono8.wav this is 1001 * 1 * 8 / 8 = 1001, an odd length.
    const size_t data_length = c.frames * static_cast<size_t>(c.layout.channels * c.layout.bits / 8);

    test::ProcessResult r = RunVelmora({"info", path});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    for (const std::string& line : {
             "Channels: " + std::to_string(c.layout.channels),
             "nPoints: " + std::to_string(c.frames),
             "BitsPerSample: " + std::to_string(c.layout.bits),
             "DataLength: " + std::to_string(data_length),
             "Riff Length: " + std::to_string(bytes.size() - 8),
             "SPS: " + std::to_string(c.layout.rate),
             "Header Type: " + std::string(c.fmt_length),
             "Filelength: " + std::to_string(bytes.size()),
         }) {
      // The newline pins the end of the value: without it "nPoints: 500" would also match 5000.
      EXPECT_NE(r.out.find(line + "\n"), std::string::npos) << line << "\n" << r.out;
    }
  }
}

TEST(CliInfo, AFileThatCannotBeReadExitsWithTwoAndSaysWhy) {
  test::TempDir dir;
  std::string no_format = dir.File("noformat.wav");
  test::WriteFile(no_format, std::vector<uint8_t>(64, 'x'));
  struct Case {
    std::string path;
    std::string message;
  } cases[] = {
      {dir.File("missing.wav"), "velmora: File does not exist!\n"},
      {no_format, "velmora: Not a readable recording: neither a WAV file nor a format that libsndfile reads!\n"},
  };
  for (const Case& c : cases) {
    test::ProcessResult r = RunVelmora({"info", c.path});
    EXPECT_EQ(r.exit_code, 2) << c.path;
    // The whole of the error output is compared, so a further line or a changed prefix fails the
    // test.
    EXPECT_EQ(r.err, c.message);
    EXPECT_EQ(r.out, "");
  }
}

TEST(CliInfo, VersionAndHelpAsUsersExpect) {
  test::ProcessResult version = RunVelmora({"--version"});
  EXPECT_EQ(version.exit_code, 0);
  // the first line as GNU tools have it, then the licence the program is released under
  EXPECT_EQ(version.out.substr(0, version.out.find('\n')), "velmora 0.9.0");
  EXPECT_NE(version.out.find("\nLicense GPL-3.0-or-later: GNU GPL version 3 or later"), std::string::npos)
      << version.out;
  EXPECT_EQ(version.out.back(), '\n');

  test::ProcessResult help = RunVelmora({"--help"});
  EXPECT_EQ(help.exit_code, 0);
  EXPECT_NE(help.out.find("info"), std::string::npos) << help.out;

  test::ProcessResult wrong = RunVelmora({"no-such-command"});
  EXPECT_NE(wrong.exit_code, 0);
  EXPECT_NE(wrong.err, "");
}

TEST(CliGui, TheScreenshotIsAPngOfTheLoadedWindow) {
  if (RunVelmora({"--help"}).out.find("gui") == std::string::npos) GTEST_SKIP() << "built without the window";
  test::TempDir dir;
  std::string wav = dir.File("tape.wav");
  test::WriteFile(wav, test::BuildWav({}, Silence(2000)));
  std::string png = dir.File("shot.png");
  // Qt's offscreen platform draws the window without a display.
  test::ProcessResult r = RunVelmora({"gui", "--screenshot", png, wav}, "QT_QPA_PLATFORM=offscreen");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  std::vector<uint8_t> bytes = test::ReadFile(png);
  // This must stop the test, because the checks below read up to byte 19 without a bounds check.
  ASSERT_GT(bytes.size(), 24u);
  const uint8_t signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  EXPECT_TRUE(std::equal(signature, signature + 8, bytes.begin()));
  // A PNG keeps its width big-endian at byte 16, after the 8-byte signature and the length and
  // type of the first chunk. Bytes 00 00 02 BC would give 700, the least accepted.
  const uint32_t width = (bytes[16] << 24) | (bytes[17] << 16) | (bytes[18] << 8) | bytes[19];
  EXPECT_GE(width, 700u);

  test::ProcessResult missing = RunVelmora({"gui", "--screenshot", png, dir.File("gone.wav")},
                                           "QT_QPA_PLATFORM=offscreen");
  // The picture from the first run is still in place, so the code and the message are what is
  // checked.
  EXPECT_EQ(missing.exit_code, 2);
  EXPECT_NE(missing.err.find("velmora: File not found: "), std::string::npos) << missing.err;
}

}  // namespace
}  // namespace velmora
