// SPDX-License-Identifier: GPL-3.0-or-later
// velmora info on .z80 files, run as a process.
#include <gtest/gtest.h>

#include "support/test_support.h"
#include "support/z80_builder.h"

namespace velmora {
namespace {

// Runs the info command as a separate process on Z1013 files and checks exit code and output. A
// missing header is a normal answer on standard output with code 1, while a file that cannot be
// loaded gives code 2 and writes only to standard error.
TEST(InfoCommand, ShowsTheHeaderOfAZ1013File) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    int exit_code;
    std::string out;
  } cases[] = {
      {"with header", test::Z80File({0x0100, 0x3FFF, 0x0123, 'C', "SPIEL", test::PatternBytes(64)}), 0,
       "Begin: 0100\nEnd: 3FFF\nStart: 0123\nTyp: C\nZ-File: SPIEL           \n"},
      {"without header", test::PatternBytes(64, 4), 1, "Missing Header!\n"},
      {"empty", {}, 1, "Missing Header!\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempDir dir;
    const std::string path = dir.File("prog.z80");
    test::WriteFile(path, c.bytes);
    const test::ProcessResult r = test::RunVelmora({"info", path});
    EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
    // Compared in full, so the name must keep its padding: SPIEL and 11 spaces.
    EXPECT_EQ(r.out, c.out);
  }
}

TEST(InfoCommand, UnreadableZ1013FileExitsWith2) {
  test::TempDir dir;
  const std::string big = dir.File("big.z80");
  // With its 32-byte header the file has 64032 bytes, more than the 64000 that loading accepts.
  test::WriteFile(big, test::Z80File({0x0100, 0x0200, 0x0100, 'C', "BIG", std::vector<uint8_t>(64000, 0)}));
  for (const std::string& path : {big, dir.File("none.z80")}) {
    SCOPED_TRACE(path);
    const test::ProcessResult r = test::RunVelmora({"info", path});
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(r.err.empty());
  }
}

}  // namespace
}  // namespace velmora
