// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the tape reader reads: a recording's channels at full precision. The
// recording and its channels are the program's one record of a file's
// samples; the reader takes them as they are.
#include "recording/recording.h"

namespace velmora::reader {

using recording::ChannelSamples;
using recording::Recording;

}  // namespace velmora::reader
