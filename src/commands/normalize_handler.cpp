// SPDX-License-Identifier: GPL-3.0-or-later
#include "commands/normalize_handler.h"

#include "decoder/half_waves.h"
#include "session/session.h"
#include "state/numbers.h"
#include "wave/normalize.h"

namespace velmora {

void Normalisieren_Click(Session& s) {
  Form1& f = s.form;
  f.Normalisieren.Enabled = false;
  int32_t amplitude = IntegerAtStart(f.Amplitude.Text);
  Normalize(s, s.state.WaveInfo.Channels, amplitude);
  // the decoder reads the half-wave tables, not the samples: without this the
  // next evaluation would still see the recording as it was before
  BuildHalfWaveTables(s);
  f.Normalisieren.Enabled = true;
}

}  // namespace velmora
