// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Diagnostic lines of the decoder: they reach the log only while the
// evaluation's settings ask for them.
#include <cmath>
#include <string>

#include "session/session.h"
#include "session/status_log.h"

namespace velmora {

inline void Trace(Session& s, const std::string& text) {
  if (s.state.Decoding.Trace) ShowStatus(s, text);
}

// A number of a trace line as computed: whole numbers without a fraction.
inline std::string TraceNumber(double value) {
  if (value == std::floor(value)) return std::to_string(static_cast<long long>(value));
  std::string text = std::to_string(value);
  while (!text.empty() && text.back() == '0') text.pop_back();
  return text;
}

}  // namespace velmora
