// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// File > Add Take...: another recording of the tape loaded, read together
// with it by the tape reader on the next Wave->Z1013.
#include <string>

namespace velmora {
struct Session;

void mnuAddTake_Click(Session& s);
// The same with the file chosen; false (after a message) when it is refused.
bool AddTake(Session& s, const std::string& path);

}  // namespace velmora
