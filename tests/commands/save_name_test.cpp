// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <string>

#include "commands/form1_handlers.h"

namespace velmora {
namespace {

// Runs header names through SuggestedSaveName: spaces and zeros at the end go in any mixture,
// blanks in front stay, and a name with nothing left gives an empty suggestion, not a bare ".z80".
TEST(SuggestedSaveName, DropsThePaddingAndAddsTheExtension) {
  struct Case {
    std::string header_name;
    std::string suggested;
  } cases[] = {
      {"EXAMPLE         ", "EXAMPLE.z80"},
      {"GAME V2", "GAME V2.z80"},
      {std::string("BASIC\0\0\0\0\0\0\0\0\0\0\0", 16), "BASIC.z80"},
      {std::string("PAC \0  \0", 8), "PAC.z80"},
      {"  LEAD", "  LEAD.z80"},
      {"V1.2            ", "V1.2.z80"},
      {"A/B\\C", "A_B_C.z80"},
      {"                ", ""},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(SuggestedSaveName(c.header_name), c.suggested) << c.header_name;
}

}  // namespace
}  // namespace velmora
