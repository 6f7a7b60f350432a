// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Plot and Plot all: the range From..To, or the whole recording, drawn into
// both curve boxes.
namespace velmora {
struct Session;

void CPlot_Click(Session& s);
void AllesZeichnen_Click(Session& s);

}  // namespace velmora
