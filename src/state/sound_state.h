#pragma once
#include <string>

namespace velmora {

struct SoundState {
  bool Playing = false;
  bool Recording = false;
};

}  // namespace velmora
