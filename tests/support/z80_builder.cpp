// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/z80_builder.h"

namespace velmora::test {

// Lays out a program as its file bytes: three little-endian addresses, six zeros, the type at
// offset 12, the markers at 13 to 15 and the name from 16, cut if longer than 16 characters.
std::vector<uint8_t> Z80Header(const Z80Program& p) {
  std::vector<uint8_t> h;
  for (uint16_t v : {p.load, p.end, p.start}) {
    h.push_back(static_cast<uint8_t>(v & 0xFF));
    h.push_back(static_cast<uint8_t>(v >> 8));
  }
  h.insert(h.end(), 6, 0);
  h.push_back(static_cast<uint8_t>(p.type));
  h.insert(h.end(), 3, 0xD3);
  std::string name = p.name;
  name.resize(16, ' ');
  h.insert(h.end(), name.begin(), name.end());
  return h;
}

std::vector<uint8_t> Z80File(const Z80Program& p) {
  std::vector<uint8_t> f = Z80Header(p);
  f.insert(f.end(), p.data.begin(), p.data.end());
  return f;
}

std::vector<uint8_t> PatternBytes(size_t count, uint32_t seed) {
  std::vector<uint8_t> out(count);
  // Adding 1 lets seed 0 start from 1; a state of zero would stay zero through all the shifts.
  uint32_t x = seed * 2654435761u + 1;
  for (auto& b : out) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    b = static_cast<uint8_t>(x >> 24);
  }
  return out;
}

}  // namespace velmora::test
