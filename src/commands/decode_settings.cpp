// SPDX-License-Identifier: GPL-3.0-or-later
#include "commands/decode_settings.h"

#include "session/form1.h"
#include "state/numbers.h"

namespace velmora {

DecodeSettings DecodeSettingsOf(const Form1& f) {
  DecodeSettings settings;
  // the block reader always took a later selected button over an earlier one
  settings.ClockMHz = 0;
  constexpr int kClocks[] = {1, 2, 4};
  for (size_t i = 0; i < f.Option3.size(); ++i) {
    if (f.Option3[i].Value) settings.ClockMHz = kClocks[i];
  }
  settings.WithHeader = f.HeaderBox.Value == 1;
  settings.Trace = f.DebugA.Value == 1;
  settings.SampleLimit = RoundHalfEven(NumberAtStart(f.Label2[1].Caption));
  return settings;
}

}  // namespace velmora
