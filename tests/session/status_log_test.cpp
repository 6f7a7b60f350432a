// SPDX-License-Identifier: GPL-3.0-or-later
#include "session/status_log.h"

#include <gtest/gtest.h>

#include "commands/headless_platform.h"
#include "session/session.h"

namespace velmora {
namespace {

// Tests the status log and the hex formatting helpers. ShowStatus stores a text in the session at
// the next index and rebuilds the status box from the entries, each followed by a dash, while a
// clear command empties the entries but keeps the index. Hence the expected texts often begin with
// dashes from empty entries, and Dashes builds such runs.
std::string Dashes(int n) { return std::string(static_cast<size_t>(n), '-'); }

class StatusLogTest : public ::testing::Test {
 protected:
  HeadlessPlatform platform;
  Session s{platform};
  const std::string& Shown() const { return s.form.Status.Text; }
};

TEST_F(StatusLogTest, TheFirstEntryFollowsTheEmptyEntryZero) {
  EXPECT_EQ(Shown(), "Statuszeile\n");
  ShowStatus(s, "Reading Header!");
  EXPECT_EQ(Shown(), "-Reading Header!-");
  // The index moves on before the text is stored, so entry 0 stays empty and supplies the leading
  // dash.
  EXPECT_EQ(s.state.StatusLast, 1);
}

TEST_F(StatusLogTest, AClearKeepsTheIndexSoTheNextEntryFollowsEmptyOnes) {
  for (const char* t : {"a", "b", "c"}) ShowStatus(s, t);
  ASSERT_EQ(s.state.StatusLast, 3);
  ShowStatus(s, "#CLS");
  EXPECT_EQ(Shown(), "");
  EXPECT_EQ(s.state.StatusLast, 3);
  ShowStatus(s, "Reading File!");
  // The entries 0 to 3 are empty after the clear and the new one goes to index 4, which gives four
  // dashes in front.
  EXPECT_EQ(Shown(), Dashes(4) + "Reading File!-");
}

TEST_F(StatusLogTest, OnlyTheTwoSpellingsOfTheClearCommandClear) {
  struct Case {
    const char* text;
    bool clears;
  } cases[] = {{"#CLS", true}, {"#cls", true}, {"#Cls", false}, {"#CLS ", false}, {"CLS", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Session fresh{platform};
    ShowStatus(fresh, "x");
    ShowStatus(fresh, c.text);
    // A spelling that does not clear is logged like any other text, so "#Cls" after "x" shows
    // "-x-#Cls-".
    EXPECT_EQ(fresh.form.Status.Text, c.clears ? std::string() : "-x-" + std::string(c.text) + "-");
  }
}

TEST_F(StatusLogTest, AnEmptyTextIsAnEmptyEntry) {
  ShowStatus(s, "a");
  ShowStatus(s, "");
  EXPECT_EQ(Shown(), "-a--");
}

TEST_F(StatusLogTest, AFullLogDropsItsOldestEntry) {
  // after the evaluation's reset to -1 the entries start at index 0
  ShowStatus(s, "#CLS");
  s.state.StatusLast = -1;
  // The entries e1 to e101 fill the indexes 0 to 100. The last one, e102, pushes out e1 and takes
  // index 100, where the index then stays.
  for (int i = 1; i <= 102; ++i) ShowStatus(s, "e" + std::to_string(i));
  std::string expected;
  for (int i = 2; i <= 102; ++i) expected += "e" + std::to_string(i) + "-";
  EXPECT_EQ(Shown(), expected);
  EXPECT_EQ(s.state.StatusLast, 100);
  EXPECT_EQ(s.state.StatusLines[101], "");
}

TEST_F(StatusLogTest, AClearOfAFullLogShowsOneHundredEmptyEntries) {
  for (int i = 0; i < 150; ++i) ShowStatus(s, "x");
  ASSERT_EQ(s.state.StatusLast, 100);
  ShowStatus(s, "#cls");
  ShowStatus(s, "next");
  // The log is full, so the new entry first shifts the emptied ones down by one. That leaves 100
  // of the 101 in front of it.
  EXPECT_EQ(Shown(), Dashes(100) + "next-");
}

TEST_F(StatusLogTest, TheListenerHearsEntriesButNotClears) {
  std::vector<std::string> heard;
  s.StatusListener = [&](const std::string& t) { heard.push_back(t); };
  ShowStatus(s, "one");
  ShowStatus(s, "#CLS");
  ShowStatus(s, "two");
  // The listener gets the bare text, without the dashes of the status box.
  EXPECT_EQ(heard, (std::vector<std::string>{"one", "two"}));
}

TEST(Hex, FormatsBytesAndWordsInCapitals) {
  struct Case {
    int32_t value;
    const char* hex4;
    const char* hex2;
  } cases[] = {{0, "0000", "00"}, {10, "000A", "0A"}, {224, "00E0", "E0"}, {255, "00FF", "FF"},
               {256, "0100", "00"}, {0xABCD, "ABCD", "CD"}, {65535, "FFFF", "FF"}};
  HeadlessPlatform platform;
  for (const Case& c : cases) {
    EXPECT_EQ(Hex4(platform, c.value), c.hex4) << c.value;
    // Hex2 keeps the low byte only, so 256 gives "00" and 0xABCD gives "CD", and it has no
    // platform to report to.
    EXPECT_EQ(Hex2(c.value), c.hex2) << c.value;
  }
  // 65535 is the largest value that passes without a message.
  EXPECT_TRUE(platform.messages.empty());
}

TEST(Hex, AWordAbove65535IsReportedAndReduced) {
  struct Case {
    int32_t value;
    const char* hex4;
  } cases[] = {{65536, "0000"}, {65537, "0001"}, {131072, "0000"}, {0x12345, "2345"}};
  for (const Case& c : cases) {
    // A new platform for each case, so the list below holds this case's message alone.
    HeadlessPlatform platform;
    // The low 16 bits remain: 65537 gives "0001". The message names the full value in decimal,
    // 74565 for 0x12345.
    EXPECT_EQ(Hex4(platform, c.value), c.hex4) << c.value;
    EXPECT_EQ(platform.messages, std::vector<std::string>{"Hexzahl>0FFFFh:" + std::to_string(c.value)});
  }
}

}  // namespace
}  // namespace velmora
