// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Play Z1013 and Record Z1013: the two toggles of the main window.
namespace velmora {
struct Session;

// Play Z1013 / Stopp
void AnZ1013_Click(Session& s);
// Record Z1013 / EndRecord
void Save_Click(Session& s);

}  // namespace velmora
