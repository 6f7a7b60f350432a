#include "sound/portaudio_device.h"

namespace velmora {

std::unique_ptr<AudioDevice> MakePortAudioDevice() { return nullptr; }

}  // namespace velmora
