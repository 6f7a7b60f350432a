// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <string>

namespace velmora {

struct SoundState {
  bool Playing = false;
  bool Recording = false;
};

}  // namespace velmora
