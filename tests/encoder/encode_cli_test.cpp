// The encode command run as a process: Load File, Z1013->Wave and Save File
// driven from the command line.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "encoder/generate.h"
#include "commands/headless_platform.h"
#include "session/session.h"
#include "support/test_support.h"
#include "support/z80_builder.h"
#include "z1013/z1013_file.h"

namespace velmora {
namespace {

uint32_t U32(const std::vector<uint8_t>& b, size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}
int16_t S16(const std::vector<uint8_t>& b, size_t at) { return static_cast<int16_t>(b[at] | b[at + 1] << 8); }

std::string Shell(const std::string& command) {
  std::string out;
  if (std::FILE* p = ::popen(command.c_str(), "r")) {
    char buf[256];
    while (std::fgets(buf, sizeof buf, p)) out += buf;
    ::pclose(p);
  }
  return out;
}

TEST(EncodeCommand, WritesTheGeneratedSignalAsWave) {
  test::TempDir dir;
  const test::Z80Program program{0x1000, 0x105F, 0x1000, 'C', "CLI", test::PatternBytes(96, 11)};
  const std::string in = dir.File("prog.z80");
  test::WriteFile(in, test::Z80File(program));

  for (int mhz : {1, 2, 4}) {
    SCOPED_TRACE(mhz);
    // the same program generated in this process
    HeadlessPlatform platform;
    Session s{platform};
    SelectOption(s.form.Option3, mhz == 1 ? 0 : mhz == 2 ? 1 : 2);
    LoadZ1013File(s, in);
    ParseZ1013Header(s);
    GenerateWave(s);
    const int32_t n = s.state.WaveInfo.SampleCount;

    const std::string out = dir.File("out" + std::to_string(mhz) + ".wav");
    const test::ProcessResult r = test::RunVelmora({"encode", in, "-o", out, "--clock", std::to_string(mhz)});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const std::vector<uint8_t> wav = test::ReadFile(out);
    ASSERT_EQ(wav.size(), 46u + 4u * n);
    EXPECT_EQ(std::string(wav.begin(), wav.begin() + 4), "RIFF");
    EXPECT_EQ(U32(wav, 4), 4u * n + 38);
    EXPECT_EQ(U32(wav, 16), 18u);
    EXPECT_EQ(U32(wav, 24), 44100u);
    EXPECT_EQ(U32(wav, 42), 4u * n);
    // frames 1 to SampleCount, both channels the same signal
    for (int32_t i = 1; i <= n; ++i) {
      const size_t at = 46 + 4 * static_cast<size_t>(i - 1);
      ASSERT_EQ(S16(wav, at), s.state.ChannelA[i]) << i;
      ASSERT_EQ(S16(wav, at + 2), s.state.ChannelA[i]) << i;
    }
  }
}

TEST(EncodeCommand, WaveIsAcceptedBySox) {
  if (Shell("command -v soxi").empty()) GTEST_SKIP() << "soxi is not installed";
  test::TempDir dir;
  // a header and nothing after it: the header block only
  const std::string in = dir.File("empty.z80");
  test::WriteFile(in, test::Z80File({0x0100, 0x0100, 0x0100, 'C', "EMPTY", {}}));
  const std::string out = dir.File("zeros.wav");
  ASSERT_EQ(test::RunVelmora({"encode", in, "-o", out}).exit_code, 0);
  // sox counts the frames the file's size holds
  const size_t frames = (std::filesystem::file_size(out) - 46) / 4;
  EXPECT_GT(frames, 9000u);
  EXPECT_EQ(Shell("soxi -s '" + out + "'"), std::to_string(frames) + "\n");
  EXPECT_EQ(Shell("soxi -c '" + out + "'"), "2\n");
  EXPECT_EQ(Shell("soxi -r '" + out + "'"), "44100\n");
  EXPECT_EQ(Shell("soxi -b '" + out + "'"), "16\n");
}

TEST(EncodeCommand, TheLargestAmplitudeReachesFullScale) {
  test::TempDir dir;
  const std::string in = dir.File("p.z80");
  test::WriteFile(in, test::Z80File({0x0100, 0x011F, 0x0100, 'C', "LOUD", test::PatternBytes(32)}));
  const std::string out = dir.File("loud.wav");
  const test::ProcessResult r = test::RunVelmora({"encode", in, "-o", out, "--amplitude", "32767"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const std::vector<uint8_t> wav = test::ReadFile(out);
  ASSERT_GT(wav.size(), 46u);
  int16_t lo = 0, hi = 0;
  for (size_t at = 46; at + 1 < wav.size(); at += 2) {
    lo = std::min(lo, S16(wav, at));
    hi = std::max(hi, S16(wav, at));
  }
  EXPECT_EQ(hi, 32767);
  EXPECT_EQ(lo, -32767);
}

TEST(EncodeCommand, UnusableInputExitsWith2) {
  test::TempDir dir;
  const std::string big = dir.File("big.z80");
  test::WriteFile(big, std::vector<uint8_t>(64001, 0));
  const std::string good = dir.File("good.z80");
  test::WriteFile(good, test::Z80File({0x0100, 0x011F, 0x0100, 'C', "GOOD", test::PatternBytes(32)}));
  const std::string bin = dir.File("prog.bin");
  test::WriteFile(bin, test::Z80File({0x0100, 0x011F, 0x0100, 'C', "BIN", test::PatternBytes(32)}));
  struct Case {
    const char* what;
    std::vector<std::string> args;
  } cases[] = {
      {"missing", {"encode", dir.File("none.z80"), "-o", dir.File("a.wav")}},
      {"too big", {"encode", big, "-o", dir.File("b.wav")}},
      {"no such clock", {"encode", good, "-o", dir.File("d.wav"), "--clock", "3"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const test::ProcessResult r = test::RunVelmora(c.args);
    EXPECT_EQ(r.exit_code, 2) << r.err;
    EXPECT_FALSE(r.err.empty());
  }
  EXPECT_FALSE(std::filesystem::exists(dir.File("a.wav")));
  EXPECT_FALSE(std::filesystem::exists(dir.File("b.wav")));
  // the name does not decide what a file is read as
  EXPECT_EQ(test::RunVelmora({"encode", bin, "-o", dir.File("c.wav")}).exit_code, 0);
}

}  // namespace
}  // namespace velmora
