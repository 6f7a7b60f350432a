// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The Z1013 word buffer and its header.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace velmora {

struct DataWord {
  uint8_t Lo = 0;
  uint8_t Hi = 0;
  int32_t Value() const { return Lo + 256 * Hi; }
};

// Indices 0 to 64000: room for the largest file (32000 words) and for whatever
// a long recording decodes into it.
inline constexpr int32_t kWordCells = 64001;

// The 32-byte header as the file and the tape carry it.
struct Z1013Header {
  int32_t LoadAddress = 0;
  int32_t EndAddress = 0;
  int32_t StartAddress = 0;
  std::array<uint8_t, 7> Reserved{};  // header bytes 6 to 11; index 6 is never written
  uint8_t FileType = 0;               // header byte 12, a character code
  std::array<uint8_t, 4> Marker{};    // header bytes 13 to 15; index 3 is never written
  std::string Name;                   // header bytes 16 to 31, zero bytes included
};

struct Z1013State {
  std::vector<DataWord> Words = std::vector<DataWord>(kWordCells);
  int32_t WordCount = 0;
  Z1013Header Header;
  // Words 0 to 15 are the slot of a header block (read, looked for, or a
  // file's header). False after decoding a recording without one with "With
  // Header" unticked: then the program starts at word 0.
  bool HeaderInFirstSlot = true;
  // Blocks the decoder has put into the buffer since it last started it anew
  // (read, or taken from a copy with a wrong checksum); -1 while the buffer
  // holds a loaded file or nothing was decoded yet.
  int32_t BlocksFromTape = -1;
};

}  // namespace velmora
