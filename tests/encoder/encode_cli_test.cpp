// SPDX-License-Identifier: GPL-3.0-or-later
// The encode command run as a process: Load File, Z1013->Wave and Save File
// driven from the command line.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "encoder/generate.h"
#include "commands/form1_handlers.h"
#include "commands/headless_platform.h"
#include "session/session.h"
#include "support/test_support.h"
#include "support/z80_builder.h"
#include "z1013/z1013_file.h"

namespace velmora {
namespace {

// Runs the encode command as a separate process and checks the WAV it writes, its exit code and
// its messages on stderr. The expected samples come from a Session in the test process, which
// takes the same input through load, header parse and generation at the same clock. For raw memory
// images the check goes the other way: Decode loads the WAV into a Session and turns it back into
// a program. U32 and S16 pick little-endian values out of the file's bytes, and Shell puts the
// same file before soxi. Each test keeps its files in a TempDir of its own.
uint32_t U32(const std::vector<uint8_t>& b, size_t at) {
  // The top byte is widened to unsigned before the shift, because a value of 0x80 or more moved up
  // by 24 would reach the sign bit of an int. The lower three bytes fit an int as they are.
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}
// The cast brings back the sign: bytes 01 80 give 0x8001, which is 32769 as an int and -32767 as a
// sample.
int16_t S16(const std::vector<uint8_t>& b, size_t at) { return static_cast<int16_t>(b[at] | b[at + 1] << 8); }

// Returns what the command prints on stdout, newlines included. The exit status is dropped, and a
// failed popen gives an empty string, the same as a command that prints nothing.
std::string Shell(const std::string& command) {
  std::string out;
  if (std::FILE* p = ::popen(command.c_str(), "r")) {
    // Only the piece size, not a limit on the line length: fgets hands over at most 255 characters
    // at a time and the pieces are joined.
    char buf[256];
    while (std::fgets(buf, sizeof buf, p)) out += buf;
    ::pclose(p);
  }
  return out;
}

TEST(EncodeCommand, WritesTheGeneratedSignalAsWave) {
  test::TempDir dir;
  // 0x1000 to 0x105F is 96 bytes, exactly the data supplied, so the file has three full blocks and
  // needs no zeros up to the end address.
  const test::Z80Program program{0x1000, 0x105F, 0x1000, 'C', "CLI", test::PatternBytes(96, 11)};
  const std::string in = dir.File("prog.z80");
  test::WriteFile(in, test::Z80File(program));

  for (int mhz : {1, 2, 4}) {
    SCOPED_TRACE(mhz);
    // the same program generated in this process
    HeadlessPlatform platform;
    // A new session for every clock, so that no samples or form settings carry over from the
    // previous round.
    Session s{platform};
    // Option3 is indexed by position, not by frequency: 1, 2 and 4 MHz are the indexes 0, 1 and 2.
    SelectOption(s.form.Option3, mhz == 1 ? 0 : mhz == 2 ? 1 : 2);
    // The order matters: the header is parsed from the loaded words, and the generator takes its
    // block addresses from the parsed header.
    LoadZ1013File(s, in);
    ParseZ1013Header(s);
    GenerateWave(s);
    const int32_t n = s.state.WaveInfo.SampleCount;

    const std::string out = dir.File("out" + std::to_string(mhz) + ".wav");
    const test::ProcessResult r = test::RunVelmora({"encode", in, "-o", out, "--clock", std::to_string(mhz)});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const std::vector<uint8_t> wav = test::ReadFile(out);
    // The 46 bytes are 12 for RIFF and WAVE, 8 + 18 for the fmt chunk and 8 for the data chunk's
    // head. Each frame adds 4 bytes, two channels of 16 bits. This has to hold before the loop
    // below may index the bytes.
    ASSERT_EQ(wav.size(), 46u + 4u * n);
    EXPECT_EQ(std::string(wav.begin(), wav.begin() + 4), "RIFF");
    // The RIFF size leaves out its own 8-byte head: 46 - 8 = 38, plus the frames.
    EXPECT_EQ(U32(wav, 4), 4u * n + 38);
    EXPECT_EQ(U32(wav, 16), 18u);
    EXPECT_EQ(U32(wav, 24), 44100u);
    EXPECT_EQ(U32(wav, 42), 4u * n);
    // frames 1 to SampleCount, both channels the same signal
    for (int32_t i = 1; i <= n; ++i) {
      // ChannelA is read from index 1 while the frames in the file start at 0, hence i - 1: sample
      // 1 is at byte 46 and sample 2 at byte 50.
      const size_t at = 46 + 4 * static_cast<size_t>(i - 1);
      ASSERT_EQ(S16(wav, at), s.state.ChannelA[i]) << i;
      ASSERT_EQ(S16(wav, at + 2), s.state.ChannelA[i]) << i;
    }
  }
}

TEST(EncodeCommand, WaveIsAcceptedBySox) {
  // The shell prints a path only if it finds soxi, so empty output means there is nothing to
  // compare with and the test is skipped.
  if (Shell("command -v soxi").empty()) GTEST_SKIP() << "soxi is not installed";
  test::TempDir dir;
  // a header and nothing after it: the header block only
  const std::string in = dir.File("empty.z80");
  test::WriteFile(in, test::Z80File({0x0100, 0x0100, 0x0100, 'C', "EMPTY", {}}));
  const std::string out = dir.File("zeros.wav");
  ASSERT_EQ(test::RunVelmora({"encode", in, "-o", out}).exit_code, 0);
  // sox counts the frames the file's size holds
  const size_t frames = (std::filesystem::file_size(out) - 46) / 4;
  // A floor for the length: without it, a file with no signal could agree with soxi on zero frames
  // and still pass.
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
  // 32767 is the largest amplitude used without being limited, so the peaks must arrive in the
  // file unchanged.
  const test::ProcessResult r = test::RunVelmora({"encode", in, "-o", out, "--amplitude", "32767"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const std::vector<uint8_t> wav = test::ReadFile(out);
  ASSERT_GT(wav.size(), 46u);
  int16_t lo = 0, hi = 0;
  // Steps by sample rather than by frame, so both channels count. Testing at + 1 keeps S16 inside
  // the buffer.
  for (size_t at = 46; at + 1 < wav.size(); at += 2) {
    lo = std::min(lo, S16(wav, at));
    hi = std::max(hi, S16(wav, at));
  }
  EXPECT_EQ(hi, 32767);
  // The half-waves swing equally to both sides of zero, so the lowest sample is -32767 and not the
  // -32768 that 16 bits would allow.
  EXPECT_EQ(lo, -32767);
}

TEST(EncodeCommand, UnusableInputExitsWith2) {
  test::TempDir dir;
  const std::string big = dir.File("big.z80");
  test::WriteFile(big, std::vector<uint8_t>(64001, 0));
  const std::string good = dir.File("good.z80");
  test::WriteFile(good, test::Z80File({0x0100, 0x011F, 0x0100, 'C', "GOOD", test::PatternBytes(32)}));
  const std::string bin = dir.File("prog.bin");
  // Has a complete header under another extension; the last check of this test expects it to be
  // encoded without --load.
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
    // The exit code alone is not enough: a refusal must also say something on stderr.
    EXPECT_FALSE(r.err.empty());
  }
  // A refused input must not leave an output file behind, not even an empty one.
  EXPECT_FALSE(std::filesystem::exists(dir.File("a.wav")));
  EXPECT_FALSE(std::filesystem::exists(dir.File("b.wav")));
  // the name does not decide what a file is read as
  EXPECT_EQ(test::RunVelmora({"encode", bin, "-o", dir.File("c.wav")}).exit_code, 0);
}

// Load File on a recording and Wave->Z1013, in this process.
struct ReadBack {
  // The last status line: the listener overwrites it each time, so after both clicks it holds the
  // outcome of the decoding.
  std::string verdict;
  Z1013Header header;
  std::vector<uint8_t> file;  // with the header, as Save File writes it
};
// Plays the user's part: set the clock, load the recording, decode it. The clock must be the one
// the wave was made for, as the half-wave lengths depend on it.
ReadBack Decode(const std::string& wav, int mhz) {
  HeadlessPlatform platform;
  Session s{platform};
  ReadBack r;
  s.StatusListener = [&r](const std::string& line) { r.verdict = line; };
  SelectOption(s.form.Option3, mhz == 1 ? 0 : mhz == 2 ? 1 : 2);
  // Queued before the click, since no user is there to choose a file when Load File runs.
  platform.QueueFileName(wav);
  Click(s, Command::LoadFile);
  Click(s, Command::WaveToZ1013);
  r.header = s.state.Header;
  r.file = Z1013FileBytes(s.state, true);
  return r;
}

TEST(EncodeCommand, MemoryImageGetsAHeaderFromTheOptions) {
  test::TempDir dir;
  struct Case {
    const char* file;
    size_t size;
    std::vector<std::string> options;
    // The end address is inclusive, load + size - 1: 100 bytes from 0x0100 end at 0x0163. Without
    // --start the start address equals the load address.
    int32_t load, end, start;
    char type;
    std::string name;
  } cases[] = {
      {"game.bin", 100, {"--load", "100"}, 0x0100, 0x0163, 0x0100, 'C', "game"},
      {"MONITOR.ROM", 64, {"--load", "f000", "--start", "F003", "--type", "M", "--name", "MON"}, 0xF000, 0xF03F,
       0xF003, 'M', "MON"},
      {"a-rather-long-file-name.bin", 33, {"--load", "0", "--start", "0010"}, 0x0000, 0x0020, 0x0010, 'C',
       "a-rather-long-fi"},
      // with --load every byte is the image's, a header marker included
      {"looks-like.z80", 64, {"--load", "2000"}, 0x2000, 0x203F, 0x2000, 'C', "looks-like"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    std::vector<uint8_t> image = test::PatternBytes(c.size, 31);
    // Bytes 13 to 15 are where a header has its marker, so each image could be mistaken for a file
    // with a header. The size test keeps the indexes in range.
    if (c.size >= 16) image[13] = image[14] = image[15] = 0xD3;
    const std::string in = dir.File(c.file);
    test::WriteFile(in, image);
    const std::string out = dir.File(std::filesystem::path(c.file).stem().string() + ".wav");
    std::vector<std::string> args = {"encode", in, "-o", out};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const test::ProcessResult r = test::RunVelmora(args);
    ASSERT_EQ(r.exit_code, 0) << r.err;

    const ReadBack back = Decode(out, 2);
    EXPECT_EQ(back.verdict, "File OK!!!");
    EXPECT_EQ(back.header.LoadAddress, c.load);
    EXPECT_EQ(back.header.EndAddress, c.end);
    EXPECT_EQ(back.header.StartAddress, c.start);
    EXPECT_EQ(back.header.FileType, c.type);
    std::string name = c.name;
    // The header's name field has 16 characters filled up with spaces: "game" gets 12 of them,
    // while the long file name arrives already cut to 16.
    name.resize(16, ' ');
    EXPECT_EQ(back.header.Name, name);
    EXPECT_EQ((std::vector<uint8_t>{back.header.Marker[0], back.header.Marker[1], back.header.Marker[2]}),
              (std::vector<uint8_t>{0xD3, 0xD3, 0xD3}));
    // The image starts behind the 32-byte header. The length is asserted first because the
    // comparisons below read that far: an image of 33 bytes needs at least 65 here, and its second
    // block ends in 31 zeros.
    ASSERT_GE(back.file.size(), 32 + c.size);
    EXPECT_TRUE(std::equal(image.begin(), image.end(), back.file.begin() + 32));
    // the image is sent in whole blocks; what its last block has beyond it is 0
    EXPECT_TRUE(std::all_of(back.file.begin() + 32 + static_cast<std::ptrdiff_t>(c.size), back.file.end(),
                            [](uint8_t b) { return b == 0; }));
  }
}

TEST(EncodeCommand, MemoryImageOptionsAreChecked) {
  test::TempDir dir;
  const std::string bin = dir.File("prog.bin");
  test::WriteFile(bin, test::PatternBytes(100, 3));
  const std::string empty = dir.File("empty.bin");
  test::WriteFile(empty, {});
  struct Case {
    const char* what;
    std::vector<std::string> args;
    const char* says;  // part of the message on stderr
  } cases[] = {
      {"no header and no --load", {"encode", bin}, "--load"},
      {"text file", {"encode", dir.File("notes.z80")}, "--load"},
      {"not hex", {"encode", bin, "--load", "10G"}, "--load 10G"},
      {"too many digits", {"encode", bin, "--load", "01000"}, "--load 01000"},
      {"a C prefix", {"encode", bin, "--load", "0x100"}, "--load 0x100"},
      {"empty address", {"encode", bin, "--load", ""}, "--load"},
      {"bad start", {"encode", bin, "--load", "100", "--start", "-1"}, "--start"},
      {"start without load", {"encode", bin, "--start", "100"}, "--load"},
      {"name too long", {"encode", bin, "--load", "100", "--name", "SEVENTEEN-LETTERS"}, "16"},
      {"type of two letters", {"encode", bin, "--load", "100", "--type", "CC"}, "--type"},
      {"past FFFF", {"encode", bin, "--load", "FFA0"}, "FFFF"},
      {"empty image", {"encode", empty, "--load", "100"}, "empty"},
      {"missing image", {"encode", dir.File("none.bin"), "--load", "100"}, "none.bin"},
  };
  // The table above needs only the path, so the file may be written afterwards. Its 40 bytes are
  // longer than a header but hold no marker, so it is refused without --load.
  test::WriteFile(dir.File("notes.z80"), std::vector<uint8_t>(40, 'x'));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> args = c.args;
    // Goes in behind "encode" and the input file, ahead of the case's own options, so that no
    // option is parted from its value.
    args.insert(args.begin() + 2, {"-o", dir.File("out.wav")});
    const test::ProcessResult r = test::RunVelmora(args);
    EXPECT_EQ(r.exit_code, 2) << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    // The cases share one output path, so a file left by one of them would also fail those after
    // it.
    EXPECT_FALSE(std::filesystem::exists(dir.File("out.wav")));
  }
  // the largest image that fits: up to FFFF
  const std::string top = dir.File("top.bin");
  // 0xFFA0 + 0x60 - 1 is 0xFFFF, the last address. The 100 bytes in the table's "past FFFF" case
  // would end at 0x10003.
  test::WriteFile(top, test::PatternBytes(0x60, 4));
  EXPECT_EQ(test::RunVelmora({"encode", top, "-o", dir.File("top.wav"), "--load", "FFA0"}).exit_code, 0);
}

TEST(EncodeCommand, MachineTimingAndPaddingOnTheCommandLine) {
  test::TempDir dir;
  // short by one block: the end address is 32 bytes past the data
  const test::Z80Program program{0x1000, 0x107F, 0x1000, 'C', "SHORT", test::PatternBytes(96, 12)};
  const std::string in = dir.File("short.z80");
  test::WriteFile(in, test::Z80File(program));
  for (const char* timing : {"classic", "machine"}) {
    for (int mhz : {1, 4}) {
      SCOPED_TRACE(std::string(timing) + " " + std::to_string(mhz));
      HeadlessPlatform platform;
      Session s{platform};
      SelectOption(s.form.Option3, mhz == 1 ? 0 : 2);
      LoadZ1013File(s, in);
      ParseZ1013Header(s);
      // This signal includes the added zeros too, so lengths and samples agree only if the command
      // pads the program and applies the timing in the same way.
      GenerateWave(s, std::string(timing) == "machine" ? TapeTiming::Machine : TapeTiming::Classic);

      const std::string out = dir.File(std::string(timing) + std::to_string(mhz) + ".wav");
      const test::ProcessResult r =
          test::RunVelmora({"encode", in, "-o", out, "--clock", std::to_string(mhz), "--timing", timing});
      ASSERT_EQ(r.exit_code, 0) << r.err;
      // The added zeros are a notice and not an error: the text is on stderr although the exit
      // code is 0. The count is 0x107F - 0x1000 + 1 = 128 bytes less the 96 present.
      EXPECT_NE(r.err.find("32 bytes of zeros added up to the end address 107F"), std::string::npos) << r.err;
      const std::vector<uint8_t> wav = test::ReadFile(out);
      const int32_t n = s.state.WaveInfo.SampleCount;
      ASSERT_EQ(wav.size(), 46u + 4u * n);
      for (int32_t i = 1; i <= n; ++i) ASSERT_EQ(S16(wav, 46 + 4 * static_cast<size_t>(i - 1)), s.state.ChannelA[i]) << i;
    }
  }
  // An unknown timing name is refused like other bad options, with the option named in the
  // message, rather than replaced by a default.
  const test::ProcessResult bad = test::RunVelmora({"encode", in, "-o", dir.File("x.wav"), "--timing", "fast"});
  EXPECT_EQ(bad.exit_code, 2);
  EXPECT_NE(bad.err.find("--timing"), std::string::npos) << bad.err;
}

}  // namespace
}  // namespace velmora
