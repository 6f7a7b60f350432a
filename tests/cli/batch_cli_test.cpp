// SPDX-License-Identifier: GPL-3.0-or-later
// Several inputs, default output names, --force and -o FOLDER, run as the
// built program.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/test_support.h"
#include "support/wav_builder.h"
#include "support/z80_builder.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;

// Runs the built program as a process and checks its exit code, the files it leaves and the text
// on both output streams. The BatchCli fixture gives each test a temporary folder with three small
// programs and a recording of each, made by the program's own encode command. A decode can
// therefore be compared byte for byte with the program it came from. Lines splits a captured
// stream so that tests can look at single lines; a newline at the very end adds no empty line, so
// the last element is the last line printed.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < text.size()) {
    const size_t end = text.find('\n', at);
    // Without a further newline `end` is npos and the count becomes huge; substr limits it to the
    // rest of the text.
    lines.push_back(text.substr(at, end - at));
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return lines;
}

// The expected bytes of a decode come from `programs`, where index i belongs to progs/p<i>.z80 and
// p<i>.wav. Tests rely on these names and on the order.
struct BatchCli : ::testing::Test {
  test::TempDir dir;
  std::vector<test::Z80Program> programs;

  // the programs stand in a folder of their own, so that the default names
  // of the recordings' decodes are free
  BatchCli() {
    fs::create_directory(dir.File("out"));
    fs::create_directory(dir.File("progs"));
    for (int i = 0; i < 3; ++i) {
      test::Z80Program p;
      // The programs load at 1000, 1100 and 1200 hex. Each end address is 7F higher, which matches
      // the 128 data bytes below; the info test expects the 1100 of the second one.
      p.load = static_cast<uint16_t>(0x1000 + 0x100 * i);
      p.end = static_cast<uint16_t>(p.load + 0x7F);
      p.start = p.load;
      p.name = "PROG" + std::to_string(i);
      // A different second argument and a different name for each program, so that results swapped
      // between inputs would show up.
      p.data = test::PatternBytes(128, static_cast<uint32_t>(i + 3));
      programs.push_back(p);
      const std::string stem = "p" + std::to_string(i);
      test::WriteFile(dir.File("progs/" + stem + ".z80"), test::Z80File(p));
      const test::ProcessResult r = test::RunVelmora(
          {"encode", dir.File("progs/" + stem + ".z80"), "-o", dir.File(stem + ".wav"), "--clock", "1"});
      // EXPECT rather than ASSERT, because GoogleTest's fatal assertions return from the function
      // and cannot be used in a constructor.
      EXPECT_EQ(r.exit_code, 0) << r.err;
    }
  }

  // The first part of p0's recording: the header and the first blocks only.
  std::string CutRecording() {
    const std::vector<uint8_t> whole = test::ReadFile(dir.File("p0.wav"));
    // The offset is computed for a default WAV of the test builder and applied to the program's
    // own file, so both must have headers of the same length.
    const size_t data = test::WavDataOffset({});
    std::vector<int64_t> samples;
    const size_t values = (whole.size() - data) / 2;
    // Two thirds of the 16-bit values are kept, so the cut falls inside the recording and the
    // decode begins normally but stays incomplete.
    for (size_t i = 0; i < values * 2 / 3; ++i) samples.push_back(test::GetI16(whole, data + 2 * i));
    // An even number of values, so that a two-channel recording ends on a whole frame.
    if (samples.size() % 2) samples.pop_back();
    const std::string path = dir.File("cut.wav");
    test::WriteFile(path, test::BuildWav({}, samples));
    return path;
  }
};

TEST_F(BatchCli, WithoutOutputEachResultGetsItsDefaultNameBesideTheInput) {
  const test::ProcessResult decode = test::RunVelmora({"decode", dir.File("p0.wav"), "--clock", "1"});
  EXPECT_EQ(decode.exit_code, 0) << decode.err;
  EXPECT_EQ(test::ReadFile(dir.File("p0.z80")), test::Z80File(programs[0]));

  const test::ProcessResult bare = test::RunVelmora({"decode", dir.File("p1.wav"), "--clock", "1", "--no-header"});
  EXPECT_EQ(bare.exit_code, 0) << bare.err;
  // Without the header the name ends in .bin and the file holds the 128 data bytes alone.
  EXPECT_EQ(test::ReadFile(dir.File("p1.bin")), programs[1].data);

  const test::ProcessResult encode = test::RunVelmora({"encode", dir.File("progs/p2.z80"), "--clock", "1"});
  EXPECT_EQ(encode.exit_code, 0) << encode.err;
  // The encoded recording is checked by decoding it again. The result goes to the out folder,
  // because beside the recording its default name would be that of the source program.
  const test::ProcessResult back =
      test::RunVelmora({"decode", dir.File("progs/p2.wav"), "-o", dir.File("out/p2.z80"), "--clock", "1"});
  EXPECT_EQ(back.exit_code, 0) << back.err;
  EXPECT_EQ(test::ReadFile(dir.File("out/p2.z80")), test::Z80File(programs[2]));

  EXPECT_EQ(test::RunVelmora({"normalize", dir.File("p0.wav")}).exit_code, 0);
  // 46 bytes are the header alone, so a larger file has samples in it.
  EXPECT_GT(fs::file_size(dir.File("p0.norm.wav")), 46u);
  const test::ProcessResult plot = test::RunVelmora({"plot", dir.File("p0.wav")});
  EXPECT_EQ(plot.exit_code, 0) << plot.err;
  // A PNG file has the letter P as its second byte; `at` throws if the file is too short to have
  // one.
  EXPECT_EQ(test::ReadFile(dir.File("p0.png")).at(1), 'P');

  // several pictures are drawn side by side, each into images of its own; the
  // first 1000 samples of every recording are the same leader, so each picture
  // is the one drawn alone
  const test::ProcessResult plots =
      test::RunVelmora({"plot", dir.File("p0.wav"), dir.File("p1.wav"), dir.File("p2.wav"), "-o", dir.File("out")});
  EXPECT_EQ(plots.exit_code, 0) << plots.err;
  for (const char* png : {"out/p0.png", "out/p1.png", "out/p2.png"}) {
    EXPECT_EQ(test::ReadFile(dir.File(png)), test::ReadFile(dir.File("p0.png"))) << png;
  }
}

// Each command runs twice with the same arguments: first refused with the old file unchanged, then
// with --force. The second case shows that a name formed inside an -o folder is guarded like one
// beside the input.
TEST_F(BatchCli, ADefaultNameThatExistsIsReplacedOnlyWithForce) {
  struct Case {
    std::vector<std::string> args;
    std::string existing;
  };
  const std::vector<Case> cases = {
      {{"decode", dir.File("p0.wav"), "--clock", "1"}, dir.File("p0.z80")},
      {{"decode", dir.File("p0.wav"), "--clock", "1", "-o", dir.File("out")}, dir.File("out/p0.z80")},
      {{"encode", dir.File("progs/p1.z80")}, dir.File("progs/p1.wav")},
      {{"normalize", dir.File("p1.wav")}, dir.File("p1.norm.wav")},
      {{"plot", dir.File("p1.wav")}, dir.File("p1.png")},
  };
  const std::vector<uint8_t> old = {'o', 'l', 'd'};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.existing);
    // If nothing stands under the name, three known bytes are put there. Either way `before` holds
    // the exact content that the refusal must preserve and --force must change.
    const std::vector<uint8_t> before = fs::exists(c.existing) ? test::ReadFile(c.existing) : old;
    if (!fs::exists(c.existing)) test::WriteFile(c.existing, old);
    const test::ProcessResult refused = test::RunVelmora(c.args);
    EXPECT_EQ(refused.exit_code, 2);
    EXPECT_NE(refused.err.find(c.existing + " exists already; --force replaces it"), std::string::npos)
        << refused.err;
    EXPECT_EQ(test::ReadFile(c.existing), before);

    std::vector<std::string> forced = c.args;
    forced.push_back("--force");
    const test::ProcessResult replaced = test::RunVelmora(forced);
    EXPECT_EQ(replaced.exit_code, 0) << replaced.err;
    EXPECT_NE(test::ReadFile(c.existing), before);
  }

  // a file named with -o is the one asked for
  test::WriteFile(dir.File("named.z80"), old);
  // The file exists and --force is not given, yet it is replaced: the refusal concerns names the
  // program forms itself, not a file name spelled out by the user.
  const test::ProcessResult named =
      test::RunVelmora({"decode", dir.File("p2.wav"), "--clock", "1", "-o", dir.File("named.z80")});
  EXPECT_EQ(named.exit_code, 0) << named.err;
  EXPECT_EQ(test::ReadFile(dir.File("named.z80")), test::Z80File(programs[2]));
}

// The second of four inputs is no wave at all, so the results of the third and fourth prove that
// the run went on after the failure. Three jobs are allowed, which makes the order of the reports
// a real question.
TEST_F(BatchCli, SeveralInputsGoOnPastAFailureAndEndWithTheWorst) {
  test::WriteFile(dir.File("junk.wav"), {'n', 'o', 't', ' ', 'a', ' ', 'w', 'a', 'v', 'e'});
  const test::ProcessResult r = test::RunVelmora({"decode", dir.File("p0.wav"), dir.File("junk.wav"),
                                                  dir.File("p1.wav"), dir.File("p2.wav"), "--clock", "1", "-o",
                                                  dir.File("out") + "/", "-j", "3"});
  // The failed input decides the exit code, although the other three succeed.
  EXPECT_EQ(r.exit_code, 2);
  for (int i = 0; i < 3; ++i) {
    const std::string name = "p" + std::to_string(i);
    EXPECT_EQ(test::ReadFile(dir.File("out/" + name + ".z80")), test::Z80File(programs[i])) << name;
  }
  EXPECT_FALSE(fs::exists(dir.File("out/junk.z80")));

  // one line per input in input order, after that input's log, then the summary
  const std::vector<std::string> err = Lines(r.err);
  std::vector<std::string> reported;
  for (const std::string& line : err) {
    // The colon matters: the summary line ends in "1 failed" without one before it and so is not
    // collected.
    if (line.ends_with(": OK") || line.ends_with(": not OK") || line.ends_with(": failed")) reported.push_back(line);
  }
  // The folder was given with a slash at its end, and the names must still contain just one. The
  // failed input has no arrow, as nothing was written for it.
  const std::vector<std::string> expected = {
      dir.File("p0.wav") + " -> " + dir.File("out") + "/p0.z80: OK",
      dir.File("junk.wav") + ": failed",
      dir.File("p1.wav") + " -> " + dir.File("out") + "/p1.z80: OK",
      dir.File("p2.wav") + " -> " + dir.File("out") + "/p2.z80: OK",
  };
  EXPECT_EQ(reported, expected) << r.err;
  // Fatal, because calling back() on an empty vector is undefined.
  ASSERT_FALSE(err.empty());
  EXPECT_EQ(err.back(), "4 inputs: 3 OK, 0 not OK, 1 failed");
  // The first verdict has to stand before the first input's line and the next one after it, so
  // each log stays with its own input.
  const size_t verdict = r.err.find("File OK!!!");
  EXPECT_LT(verdict, r.err.find(expected[0]));
  EXPECT_LT(r.err.find(expected[0]), r.err.find("File OK!!!", verdict + 1));

  // the results on stdout come in input order too
  const size_t first = r.out.find("PROG0"), second = r.out.find("PROG1"), third = r.out.find("PROG2");
  EXPECT_LT(first, second);
  EXPECT_LT(second, third);
  // A missing PROG2 would give npos, which is larger than any position and would satisfy the
  // comparison above.
  EXPECT_NE(third, std::string::npos) << r.out;

  // a program read only in part: written, and the run ends with 1
  const test::ProcessResult partly =
      test::RunVelmora({"decode", dir.File("p1.wav"), CutRecording(), "--clock", "1"});
  // An incomplete program ranks between success and failure: its file is written and counted as
  // "not OK", and the exit code is 1 instead of 2.
  EXPECT_EQ(partly.exit_code, 1) << partly.err;
  EXPECT_EQ(Lines(partly.err).back(), "2 inputs: 1 OK, 1 not OK, 0 failed");
  EXPECT_NE(partly.err.find(dir.File("cut.wav") + " -> " + dir.File("cut.z80") + ": not OK"), std::string::npos);
}

// Two reports on stdout must say which input each one is about.
TEST_F(BatchCli, InfoNamesEachInputBeforeItsReport) {
  const std::string wav = dir.File("p0.wav"), z80 = dir.File("progs/p1.z80"), other = dir.File("p2.wav");
  const test::ProcessResult r = test::RunVelmora({"info", wav, z80, other, "-j", "3"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  const std::vector<std::string> out = Lines(r.out);
  // Pairing each input line with its successor shows that the report directly follows its own
  // heading, not merely that both occur somewhere.
  std::vector<std::pair<std::string, std::string>> named;  // the input line, the line after it
  for (size_t i = 0; i < out.size(); ++i) {
    if (out[i].starts_with("Input: ")) named.emplace_back(out[i], i + 1 < out.size() ? out[i + 1] : "");
  }
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"Input: " + wav, "Format: WAV"}, {"Input: " + z80, "Begin: 1100"}, {"Input: " + other, "Format: WAV"}};
  EXPECT_EQ(named, expected) << r.out;
  ASSERT_FALSE(out.empty());
  // Nothing may be printed ahead of the first heading.
  EXPECT_EQ(out.front(), "Input: " + wav);

  // one input's report stays as it always was
  const test::ProcessResult one = test::RunVelmora({"info", z80});
  EXPECT_EQ(one.exit_code, 0) << one.err;
  EXPECT_EQ(Lines(one.out).front(), "Begin: 1100");
  EXPECT_EQ(one.out.find("Input: "), std::string::npos);
}

// Each case must end with exit code 2 and its own message. The checks after the loop then look at
// the folder once for all cases, so a file written by any of them would be found there.
TEST_F(BatchCli, RunsThatCannotBeRightWriteNothing) {
  struct Case {
    std::vector<std::string> args;
    std::string said;
  };
  // An ordinary file for the first case, where two inputs are to go into something that is not a
  // folder. Its single byte must survive.
  test::WriteFile(dir.File("file.z80"), {1});
  // Kept for the case that names its own input as the output; the comparison at the end shows the
  // recording was not overwritten.
  const std::vector<uint8_t> recording = test::ReadFile(dir.File("p0.wav"));
  const std::vector<Case> cases = {
      {{"decode", dir.File("p0.wav"), dir.File("p1.wav"), "-o", dir.File("file.z80")}, "only as a folder"},
      {{"decode", dir.File("p0.wav"), dir.File("p1.wav"), "-o", dir.File("new.z80")}, "only as a folder"},
      {{"encode", dir.File("progs/p0.z80"), dir.File("progs/p1.z80"), "-o", dir.File("nofolder/")},
       "there is no folder"},
      {{"decode", dir.File("p0.wav"), "-o", dir.File("p0.wav")}, "p0.wav"},
      {{"decode", dir.File("p0.wav"), "-o", dir.File("out"), "-j", "0"}, "jobs"},
      {{"decode", dir.File("p0.wav"), "-o", "-", "--json"}, "would both write to standard output"},
  };
  for (const Case& c : cases) {
    const test::ProcessResult r = test::RunVelmora(c.args);
    EXPECT_EQ(r.exit_code, 2) << c.args.back();
    EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
  }
  EXPECT_EQ(test::ReadFile(dir.File("p0.wav")), recording);
  EXPECT_EQ(test::ReadFile(dir.File("file.z80")), std::vector<uint8_t>{1});
  // "nofolder" is in the list because a missing output folder must be reported, not created.
  for (const char* none : {"new.z80", "p0.z80", "out/p0.z80", "nofolder"}) {
    EXPECT_FALSE(fs::exists(dir.File(none))) << none;
  }
}

}  // namespace
}  // namespace velmora
