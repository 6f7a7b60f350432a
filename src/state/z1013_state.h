#pragma once
// The Z1013 word buffer and its header.
#include <cstdint>
#include <string>
#include <vector>

namespace velmora {

struct DataWord {
  uint8_t Lo = 0;
  uint8_t Hi = 0;
  int32_t Value() const { return Lo + 256 * Hi; }
};

inline constexpr int32_t kWordCells = 64001;

struct Z1013Header {
  int32_t LoadAddress = 0;
  int32_t EndAddress = 0;
  int32_t StartAddress = 0;
  std::string Reserved;
  std::string FileType;
  std::string Marker;
  std::string Name;
};

struct Z1013State {
  std::vector<DataWord> Words = std::vector<DataWord>(kWordCells);
  int32_t WordCount = 0;
  Z1013Header Header;
};

}  // namespace velmora
