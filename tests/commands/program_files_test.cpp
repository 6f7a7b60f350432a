// SPDX-License-Identifier: GPL-3.0-or-later
#include "commands/program_files.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

// Checks how a program read from tape becomes a file: its name and its bytes. A header name is
// turned into a stem by HeaderNameStem and a program without a usable name takes one from its
// place by PlaceStem; ProgramFileNames then adds the extension and numbers the repeats. WithHeader
// and Plain build the two kinds of program these names depend on.
TEST(ProgramFiles, HeaderNamesAsFileNames) {
  struct Case {
    std::string header_name;  // 16 characters as on tape
    std::string stem;
  };
  const Case cases[] = {
      {"EXAMPLE         ", "EXAMPLE"},
      {"C.MUSIKMODUL    ", "C.MUSIKMODUL"},
      {"mon 2.029 k7659 ", "mon 2.029 k7659"},
      {"  LEFT BLANKS   ", "  LEFT BLANKS"},
      {"A/B\\C:D*E?F\"G<H>", "A_B_C_D_E_F_G_H_"},
      {"PAC-MAN_2       ", "PAC-MAN_2"},
      {std::string("ZEROS\0\0\0\0\0\0\0\0\0\0\0", 16), "ZEROS"},
      {std::string("IN\0SIDE         ", 16), "IN_SIDE"},
      {"\xC4RGER\x7F        ", "_RGER_"},
      {"                ", ""},
      {"../../etc/passwd", ".._.._etc_passwd"},
  };
  for (const Case& c : cases) EXPECT_EQ(HeaderNameStem(c.header_name), c.stem) << c.header_name;
}

// The fraction is cut, not rounded, and minutes never roll over into hours: 3725.2 s is 62 * 60 +
// 5, so 62m05s. A time before the start counts as zero.
TEST(ProgramFiles, PlacesAsMinutesAndSeconds) {
  EXPECT_EQ(PlaceStem("tape", 12.7), "tape-0m12s");
  EXPECT_EQ(PlaceStem("tape", 5.0), "tape-0m05s");
  EXPECT_EQ(PlaceStem("side b.2024", 3725.2), "side b.2024-62m05s");
  EXPECT_EQ(PlaceStem("tape", -1.0), "tape-0m00s");
}

reader::Program WithHeader(const std::string& name) {
  reader::Program p;
  p.has_header = true;
  p.name = name;
  // One empty block, so that a test can set where the program stands through blocks[0].
  p.blocks.push_back({});
  return p;
}

reader::Program Plain(double seconds) {
  reader::Program p;
  reader::BlockReport b;
  b.seconds = seconds;
  p.blocks.push_back(b);
  return p;
}

TEST(ProgramFiles, RepeatsAreNumbered) {
  reader::TapeReport report;
  report.programs = {WithHeader("GAME            "), WithHeader("GAME            "), Plain(12.0),
                     WithHeader("GAME-2          "), WithHeader("                "), Plain(12.9),
                     WithHeader("GAME            ")};
  report.programs[4].blocks[0].seconds = 70.0;
  // Names already given count as taken: the second GAME becomes GAME-2, so the tape's own GAME-2
  // has to become GAME-2-2. The blank header falls back to its place, 70 s, but keeps .z80.
  const std::vector<std::string> expected = {"GAME.z80",           "GAME-2.z80",      "rec-0m12s.bin",
                                             "GAME-2-2.z80",       "rec-1m10s.z80",   "rec-0m12s-2.bin",
                                             "GAME-3.z80"};
  EXPECT_EQ(ProgramFileNames(report, "rec"), expected);
}

TEST(ProgramFiles, BytesWithAndWithoutHeader) {
  reader::Program p = WithHeader("X");
  p.header[0] = 0x11;
  p.header[31] = 0x22;
  p.data = {1, 2, 3};
  const std::vector<uint8_t> file = ProgramFileBytes(p);
  ASSERT_EQ(file.size(), 35u);
  EXPECT_EQ(file[0], 0x11);
  EXPECT_EQ(file[31], 0x22);
  EXPECT_EQ(file[34], 3);
  // The header bytes stay filled in; the flag alone decides whether they are written.
  p.has_header = false;
  EXPECT_EQ(ProgramFileBytes(p), (std::vector<uint8_t>{1, 2, 3}));
}

}  // namespace
}  // namespace velmora
