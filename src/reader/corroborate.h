// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A block is accepted only when it is right given every reading tried. The
// ladder of readings stops at the first that is sure enough; but a reading
// of the other track, tried before it, is evidence too. Where that reading
// is itself consistent (its checksum is made right by a cheap repair) and
// gives other words, the two tracks' LLRs are weighed together, as the two
// independent readings they are, and the block stands only if that sum
// gives the same words at the same certainty. The same track read with
// other timing (another start, the other way along the tape) is evidence
// against a slip: where it is consistent and likelier than not gives other
// words, the block does not stand.
#include <optional>

#include "reader/event_read.h"

namespace velmora::reader {

// Whether the accepted reading of `r` stands against the readings of the
// other track. `number`, `second`: what its place tells, as for Reweigh.
bool Corroborated(const EventResult& r, std::optional<uint16_t> number = std::nullopt,
                  std::optional<uint16_t> second = std::nullopt);

// Takes back an accepted reading that does not stand; true if it stands.
bool KeepIfCorroborated(EventResult& r, std::optional<uint16_t> number = std::nullopt,
                        std::optional<uint16_t> second = std::nullopt);

// Reweigh, and what it accepts kept only if corroborated.
bool ReweighCorroborated(EventResult& r, uint16_t number, std::optional<uint16_t> second = std::nullopt);

}  // namespace velmora::reader
