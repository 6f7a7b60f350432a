// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <cstdint>
#include <string>

namespace velmora {

struct Session;
class Platform;

// Adds an entry to the status log, or clears it for "#CLS" and "#cls".
void ShowStatus(Session& s, const std::string& text);

// Four upper-case hex digits; values above 65535 are reported and reduced.
std::string Hex4(Platform& platform, int32_t value);
std::string Hex4(Session& s, int32_t value);
// Two upper-case hex digits of the low byte.
std::string Hex2(int32_t value);

}  // namespace velmora
