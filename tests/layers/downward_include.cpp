// SPDX-License-Identifier: GPL-3.0-or-later
// Compiled with the include path of the wave library: what it stands on
// must be there, or the upward test would fail for the wrong reason.
#include "session/session.h"
#include "wave/normalize.h"
