// The JSON report's objects, parsed back.
#include "json_report.h"

#include <gtest/gtest.h>

#include "decoder/evaluate.h"
#include "state/decoder_state.h"
#include "state/wave_state.h"
#include "state/z1013_state.h"

namespace velmora::cli {
namespace {

TEST(JsonReport, BlockListsBecomeTheNumbersSought) {
  struct Case {
    std::string list;
    std::string start;
    std::vector<std::string> numbers;
  };
  const std::vector<Case> cases = {
      {std::string(kUnreadableListStart), kUnreadableListStart, {}},
      {std::string(kUnreadableListStart) + "1000/1020, 1040/1000, ", kUnreadableListStart, {"1000", "1040"}},
      {std::string(kCorrectedListStart) + "00E0, FFE0, ", kCorrectedListStart, {"00E0", "FFE0"}},
      {std::string(kChannelBListStart) + "ABCD/ABCD, ", kChannelBListStart, {"ABCD"}},
      // a list of another kind is not mistaken for this one
      {std::string(kChannelBListStart) + "1000/1000, ", kUnreadableListStart, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(BlockNumbers(c.list, c.start), c.numbers) << c.list;
}

TEST(JsonReport, AnObjectOnOneLineWithEveryMemberSet) {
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
  h.Name = std::string("SP\xC4L") + std::string(11, ' ') + '\0';
  DecoderState st;
  st.UnreadableList = std::string(kUnreadableListStart) + "0120/0140, ";
  st.ChannelBList = std::string(kChannelBListStart) + "0100/0100, ";
  st.CorrectedList = kCorrectedListStart;
  st.CopiedList = kCopiedListStart;

  JsonReport r("decode", "in/t\xFF.wav");
  r.SetWaveFormat(w);
  r.SetHeader(h);
  r.SetBlockLists(st);
  r.SetVerdict("File is not OK!!!", false);
  r.SetOutput("out/t.z80");
  r.AddMessage("first");
  r.AddMessage("second");
  const std::string line = r.Line(1);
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
  EXPECT_TRUE(j["blocks"]["corrected"].empty());
  EXPECT_EQ(j["verdict"], "File is not OK!!!");
  EXPECT_EQ(j["ok"], false);
  EXPECT_EQ(j["output"], "out/t.z80");
  EXPECT_EQ(j["messages"], nlohmann::json::array({"first", "second"}));
}

TEST(JsonReport, MembersNotSetStayOut) {
  JsonReport r("info", "x.z80");
  r.SetNoHeader();
  const nlohmann::json j = nlohmann::json::parse(r.Line(1));
  EXPECT_TRUE(j.contains("header"));
  EXPECT_TRUE(j["header"].is_null());
  for (const char* key : {"format", "blocks", "verdict", "output", "messages"}) EXPECT_FALSE(j.contains(key)) << key;
}

}  // namespace
}  // namespace velmora::cli
