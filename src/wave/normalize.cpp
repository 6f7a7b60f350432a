// SPDX-License-Identifier: GPL-3.0-or-later
#include "wave/normalize.h"

#include <algorithm>
#include <limits>
#include <string>

#include "session/session.h"
#include "state/numbers.h"
#include "wave/wave_samples.h"

namespace velmora {

namespace {

constexpr int32_t kLimit = 30000;

void NormalizeChannel(Session& s, std::vector<int16_t>& buffer, int32_t amplitude, const char* name) {
  WaveState& w = s.state;
  w.PeakMax = FindMaximum(s, buffer);
  w.PeakMin = FindMinimum(s, buffer);
  if (!ScaleChannel(amplitude, w.PeakMax, w.PeakMin, buffer)) {
    s.MsgBox(std::string("Normalize: channel ") + name +
             " has no sample above 0 to scale by; the channel is left unchanged!");
  }
}

}  // namespace

int32_t FindMinimum(Session& s, const std::vector<int16_t>& buffer) {
  int32_t& low = s.state.PeakMin;
  low = FindMaximum(s, buffer);
  if (buffer.size() <= 1) return low;
  const int16_t* v = buffer.data();
  const size_t n = buffer.size();
  // as for the maximum: zeros only matter when no sample lies below 0
  int16_t lowest = std::numeric_limits<int16_t>::max();
  for (size_t i = 1; i < n; ++i) lowest = std::min(lowest, v[i]);
  if (lowest == 0) {
    if (low <= 0) return low;
    bool any = false;
    lowest = std::numeric_limits<int16_t>::max();
    for (size_t i = 1; i < n; ++i) {
      if (v[i] != 0) {
        any = true;
        lowest = std::min(lowest, v[i]);
      }
    }
    if (!any) return low;
  }
  if (lowest < low) low = lowest;
  return low;
}

bool ScaleChannel(int32_t amplitude, int32_t maximum, const int32_t& minimum, std::vector<int16_t>& buffer) {
  if (maximum == 0) return false;
  const double centre = static_cast<double>(static_cast<int64_t>(maximum) + minimum) / 2;
  const double a = amplitude;
  const double m = maximum;
  // limiting before rounding gives the same result, as the limits are whole
  // numbers; adding and taking away 1.5 * 2^52 then rounds halves to even
  constexpr double kRound = 6755399441055744.0;
  int16_t* v = buffer.data();
  for (size_t i = 1; i < buffer.size(); ++i) {
    double x = std::clamp((v[i] - centre) * a / m, -double{kLimit}, double{kLimit});
    v[i] = static_cast<int16_t>((x + kRound) - kRound);
  }
  return true;
}

void Normalize(Session& s, int16_t channels, int32_t amplitude) {
  // the loaded recording viewed the buffers as read; the tape reader reads the file again
  s.state.Loaded = {};
  NormalizeChannel(s, s.state.ChannelA, amplitude, "A");
  if (channels == 2) NormalizeChannel(s, s.state.ChannelB, amplitude, "B");
}

}  // namespace velmora
