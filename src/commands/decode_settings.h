// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The classic decoder's settings as the window's controls hold them.
#include "state/decode_values.h"

namespace velmora {
struct Form1;

// Clock from the Option3 group, "With Header", "Trace", and the sample
// points shown under "nPoints:".
DecodeSettings DecodeSettingsOf(const Form1& f);

}  // namespace velmora
