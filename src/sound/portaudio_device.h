// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <memory>

#include "sound/audio_device.h"

namespace velmora {

// The sound card through PortAudio's default input and output devices. The
// object owns PortAudio's initialisation; when no device is found, every open
// answers kAudioNoDevice instead of failing here.
std::unique_ptr<AudioDevice> MakePortAudioDevice();

}  // namespace velmora
