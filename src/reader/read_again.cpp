// SPDX-License-Identifier: GPL-3.0-or-later
#include "reader/read_again.h"

#include <algorithm>

#include "reader/corroborate.h"

namespace velmora::reader {

EventResult JoinReadings(EventResult first, EventResult again) {
  EventResult out = std::move(again);
  const auto before = static_cast<int>(first.candidates.size());
  out.candidates.insert(out.candidates.begin(), std::make_move_iterator(first.candidates.begin()),
                        std::make_move_iterator(first.candidates.end()));
  if (out.taken >= 0) out.taken += before;
  if (!out.accepted) return out;
  // the chances of luck as a ladder counts them: every reading deciding
  // some bit otherwise than those before it, and every second opinion
  std::vector<std::array<uint16_t, kBlockWords>> seen;
  int tried = 0;
  for (const Candidate& c : out.candidates) {
    const std::array<uint16_t, kBlockWords> words = WordsOf(c.llr);
    if (std::find(seen.begin(), seen.end(), words) == seen.end()) {
      seen.push_back(words);
      ++tried;
    }
    tried += c.second_opinion;
  }
  const Candidate& taken = out.candidates[static_cast<size_t>(out.taken)];
  const Verdict v = Weigh(taken.llr, taken.eps * tried);
  if (!v.found || v.probability < kAcceptProbability || v.words != out.verdict.words) {
    out.accepted = false;
    out.how = BlockHow::Missing;
    return out;
  }
  out.verdict = v;
  KeepIfCorroborated(out);
  return out;
}

}  // namespace velmora::reader
