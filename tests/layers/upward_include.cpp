// SPDX-License-Identifier: GPL-3.0-or-later
// Compiled with the include path of the wave library: a WAV routine that
// reached up into the command flows must not build.
#include "commands/tape_reading.h"
