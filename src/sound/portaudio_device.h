#pragma once
#include <memory>

#include "sound/audio_device.h"

namespace velmora {

// The sound card through PortAudio; null when no device library is built in.
std::unique_ptr<AudioDevice> MakePortAudioDevice();

}  // namespace velmora
