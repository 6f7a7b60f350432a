// SPDX-License-Identifier: GPL-3.0-or-later
// velmora help, --help and an unknown command, run as the built program.
#include <gtest/gtest.h>

#include "support/test_support.h"

namespace velmora {
namespace {

TEST(HelpCli, HelpSaysHowToStartTheProgram) {
  const test::ProcessResult help = test::RunVelmora({"help"});
  EXPECT_EQ(help.exit_code, 0) << help.err;
  EXPECT_EQ(help.out, test::RunVelmora({"--help"}).out);
  for (const char* part : {"velmora                      open the window", "velmora FILE", "velmora gui [FILE]",
                           "velmora help [COMMAND]", "decode", "--force", "--json", "Exit codes"}) {
    EXPECT_NE(help.out.find(part), std::string::npos) << part;
  }

  const test::ProcessResult one = test::RunVelmora({"help", "decode"});
  EXPECT_EQ(one.exit_code, 0) << one.err;
  EXPECT_NE(one.out.find("Usage: velmora decode"), std::string::npos) << one.out;
  EXPECT_EQ(one.out, test::RunVelmora({"decode", "--help"}).out);
}

TEST(HelpCli, AnUnknownCommandIsToldTheCommands) {
  for (const std::vector<std::string>& args : {std::vector<std::string>{"bogus"}, {"help", "bogus"}}) {
    const test::ProcessResult r = test::RunVelmora(args);
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_TRUE(r.out.empty()) << r.out;
    EXPECT_NE(r.err.find("there is no command bogus"), std::string::npos) << r.err;
    for (const char* name : {"info", "decode", "encode", "normalize", "plot", "help"}) {
      EXPECT_NE(r.err.find(name), std::string::npos) << name;
    }
  }
}

// An option's values as the user types them, not the type the parser keeps.
TEST(HelpCli, TheTimingOptionNamesItsValues) {
  for (const char* command : {"encode", "play"}) {
    const test::ProcessResult help = test::RunVelmora({command, "--help"});
    if (help.exit_code != 0) continue;  // play: a build without sound
    EXPECT_NE(help.out.find("--timing classic|machine "), std::string::npos) << help.out;
    EXPECT_EQ(help.out.find("ENUM"), std::string::npos) << help.out;
  }
}

}  // namespace
}  // namespace velmora
