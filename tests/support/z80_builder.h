// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Builds Z1013 programs (".z80" bytes) for tests: a 32-byte header with the
// three marker bytes, then the program data.
#include <cstdint>
#include <string>
#include <vector>

namespace velmora::test {

struct Z80Program {
  uint16_t load = 0x0100;
  uint16_t end = 0x01FF;
  uint16_t start = 0x0100;
  char type = 'C';
  std::string name = "TEST";  // padded with blanks to 16 characters
  std::vector<uint8_t> data;
};

// The 32 header bytes of the program.
std::vector<uint8_t> Z80Header(const Z80Program& p);
// Header followed by the data.
std::vector<uint8_t> Z80File(const Z80Program& p);
// `count` bytes of a fixed pseudo-random sequence (the same for a seed).
std::vector<uint8_t> PatternBytes(size_t count, uint32_t seed = 1);

}  // namespace velmora::test
