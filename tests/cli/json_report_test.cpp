// SPDX-License-Identifier: GPL-3.0-or-later
// The JSON report's objects, parsed back.
#include "json_report.h"

#include <gtest/gtest.h>

#include "state/decode_values.h"
#include "state/wave_state.h"
#include "state/z1013_state.h"

namespace velmora::cli {
namespace {

// Each case goes through SetDecodeResult and Line, and the text is parsed again, so the checks see
// what a reader of the output sees. The second case has no header and fills every list.
TEST(JsonReport, ADecodeResultGivesVerdictListsAndHeader) {
  Z1013Header h;
  h.LoadAddress = 0x3000;
  h.EndAddress = 0x30FF;
  h.StartAddress = 0x3004;
  h.FileType = 'B';
  h.Name = "GAME";
  struct Case {
    const char* what;
    DecodeResult result;
    const char* verdict;
    std::vector<std::string> unreadable, channel_b, corrected, copied;
  };
  DecodeResult clean;
  clean.Ok = true;
  clean.Header = h;
  // Ok and Header keep their defaults here, which gives the bad verdict and the null header
  // checked at the end of the loop.
  DecodeResult spoilt;
  // an entry is the block sought, also when the block read there had another number
  spoilt.Unreadable = {{0x1000, 0x1020}, {0x1040, 0x1000}};
  spoilt.ChannelB = {{0xABCD, 0xABCD}};
  // Small numbers must be padded to four digits, so 0x00E0 is expected as 00E0 and not as E0.
  spoilt.Corrected = {{0x00E0, 0x00E0}, {0xFFE0, 0xFFE0}};
  // The two numbers differ on purpose: the report must give the first, 0000, and not 4000.
  spoilt.Copied = {{0x0000, 0x4000}};
  const Case cases[] = {
      {"clean", clean, "File OK!!!", {}, {}, {}, {}},
      {"spoilt", spoilt, "File is not OK!!!", {"1000", "1040"}, {"ABCD"}, {"00E0", "FFE0"}, {"0000"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    JsonReport r("decode", "t.wav");
    r.SetDecodeResult(c.result);
    const nlohmann::json j = nlohmann::json::parse(r.Line(c.result.Ok ? 0 : 1));
    EXPECT_EQ(j["verdict"], c.verdict);
    EXPECT_EQ(j["ok"], c.result.Ok);
    EXPECT_EQ(j["blocks"]["unreadable"].get<std::vector<std::string>>(), c.unreadable);
    EXPECT_EQ(j["blocks"]["channel_b"].get<std::vector<std::string>>(), c.channel_b);
    EXPECT_EQ(j["blocks"]["corrected"].get<std::vector<std::string>>(), c.corrected);
    EXPECT_EQ(j["blocks"]["copied"].get<std::vector<std::string>>(), c.copied);
    // The key is asserted before it is read, since looking up a missing key in a const object is
    // undefined. It has to be there even when no header was found.
    ASSERT_TRUE(j.contains("header"));
    if (c.result.Header) {
      EXPECT_EQ(j["header"]["load"], "3000");
      EXPECT_EQ(j["header"]["start"], "3004");
      EXPECT_EQ(j["header"]["name"], "GAME");
    } else {
      EXPECT_TRUE(j["header"].is_null());
    }
  }
}

TEST(JsonReport, AFormatLeavesOutWhatItsSourceDoesNotKnow) {
  FormatFields f;
  f.channels = 1;
  f.samples_per_sec = 48000;
  f.bits_per_sample = 24;
  JsonReport r("scan", "t.wav");
  r.SetFormat(f);
  const nlohmann::json j = nlohmann::json::parse(r.Line(0));
  // The whole object is compared, so an extra key fails too: data_length and sample_count were
  // never set and may not turn up as null or 0.
  EXPECT_EQ(j["format"], (nlohmann::json{{"channels", 1}, {"samples_per_sec", 48000}, {"bits_per_sample", 24}}));
}

TEST(JsonReport, AnObjectOnOneLineWithEveryMemberSet) {
  // The figures agree with one another: 2 channels of 16 bits make a block of 4 bytes, 44100 * 4
  // is 176400 bytes a second, and 4000 bytes hold 1000 samples.
  WaveInfoRecord w;
  w.FormatTag = 1;
  w.Channels = 2;
  w.SamplesPerSec = 44100;
  w.AvgBytesPerSec = 176400;
  w.BlockAlign = 4;
  w.BitsPerSample = 16;
  w.DataPosition = 47;
  w.DataLength = 4000;
  w.SampleCount = 1000;
  Z1013Header h;
  h.LoadAddress = 0x100;
  h.EndAddress = 0x2FF;
  h.StartAddress = 0x200;
  h.FileType = 'C';
  // The name is 16 bytes long: 4 characters, 11 spaces and a zero byte. The zero is appended as a
  // char because inside a literal it would end the string when converted.
  h.Name = std::string("SP\xC4L") + std::string(11, ' ') + '\0';
  DecodeResult result;
  result.Unreadable = {{0x0120, 0x0140}};
  result.ChannelB = {{0x0100, 0x0100}};
  result.Header = h;

  // The byte FF cannot occur in UTF-8, so this path could not be put into JSON unchanged.
  JsonReport r("decode", "in/t\xFF.wav");
  r.SetWaveFormat(w);
  r.SetDecodeResult(result);
  r.SetOutput("out/t.z80");
  r.AddMessage("first");
  r.AddMessage("second");
  const std::string line = r.Line(1);
  // Line must not contain a newline even with several messages, because a reader splits the output
  // into objects at line ends.
  EXPECT_EQ(line.find('\n'), std::string::npos);

  const nlohmann::json j = nlohmann::json::parse(line);
  EXPECT_EQ(j["command"], "decode");
  EXPECT_EQ(j["input"], "in/t\xEF\xBF\xBD.wav");  // a byte that is no UTF-8 is replaced
  EXPECT_EQ(j["exit_code"], 1);
  EXPECT_EQ(j["format"]["channels"], 2);
  EXPECT_EQ(j["format"]["samples_per_sec"], 44100);
  EXPECT_EQ(j["format"]["data_length"], 4000);
  EXPECT_EQ(j["format"]["sample_count"], 1000);
  EXPECT_EQ(j["header"]["load"], "0100");
  EXPECT_EQ(j["header"]["end"], "02FF");
  EXPECT_EQ(j["header"]["start"], "0200");
  EXPECT_EQ(j["header"]["type"], "C");
  EXPECT_EQ(j["header"]["name"], "SP\xC3\x84L");  // padding gone, the byte C4 kept as U+00C4
  EXPECT_EQ(j["blocks"]["unreadable"], nlohmann::json::array({"0120"}));
  EXPECT_EQ(j["blocks"]["channel_b"], nlohmann::json::array({"0100"}));
  // Corrected was never filled, yet the list is there and empty once a decode result is set.
  EXPECT_TRUE(j["blocks"]["corrected"].empty());
  EXPECT_EQ(j["verdict"], "File is not OK!!!");
  EXPECT_EQ(j["ok"], false);
  EXPECT_EQ(j["output"], "out/t.z80");
  EXPECT_EQ(j["messages"], nlohmann::json::array({"first", "second"}));
}

TEST(JsonReport, MembersNotSetStayOut) {
  JsonReport r("info", "x.z80");
  // SetNoHeader is a statement of its own: it puts header into the object as null, whereas the
  // members checked below were never touched and must be absent.
  r.SetNoHeader();
  const nlohmann::json j = nlohmann::json::parse(r.Line(1));
  EXPECT_TRUE(j.contains("header"));
  EXPECT_TRUE(j["header"].is_null());
  for (const char* key : {"format", "blocks", "verdict", "output", "messages"}) EXPECT_FALSE(j.contains(key)) << key;
}

}  // namespace
}  // namespace velmora::cli
