// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What a user does in the window, step by step, for tests that run a whole
// road from a recording to a saved program.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "state/settings.h"
#include "support/test_support.h"

namespace velmora::test {

// The index in the clock options of 1, 2 or 4 MHz.
size_t ClockOption(int mhz);

struct Decoded {
  std::string verdict;                // the last status of Wave->Z1013
  std::vector<uint8_t> program;       // the saved file, empty when none was written
  std::vector<std::string> log;       // every status, the save's included
};

// Load File on a recording, Wave->Z1013, Save File into dir's out.z80, as a
// user would (who unticks "With Header" after loading, when asked to).
Decoded DecodeWavFile(const TempDir& dir, const std::string& wav, int mhz, bool with_header = true,
                      ReaderChoice reader = ReaderChoice::Auto);

}  // namespace velmora::test
