// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// How sure the reader may be of a block. Each g was decided by the sign of
// its LLR; flipping g[k] toggles bits k-1 and k and costs |LLR[k]|. Flip sets
// are tried cheapest first; the cheapest that makes the checksum right, of
// cost c1, has the probability
//     e^-c1 / (e^-c1 + sum e^-c (other matching sets) + 2^-16 (Z - M) + 2^-16 eps Z n)
// where Z is the mass of all flip sets, M that of the sets tried (one not
// tried matches by chance 2^-16), and the last term the chance that the
// reading is damaged in a way its LLRs do not tell (a slip; eps is its prior
// odds) and one of the n sets tried matches by luck. A block right as read
// is weighed the same way: in a sum checksum two errors can cancel.
#include <array>
#include <cstdint>
#include <optional>

#include "reader/block_read.h"

namespace velmora::reader {

inline constexpr double kAcceptProbability = 0.9999;

struct Verdict {
  bool found = false;  // some flip set makes the checksum right
  std::array<uint16_t, kBlockWords> words{};
  double probability = 0;
  int bits_changed = 0;     // data bits that differ from the reading's own decision
  double number_cost = 0;   // what forcing the expected block number cost
};

// `expect_number`: the block number known from the block's place, whose 16
// bits are then fixed first (a reading that needs more than a little to give
// it is not that block). `expect_second`: the word after it, when that is
// known too (a header's load address, from the first data block after it).
// What a caller took to rule out a slip the LLRs do not show (its odds below
// 1), told to the watcher beside the verdicts weighed while a SlipRulingScope
// lives on that thread: the benches measure each kind of ruling on its own.
enum class SlipRuling : uint8_t {
  None,             // not ruled out, or not told
  TracksAgree,      // two tracks read forwards agree on every sure cell
  DirectionsAgree,  // a forward and a backward reading agree
  Splice,           // a splice whose parts were timed apart
  Number,           // the block number its place calls for, as read
  NumberAndAgree,   // that and one of the agreements
  NumberAndEnd,     // that and a forward reading's timing ending where the signal's end is heard
};
struct SlipRulingScope {
  explicit SlipRulingScope(SlipRuling ruling);
  ~SlipRulingScope();
  SlipRuling before;
};
// What a verdict's odds against it are made of, each relative to the
// cheapest matching set: other matching sets tried, matching sets not tried
// (a lucky match), and a slip the LLRs do not show.
struct VerdictTerms {
  double others = 0, untried = 0, slip = 0;
  double eps = 0;       // the slip odds the caller gave
  int n_first = 0;      // sets tried up to the first match
  bool cut_short = false;
  bool number_given = false;
  SlipRuling ruling = SlipRuling::None;
};
// Called with every verdict found, from whichever thread weighed it; for the
// benches that hold the reader's odds against the truth. Not for the reader.
using VerdictWatch = void (*)(const Verdict&, const VerdictTerms&);
void WatchVerdicts(VerdictWatch watch);

Verdict Weigh(const std::array<float, kBlockBits + 1>& llr, double eps = 1.0,
              std::optional<uint16_t> expect_number = std::nullopt, int max_sets = 20000,
              std::optional<uint16_t> expect_second = std::nullopt);

}  // namespace velmora::reader
