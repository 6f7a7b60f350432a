// SPDX-License-Identifier: GPL-3.0-or-later
// --json: one object per input on stdout, parsed back as a script would.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>

#include "support/test_support.h"
#include "support/wav_builder.h"
#include "support/z80_builder.h"

namespace velmora {
namespace {

using nlohmann::json;

// Every line of stdout is one JSON object; nothing else is there.
std::vector<json> Objects(const std::string& out) {
  std::vector<json> objects;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    // Parsing runs with exceptions off: a malformed or empty line yields a discarded value,
    // is_object() is then false, and the check fails with the line printed instead of the test
    // ending in a throw.
    json j = json::parse(line, nullptr, false);
    EXPECT_TRUE(j.is_object()) << line;
    objects.push_back(std::move(j));
  }
  return objects;
}

// The program is written to disk once per test, in a folder of its own. z80 is built from dir, so
// dir has to stay declared above it: members are initialised in the order of declaration.
struct JsonCli : ::testing::Test {
  test::TempDir dir;
  test::Z80Program program;
  std::string z80 = dir.File("prog.z80");

  JsonCli() {
    program.load = 0x2000;
    program.end = 0x209F;
    program.start = 0x2010;
    program.type = 'B';
    program.name = "JSON TEST";
    // 160 bytes fill 2000 to 209F exactly, which is five blocks of 32 bytes numbered 2000, 2020,
    // 2040, 2060 and 2080. Changing the length means changing end, and the last block number
    // expected in the damaged recording below.
    program.data = test::PatternBytes(160, 9);
    test::WriteFile(z80, test::Z80File(program));
  }

  // Addresses are compared as text, four hex digits without a prefix. Encode, decode and info go
  // through this one check, so the three commands have to report a header alike.
  void ExpectHeader(const json& header) {
    EXPECT_EQ(header["load"], "2000");
    EXPECT_EQ(header["end"], "209F");
    EXPECT_EQ(header["start"], "2010");
    EXPECT_EQ(header["type"], "B");
    EXPECT_EQ(header["name"], "JSON TEST");
  }
};

TEST_F(JsonCli, EncodeAndDecodeReportWhatTheyWrote) {
  const test::ProcessResult encode = test::RunVelmora({"encode", z80, "--clock", "2", "--json"});
  ASSERT_EQ(encode.exit_code, 0) << encode.err;
  const std::vector<json> e = Objects(encode.out);
  ASSERT_EQ(e.size(), 1u);
  EXPECT_EQ(e[0]["command"], "encode");
  EXPECT_EQ(e[0]["input"], z80);
  EXPECT_EQ(e[0]["exit_code"], 0);
  EXPECT_EQ(e[0]["output"], dir.File("prog.wav"));
  ExpectHeader(e[0]["header"]);
  EXPECT_EQ(e[0]["format"]["channels"], 2);
  EXPECT_EQ(e[0]["format"]["samples_per_sec"], 44100);
  EXPECT_EQ(e[0]["format"]["bits_per_sample"], 16);
  // The samples start after 46 bytes, and one sample is a frame of 4 bytes: two channels of 16
  // bits. The count is thus of frames, not of single values.
  EXPECT_EQ(e[0]["format"]["sample_count"], (test::ReadFile(dir.File("prog.wav")).size() - 46) / 4);
  EXPECT_FALSE(e[0]["format"].contains("data_length"));  // the wave is in no file yet when it is made

  const test::ProcessResult decode =
      test::RunVelmora({"decode", dir.File("prog.wav"), "--clock", "2", "--json", "-o", dir.File("back.z80")});
  ASSERT_EQ(decode.exit_code, 0) << decode.err;
  EXPECT_NE(decode.err.find("File OK!!!"), std::string::npos);  // the log stays on stderr
  const std::vector<json> d = Objects(decode.out);
  ASSERT_EQ(d.size(), 1u);
  EXPECT_EQ(d[0]["command"], "decode");
  EXPECT_EQ(d[0]["verdict"], "File OK!!!");
  EXPECT_EQ(d[0]["ok"], true);
  EXPECT_EQ(d[0]["output"], dir.File("back.z80"));
  ExpectHeader(d[0]["header"]);
  EXPECT_EQ(d[0]["format"]["sample_count"], e[0]["format"]["sample_count"]);
  EXPECT_EQ(d[0]["format"]["data_length"], e[0]["format"]["sample_count"].get<int>() * 4);
  // A clean decode still reports the four lists, as empty arrays, so a script can loop over them
  // without asking whether they exist.
  for (const char* list : {"unreadable", "channel_b", "corrected", "copied"}) {
    EXPECT_TRUE(d[0]["blocks"][list].is_array()) << list;
    EXPECT_TRUE(d[0]["blocks"][list].empty()) << list;
  }
  EXPECT_EQ(test::ReadFile(dir.File("back.z80")), test::Z80File(program));
}

TEST_F(JsonCli, ADamagedRecordingListsItsBlocksAndFailuresSayWhy) {
  ASSERT_EQ(test::RunVelmora({"encode", z80, "--clock", "2"}).exit_code, 0);
  // silence over the blocks from 2040 on: the header pass cannot find them
  std::vector<uint8_t> wav = test::ReadFile(dir.File("prog.wav"));
  // The first 46 bytes stay, so the file still opens as a wave, and the last third of the samples
  // becomes zero. With 40000 bytes of samples, clearing would start at 46 + 26666 = 26712.
  for (size_t i = 46 + (wav.size() - 46) * 2 / 3; i < wav.size(); ++i) wav[i] = 0;
  test::WriteFile(dir.File("damaged.wav"), wav);
  // Four bytes begin a RIFF file and then stop, so this input exists but cannot be read as a
  // recording.
  test::WriteFile(dir.File("junk.wav"), {'R', 'I', 'F', 'F'});

  const test::ProcessResult r = test::RunVelmora({"decode", dir.File("damaged.wav"), dir.File("junk.wav"),
                                                  dir.File("none.wav"), "--clock", "2", "--json"});
  // The run ends with the highest code among its inputs: 1 for the damaged one and 2 for the other
  // two give 2. none.wav is never written, so it stands for the missing file.
  EXPECT_EQ(r.exit_code, 2);
  const std::vector<json> d = Objects(r.out);
  ASSERT_EQ(d.size(), 3u);
  EXPECT_EQ(d[0]["input"], dir.File("damaged.wav"));
  EXPECT_EQ(d[0]["exit_code"], 1);
  EXPECT_EQ(d[0]["verdict"], "File is not OK!!!");
  EXPECT_EQ(d[0]["ok"], false);
  EXPECT_EQ(d[0]["output"], dir.File("damaged.z80"));
  // This has to stop the test when the list is empty, because back() on an empty array is
  // undefined.
  ASSERT_FALSE(d[0]["blocks"]["unreadable"].empty());
  EXPECT_EQ(d[0]["blocks"]["unreadable"].back(), "2080");
  for (const json& unreadable : d[0]["blocks"]["unreadable"]) {
    const int number = std::stoi(unreadable.get<std::string>(), nullptr, 16);
    // The comparison is strict: block 2000 lies before the silence and must have been read. Block
    // numbers are also multiples of 32, as 2080 is 260 * 32.
    EXPECT_GT(number, 0x2000);
    EXPECT_EQ(number % 32, 0);
  }

  for (size_t i : {1u, 2u}) {
    EXPECT_EQ(d[i]["exit_code"], 2);
    EXPECT_FALSE(d[i].contains("output"));
    ASSERT_TRUE(d[i]["messages"].is_array()) << d[i].dump();
    EXPECT_FALSE(d[i]["messages"].empty());
  }
}

TEST_F(JsonCli, InfoOnAProgramAndARecording) {
  std::vector<int64_t> samples;
  // Even samples are -1000 and odd ones 1234, so the largest magnitude is 1234, the amplitude
  // expected below.
  for (int i = 0; i < 300; ++i) samples.push_back(i % 2 ? 1234 : -1000);
  test::WavLayout mono;
  mono.channels = 1;
  mono.rate = 22050;
  test::WriteFile(dir.File("tone.wav"), test::BuildWav(mono, samples));
  test::WriteFile(dir.File("bare.z80"), test::PatternBytes(40, 2));

  const test::ProcessResult r =
      test::RunVelmora({"info", z80, dir.File("tone.wav"), dir.File("bare.z80"), "--json"});
  EXPECT_EQ(r.exit_code, 1) << r.err;
  const std::vector<json> i = Objects(r.out);
  ASSERT_EQ(i.size(), 3u);
  EXPECT_EQ(i[0]["exit_code"], 0);
  ExpectHeader(i[0]["header"]);
  // A member that does not apply is left out: a program has no format and a recording no header.
  // The bare file below differs, as its header was looked for and not found, which is reported as
  // null.
  EXPECT_FALSE(i[0].contains("format"));

  EXPECT_EQ(i[1]["exit_code"], 0);
  EXPECT_EQ(i[1]["format"]["channels"], 1);
  EXPECT_EQ(i[1]["format"]["samples_per_sec"], 22050);
  EXPECT_EQ(i[1]["format"]["sample_count"], 300);
  EXPECT_EQ(i[1]["amplitude"], 1234);
  EXPECT_FALSE(i[1].contains("header"));

  EXPECT_EQ(i[2]["exit_code"], 1);
  EXPECT_TRUE(i[2]["header"].is_null());
}

}  // namespace
}  // namespace velmora
