// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The program's working state: every subsystem reads and writes these
// members under the names the procedures use (WaveInfo, ChannelA, HalfWaves,
// Words, ...). One session holds exactly one of them; there are no globals.
#include "state/decoder_state.h"
#include "state/settings.h"
#include "state/shell_state.h"
#include "state/sound_state.h"
#include "state/wave_state.h"
#include "state/z1013_state.h"

namespace velmora {

struct WorkingState : WaveState, Z1013State, DecoderState, ShellState, SoundState {};

}  // namespace velmora
