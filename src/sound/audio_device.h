#pragma once
// The sound card as the program sees it: play a wave file in the background,
// record into a file. The real device sits on PortAudio; tests may use others.
#include <string>

namespace velmora {

class AudioDevice {
 public:
  virtual ~AudioDevice() = default;
  // Filled in by the sound commands.
};

}  // namespace velmora
