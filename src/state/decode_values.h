// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The classic decoder's settings and its result as plain values. The window
// fills the settings from its controls and the command line from its
// options; both show the result. The log stays what the user reads: nothing
// learns a result from it.
#include <cstdint>
#include <optional>
#include <vector>

#include "state/z1013_state.h"

namespace velmora {

struct DecodeSettings {
  int ClockMHz = 2;          // 1, 2 or 4; anything else leaves the thresholds as they are
  bool WithHeader = true;    // look for the header block first and let it drive the data pass
  bool Trace = false;        // diagnostic lines in the log
  int64_t SampleLimit = 0;   // sample points per channel of the recording
};

// One entry of a report list: the block sought (0: any) and the number read
// there, as the log shows them ("0160/0180").
struct ListedBlock {
  int32_t Sought = 0;
  int32_t Read = 0;
  bool operator==(const ListedBlock&) const = default;
};

inline constexpr const char* kVerdictOk = "File OK!!!";
inline constexpr const char* kVerdictNotOk = "File is not OK!!!";

struct DecodeResult {
  bool Ok = false;  // the verdict; only unreadable blocks, copies and an evaluation cut short spoil it
  int32_t BlocksRead = 0;      // blocks read right on either channel
  int32_t BlocksFromTape = 0;  // blocks put into the words: read, or taken from a copy
  std::vector<ListedBlock> Unreadable;  // on neither channel, no copy
  std::vector<ListedBlock> ChannelB;    // read on the second channel
  std::vector<ListedBlock> Corrected;   // read back after a search over threshold offsets
  std::vector<ListedBlock> Copied;      // filled in from a copy with a wrong checksum
  std::vector<DataWord> Words;          // the word buffer's first WordCount words
  bool HeaderInFirstSlot = true;        // words 0 to 15 are a header block's slot
  // The header read with its label right; none when the evaluation found none.
  std::optional<Z1013Header> Header;

  const char* Verdict() const { return Ok ? kVerdictOk : kVerdictNotOk; }
};

}  // namespace velmora
