// SPDX-License-Identifier: GPL-3.0-or-later
// Headers made for memory images that came without one.
#include <gtest/gtest.h>

#include "commands/headless_platform.h"
#include "session/session.h"
#include "support/z80_builder.h"
#include "z1013/z1013_file.h"

namespace velmora {
namespace {

// Builds Z1013 files from bare memory images and checks the helpers that this needs: reading a hex
// address, fitting a name to 16 characters and recognising the header marker. The built file is
// compared with one from an independent test builder, then stored as words in a session and
// parsed, so writer and reader must agree on every field.
TEST(ParseHexAddress, TakesWhatTheZ1013Takes) {
  struct Case {
    const char* text;
    std::optional<int32_t> value;
  } cases[] = {
      {"0100", 0x0100}, {"100", 0x0100}, {"0", 0},         {"FFFF", 0xFFFF}, {"ffff", 0xFFFF}, {"e0", 0xE0},
      {"", std::nullopt}, {"10000", std::nullopt}, {"0x10", std::nullopt}, {"10G", std::nullopt},
      {" 100", std::nullopt}, {"-1", std::nullopt}, {"100H", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ParseHexAddress(c.text), c.value);
  }
}

TEST(HeaderName, CutOrPaddedToSixteen) {
  EXPECT_EQ(HeaderName("GAME"), "GAME            ");
  EXPECT_EQ(HeaderName("EXACTLY-SIXTEEN!"), "EXACTLY-SIXTEEN!");
  EXPECT_EQ(HeaderName("a-rather-long-file-name"), "a-rather-long-fi");
  EXPECT_EQ(HeaderName(""), std::string(16, ' '));
}

// The header is the one a test program builder makes for the same fields,
// and the parser reads the fields back from it.
TEST(ImageHeaderBytes, AsAZ1013FileCarriesIt) {
  // The end address is the last byte's own address, load + size - 1: 0x0100 + 100 - 1 = 0x0163.
  // The second row reaches 0xFFFF exactly, and a single byte ends where it starts.
  struct Case {
    ImageHeader h;
    size_t size;
    uint16_t end;
  } cases[] = {
      {{0x0100, 0x0100, 'C', "GAME"}, 100, 0x0163},
      {{0xF000, 0xF003, 'M', "MONITOR"}, 0x1000, 0xFFFF},
      {{0x0000, 0x0010, 'B', "ONE"}, 1, 0x0000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.h.Name);
    const std::vector<uint8_t> image = test::PatternBytes(c.size, 2);
    const std::vector<uint8_t> file = Z1013FileFromImage(image, c.h);
    test::Z80Program expected{static_cast<uint16_t>(c.h.LoadAddress), c.end, static_cast<uint16_t>(c.h.StartAddress),
                              c.h.FileType, c.h.Name, image};
    EXPECT_EQ(file, test::Z80File(expected));
    EXPECT_TRUE(HasHeaderMarker(file));

    HeadlessPlatform platform;
    Session s{platform};
    // The parser takes no bytes; it reads the words held in the session, so they have to be stored
    // first.
    s.state.WordCount = StoreFileWords(file, s.state.Words);
    ASSERT_TRUE(ParseZ1013Header(s));
    EXPECT_EQ(s.state.Header.LoadAddress, c.h.LoadAddress);
    EXPECT_EQ(s.state.Header.EndAddress, c.end);
    EXPECT_EQ(s.state.Header.StartAddress, c.h.StartAddress);
    EXPECT_EQ(s.state.Header.FileType, c.h.FileType);
    // The name comes back padded with spaces to 16 characters, not as it was given.
    EXPECT_EQ(s.state.Header.Name, HeaderName(c.h.Name));
  }
}

TEST(HasHeaderMarker, NeedsAllThreeBytes) {
  std::vector<uint8_t> file = test::Z80File({0x0100, 0x011F, 0x0100, 'C', "M", test::PatternBytes(32)});
  EXPECT_TRUE(HasHeaderMarker(file));
  // The marker fills bytes 13 to 15, so 15 bytes are one too few.
  EXPECT_FALSE(HasHeaderMarker(std::span<const uint8_t>(file).first(15)));
  for (size_t k : {13u, 14u, 15u}) {
    std::vector<uint8_t> broken = file;
    // One less than the right value, so a near match must fail too.
    broken[k] = 0xD2;
    EXPECT_FALSE(HasHeaderMarker(broken)) << k;
  }
}

}  // namespace
}  // namespace velmora
