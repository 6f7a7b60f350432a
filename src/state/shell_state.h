// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <array>
#include <cstdint>
#include <string>

namespace velmora {

// Plain data without logic; a new one starts with all status lines empty.
struct ShellState {
  std::array<std::string, 102> StatusLines{};
  int16_t StatusLast = 0;
  bool IsZ1013File = false;
};

}  // namespace velmora
