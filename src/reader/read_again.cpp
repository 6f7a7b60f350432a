// SPDX-License-Identifier: GPL-3.0-or-later
#include "reader/read_again.h"

#include <algorithm>
#include <cmath>

#include "reader/corroborate.h"
#include "reader/median.h"
#include "reader/signal_window.h"
#include "reader/start_search.h"

namespace velmora::reader {

namespace {
// The first bits of a block read that its cells are fitted to: enough to
// place them, few enough that the tape's flutter has not moved them yet.
constexpr int kShiftBits = 32;
// The cells are looked for this many leader half-waves either side of the
// start (the shift is a fraction of a half-wave).
constexpr double kShiftReach = 0.5;
// The window around a start, in leader half-waves before and after it.
constexpr double kShiftBefore = 4;
constexpr double kShiftAfter = 30;
// Blocks fitted that tell a track's shift; a shift smaller than this share
// of a leader half-wave is none.
constexpr int kShiftLeast = 5;
constexpr double kShiftLeastMove = 0.02;
}  // namespace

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

std::array<std::optional<double>, 2> MeasureStartShift(const Recording& rec, const std::vector<Event>& events,
                                                       const std::vector<EventResult>& results, const CellGeometry& g) {
  std::array<std::optional<double>, 2> out;
  const size_t nch = std::min<size_t>(rec.channels.size(), 2);
  for (size_t c = 0; c < nch; ++c) {
    std::vector<double> shifts;
    for (size_t i = 0; i < events.size() && i < results.size(); ++i) {
      const EventResult& r = results[i];
      if (!r.accepted || !events[i].at[c] || events[i].at[c]->from_band) continue;
      const BlockStart& s = *events[i].at[c];
      std::vector<bool> bits(kShiftBits);
      for (int k = 0; k < kShiftBits; ++k) bits[k] = (r.verdict.words[k / 16] >> (k % 16)) & 1;
      const double P = s.leader;
      const SignalWindow w = MakeBlockWindow(rec.channels[c], static_cast<int64_t>(s.x - kShiftBefore * P),
                                             static_cast<int64_t>(s.x + kShiftAfter * P),
                                             static_cast<int>(std::lround(2 * P)));
      const std::optional<double> x = CellsStart(w, s, g, bits, kShiftReach);
      if (x) shifts.push_back((*x - s.x) / P);
    }
    if (static_cast<int>(shifts.size()) < kShiftLeast) continue;
    const double m = Median(std::move(shifts));
    if (std::fabs(m) >= kShiftLeastMove) out[c] = m;
  }
  return out;
}

bool ShiftStarts(Event& e, const std::array<std::optional<double>, 2>& shift) {
  bool moved = false;
  for (size_t c = 0; c < 2; ++c) {
    if (!e.at[c] || e.at[c]->from_band || !shift[c]) continue;
    e.at[c]->x += *shift[c] * e.at[c]->leader;
    moved = true;
  }
  if (moved) e.time = e.at[0] ? e.at[0]->x : e.at[1]->x;
  return moved;
}

}  // namespace velmora::reader
