// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Normalize: the loaded channels scaled to the number in the Amplitude box.
namespace velmora {
struct Session;

// Scales the loaded channels and rebuilds the half-wave tables from the
// result.
void Normalisieren_Click(Session& s);

}  // namespace velmora
