// SPDX-License-Identifier: GPL-3.0-or-later
#include "reader/takes.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <tuple>

#include "reader/block_read.h"
#include "reader/corroborate.h"
#include "reader/event_read.h"
#include "reader/leaders.h"
#include "reader/scan.h"
#include "reader/signal_window.h"
#include "reader/start_search.h"
#include "reader/take_warp.h"
#include "reader/verify.h"

namespace velmora::reader {

namespace {

static_assert(std::tuple_size_v<decltype(SoftReading::llr)> == kBlockBits + 1);

// Readings of one block from each take, at most this many tried together:
// the pairs grow as the product.
constexpr size_t kSoftPerTake = 4;
// Of every reading of a take (at most this many), the sets of one of each
// take that agree best are weighed too, this many.
constexpr size_t kReadingsPerTake = 48;
constexpr size_t kAgreedPicks = 4;
constexpr uint16_t kHeaderNumber = 0x00E0;
// A take's start may be found this many cells off the block's own, and its
// reading is moved only where its cells match another take's this much
// better so.
constexpr int kMostShift = 4;
constexpr double kShiftClearly = 2;
// A stray block of one take is taken for a block of another take's program
// when a reading's number bits say that number at no more than this cost (in
// the LLRs of the cells it turns), and every other number of the program
// costs this much more.
constexpr double kStrayNumberCost = 3;
constexpr double kStrayNumberMargin = 4;
// A stray block is tried as a header when its number bits say so at no more
// than this cost; the weighing itself bounds it too.
constexpr double kStrayHeaderCost = 6;
// A stray block between two placed ones is placed by the run's pace when it
// lies this close to a block's place, in periods.
constexpr double kStrayPlaceSlack = 0.25;

bool Accepted(const BlockReport& b) { return b.how != BlockHow::Missing && b.probability >= kAcceptProbability; }

struct Source {
  size_t take = 0;
  const Program* program = nullptr;
};

// Programs of several takes that are one program of the tape.
struct Group {
  std::vector<Source> sources;
  bool plain = false;  // a plain save: blocks placed by their order, not their number
};

bool IsPlain(const Program& p) {
  return !p.has_header && std::all_of(p.blocks.begin(), p.blocks.end(), [](const BlockReport& b) {
           return b.how == BlockHow::Missing || b.number == 0;
         });
}

// A program saved twice has the same header both times, and the copies
// need not be the same: the k-th copy on one take is the k-th on another.
using HeaderKey = std::tuple<uint16_t, uint16_t, uint16_t, char, std::string, int>;
HeaderKey KeyOf(const Program& p, int copy) {
  return {p.load_address, p.end_address, p.start_address, p.file_type, p.name, copy};
}

int AcceptedCount(const Program& p) {
  return static_cast<int>(std::count_if(p.blocks.begin(), p.blocks.end(), Accepted));
}

// A program whose header was lost in one take belongs to the program of
// another take whose range holds all of its blocks.
bool FitsRange(const Program& headerless, const Program& with_header) {
  bool any = false;
  for (const BlockReport& b : headerless.blocks) {
    if (!Accepted(b)) continue;
    any = true;
    if (b.number < with_header.load_address || b.number > with_header.end_address ||
        (b.number - with_header.load_address) % 32 != 0)
      return false;
  }
  return any;
}

// The numbers of a program without header: those read, and for a block not
// read the one its place after (or before) the nearest read block gives.
std::vector<std::optional<uint16_t>> ExpectedNumbers(const Program& p) {
  const size_t n = p.blocks.size();
  std::vector<std::optional<uint16_t>> out(n);
  for (size_t i = 0; i < n; ++i) {
    if (Accepted(p.blocks[i])) {
      out[i] = p.blocks[i].number;
      continue;
    }
    for (size_t d = 1; d < n && !out[i]; ++d) {
      if (i >= d && Accepted(p.blocks[i - d])) out[i] = static_cast<uint16_t>(p.blocks[i - d].number + 32 * d);
      else if (i + d < n && Accepted(p.blocks[i + d])) out[i] = static_cast<uint16_t>(p.blocks[i + d].number - 32 * d);
    }
  }
  return out;
}

// Two programs without header of other takes that hold the same blocks:
// numbers on one grid, ranges that meet.
bool SameNumberedBlocks(const Program& a, const Program& b) {
  int alo = 0x10000, ahi = -1, blo = 0x10000, bhi = -1;
  for (const BlockReport& r : a.blocks)
    if (Accepted(r)) alo = std::min<int>(alo, r.number), ahi = std::max<int>(ahi, r.number);
  for (const BlockReport& r : b.blocks)
    if (Accepted(r)) blo = std::min<int>(blo, r.number), bhi = std::max<int>(bhi, r.number);
  if (ahi < 0 || bhi < 0 || (alo - blo) % 32 != 0) return false;
  return alo <= bhi + 32 && blo <= ahi + 32;
}

std::vector<Group> MatchPrograms(const std::vector<TapeReport>& takes) {
  std::vector<Group> groups;
  std::map<HeaderKey, size_t> by_header;
  std::vector<std::vector<size_t>> plain_of_take(takes.size());
  for (size_t t = 0; t < takes.size(); ++t) {
    std::map<HeaderKey, int> copies;
    for (const Program& p : takes[t].programs) {
      if (!p.has_header) continue;
      const int copy = copies[KeyOf(p, 0)]++;
      auto [it, fresh] = by_header.try_emplace(KeyOf(p, copy), groups.size());
      if (fresh) groups.push_back({});
      groups[it->second].sources.push_back({t, &p});
    }
  }
  for (size_t t = 0; t < takes.size(); ++t) {
    size_t plain_seen = 0;
    for (const Program& p : takes[t].programs) {
      if (p.has_header) continue;
      if (IsPlain(p)) {
        // the k-th plain save of one take is the k-th of every other
        size_t g = 0, k = 0;
        for (; g < groups.size(); ++g)
          if (groups[g].plain && k++ == plain_seen) break;
        if (g == groups.size()) groups.push_back({{}, true});
        groups[g].sources.push_back({t, &p});
        ++plain_seen;
        continue;
      }
      std::optional<size_t> home;
      for (size_t g = 0; g < groups.size() && !home; ++g) {
        if (groups[g].plain) continue;
        const Program* head = nullptr;
        for (const Source& s : groups[g].sources)
          if (s.program->has_header) head = s.program;
        if (head && FitsRange(p, *head)) home = g;
      }
      // another take lost this program's header too
      for (size_t g = 0; g < groups.size() && !home; ++g) {
        if (groups[g].plain) continue;
        const bool headed = std::any_of(groups[g].sources.begin(), groups[g].sources.end(),
                                        [](const Source& s) { return s.program->has_header; });
        const bool same_take = std::any_of(groups[g].sources.begin(), groups[g].sources.end(),
                                           [t](const Source& s) { return s.take == t; });
        if (!headed && !same_take && SameNumberedBlocks(p, *groups[g].sources.front().program)) home = g;
      }
      if (!home) {
        home = groups.size();
        groups.push_back({});
      }
      groups[*home].sources.push_back({t, &p});
    }
  }
  return groups;
}

// How well two readings' cells agree, `b`'s moved by `db` cells against
// `a`'s moved by `da`: the sum of their LLRs' products, positive when their
// signs agree.
double Match(const SoftReading& a, const SoftReading& b, int db, int da = 0) {
  double m = 0;
  for (int k = 1; k <= kBlockBits; ++k) {
    const int i = k + da, j = k + db;
    if (i >= 0 && i <= kBlockBits && j >= 0 && j <= kBlockBits)
      m += static_cast<double>(a.llr[static_cast<size_t>(i)]) * b.llr[static_cast<size_t>(j)];
  }
  return m;
}

// The cells by which `b` is moved to match `a` best (either sign).
int BestShift(const SoftReading& a, const SoftReading& b) {
  int best = 0;
  const double as_read = std::fabs(Match(a, b, 0));
  double most = as_read;
  for (int d = -kMostShift; d <= kMostShift; ++d) {
    const double m = std::fabs(Match(a, b, d));
    if (m > most) most = m, best = d;
  }
  // cells that match as read are not moved for a better match by chance
  return most > kShiftClearly * as_read ? best : 0;
}

// A take's cells laid beside another's cell by cell. One take's timing may
// slip where the other's holds (a dropout in it lost a cell, or half of one,
// which turns every cell after it): each stretch of `b` is moved and turned
// the way it matches `a`, and a stretch that matches no way (cells read
// where the block is not) is left out, not summed as if it were the block.
// Each state is a move by d cells with a sign, or "left out"; a cell scores
// the agreement of the two readings, as sure as the less sure of them.
constexpr float kAlignCap = 4;         // a cell counts at most this sure in the agreement
constexpr double kAlignLeftOut = 0.8;  // what a cell left out scores: a stretch must agree better
constexpr double kAlignChange = 10;    // what a change of state costs
constexpr int kAlignShortest = 24;     // cells of the shortest stretch laid beside
std::array<float, kBlockBits + 1> AlignCells(const SoftReading& a, const SoftReading& b) {
  constexpr int kMoves = 2 * kMostShift + 1;
  constexpr int kStates = 2 * kMoves + 1;  // moves of either sign, then left out
  constexpr int kOut = kStates - 1;
  const auto move_of = [](int s) { return s % kMoves - kMostShift; };
  const auto sign_of = [](int s) { return s < kMoves ? 1.0f : -1.0f; };
  const auto score = [&](int k, int s) {
    if (s == kOut) return kAlignLeftOut;
    const int j = k + move_of(s);
    if (j < 0 || j > kBlockBits) return 0.0;
    const float x = a.llr[static_cast<size_t>(k)], y = sign_of(s) * b.llr[static_cast<size_t>(j)];
    const double sure = std::min({std::fabs(x), std::fabs(y), kAlignCap});
    return (x >= 0) == (y >= 0) ? sure : -sure;
  };
  std::vector<std::array<int8_t, kStates>> from(kBlockBits + 1);
  std::array<double, kStates> total{};
  const int as_read = kMostShift;  // no move, no turn
  for (int s = 0; s < kStates; ++s) total[static_cast<size_t>(s)] = score(0, s) - (s == as_read ? 0 : kAlignChange);
  for (int k = 1; k <= kBlockBits; ++k) {
    const auto best = static_cast<int>(std::max_element(total.begin(), total.end()) - total.begin());
    std::array<double, kStates> next{};
    const double change = total[static_cast<size_t>(best)] - kAlignChange;
    for (int s = 0; s < kStates; ++s) {
      const bool stay = total[static_cast<size_t>(s)] >= change;
      next[static_cast<size_t>(s)] = score(k, s) + (stay ? total[static_cast<size_t>(s)] : change);
      from[static_cast<size_t>(k)][static_cast<size_t>(s)] = static_cast<int8_t>(stay ? s : best);
    }
    total = next;
  }
  std::array<int, kBlockBits + 1> path{};
  int s = static_cast<int>(std::max_element(total.begin(), total.end()) - total.begin());
  for (int k = kBlockBits; k >= 0; --k) {
    path[static_cast<size_t>(k)] = s;
    if (k > 0) s = from[static_cast<size_t>(k)][static_cast<size_t>(s)];
  }
  // a few cells that happen to match one way are no stretch of the block
  // (a sure cell of a reading that is not the block would come in with them)
  for (int k = 0; k <= kBlockBits;) {
    int end = k;
    while (end <= kBlockBits && path[static_cast<size_t>(end)] == path[static_cast<size_t>(k)]) ++end;
    if (end - k < kAlignShortest) std::fill(path.begin() + k, path.begin() + end, kOut);
    k = end;
  }
  std::array<float, kBlockBits + 1> out{};
  for (int k = 0; k <= kBlockBits; ++k) {
    const int state = path[static_cast<size_t>(k)];
    const int j = k + move_of(state);
    if (state != kOut && j >= 0 && j <= kBlockBits)
      out[static_cast<size_t>(k)] = sign_of(state) * b.llr[static_cast<size_t>(j)];
  }
  return out;
}

// Weighs the readings of one block from different takes together. Each take
// lends its readings; the sums of one reading of each of two or more takes
// are weighed as one.
// `alone`: one take's readings are weighed too, when some of them were never
// weighed knowing the block's number (a stray block of that take).
std::optional<BlockReport> Combine(const std::vector<std::pair<size_t, const BlockReport*>>& found,
                                   std::optional<uint16_t> number, std::optional<uint16_t> second = std::nullopt,
                                   bool alone = false) {
  // of each take its first readings that decide other words (one decided
  // the same way, weighed by another rule, is mostly the same guess)
  std::map<size_t, std::vector<const SoftReading*>> per_take, every_of_take;
  for (const auto& [take, b] : found)
    for (const SoftReading& r : b->soft) {
      std::vector<const SoftReading*>& e = every_of_take[take];
      const auto words = WordsOf(r.llr);
      if (e.size() < kReadingsPerTake &&
          std::none_of(e.begin(), e.end(), [&](const SoftReading* o) { return WordsOf(o->llr) == words; }))
        e.push_back(&r);
      if (per_take[take].size() < kSoftPerTake && e.back() == &r) per_take[take].push_back(&r);
    }
  std::vector<std::pair<size_t, std::vector<const SoftReading*>>> lists(per_take.begin(), per_take.end());
  std::erase_if(lists, [](const auto& l) { return l.second.empty(); });
  if (lists.size() < (alone ? 1u : 2u)) return std::nullopt;

  // The sums to weigh: of one reading of each take, as read, and with the
  // others' cells moved to where they best match one take's (a start found
  // a few cells off in one take puts every cell of it beside another).
  struct Sum {
    std::array<float, kBlockBits + 1> llr{};
    double eps = 0;
    uint32_t takes = 0;
  };
  std::vector<Sum> sums;
  std::vector<std::vector<const SoftReading*>> picks;
  std::vector<size_t> pick(lists.size(), 0);
  for (;;) {
    std::vector<const SoftReading*> r(lists.size());
    for (size_t i = 0; i < lists.size(); ++i) r[i] = lists[i].second[pick[i]];
    picks.push_back(r);
    size_t i = 0;
    while (i < lists.size() && ++pick[i] == lists[i].second.size()) pick[i++] = 0;
    if (i == lists.size()) break;
  }
  // A take's reading of the block may be far down its list (read again from
  // several starts, every way there is): of the others' readings, those the
  // readings of one take agree with best are weighed with it too.
  if (lists.size() > 1) {
    std::vector<std::pair<double, std::vector<const SoftReading*>>> agreed;
    for (size_t ref = 0; ref < lists.size(); ++ref)
      for (const SoftReading* a : every_of_take[lists[ref].first]) {
        std::vector<const SoftReading*> r(lists.size(), a);
        double agreement = 0;
        for (size_t i = 0; i < lists.size(); ++i) {
          if (i == ref) continue;
          double most = -1;
          for (const SoftReading* b : every_of_take[lists[i].first]) {
            const double m = std::fabs(Match(*a, *b, 0));
            if (m > most) most = m, r[i] = b;
          }
          agreement += most;
        }
        const bool weighed = std::find(picks.begin(), picks.end(), r) != picks.end();
        if (!weighed && std::none_of(agreed.begin(), agreed.end(), [&](const auto& o) { return o.second == r; }))
          agreed.emplace_back(agreement, std::move(r));
      }
    std::sort(agreed.begin(), agreed.end(), [](const auto& x, const auto& y) { return x.first > y.first; });
    for (size_t k = 0; k < agreed.size() && k < kAgreedPicks; ++k) picks.push_back(agreed[k].second);
  }
  for (const std::vector<const SoftReading*>& r : picks) {
    std::vector<std::vector<int>> shifts{std::vector<int>(lists.size(), 0)};
    for (size_t ref = 0; ref < lists.size() && lists.size() > 1; ++ref) {
      std::vector<int> d(lists.size(), 0);
      for (size_t i = 0; i < lists.size(); ++i)
        if (i != ref) d[i] = BestShift(*r[ref], *r[i]);
      if (std::find(shifts.begin(), shifts.end(), d) == shifts.end()) shifts.push_back(d);
    }
    // and with the others' cells laid beside one take's cell by cell
    for (size_t ref = 0; ref < lists.size() && lists.size() > 1; ++ref) {
      Sum sum;
      sum.llr = r[ref]->llr;
      sum.eps = r[ref]->eps;
      sum.takes = 1u << lists[ref].first;
      for (size_t i = 0; i < lists.size(); ++i) {
        if (i == ref) continue;
        const std::array<float, kBlockBits + 1> beside = AlignCells(*r[ref], *r[i]);
        for (int k = 0; k <= kBlockBits; ++k) sum.llr[static_cast<size_t>(k)] += beside[static_cast<size_t>(k)];
        sum.eps += r[i]->eps;
        sum.takes |= 1u << lists[i].first;
      }
      sums.push_back(sum);
    }
    for (const std::vector<int>& d : shifts) {
      Sum sum;
      for (size_t i = 0; i < lists.size(); ++i) {
        // moved, a reading's sign is told by how it matches the others
        const float sign = d[i] == 0 ? 1.0f : Match(*r[0 == i ? 1 : 0], *r[i], d[i], d[0 == i ? 1 : 0]) < 0 ? -1.0f : 1.0f;
        for (int k = 0; k <= kBlockBits; ++k) {
          const int j = k + d[i];
          if (j >= 0 && j <= kBlockBits) sum.llr[static_cast<size_t>(k)] += sign * r[i]->llr[static_cast<size_t>(j)];
        }
        sum.eps += r[i]->eps;
        sum.takes |= 1u << lists[i].first;
      }
      sums.push_back(sum);
    }
  }
  // every sum weighed is one more chance for a slip to match by luck
  // (sums that decide the same words are the same guess: counted once)
  std::vector<std::array<uint16_t, kBlockWords>> guesses;
  for (const Sum& sum : sums) {
    const std::array<uint16_t, kBlockWords> w = WordsOf(sum.llr);
    if (std::find(guesses.begin(), guesses.end(), w) == guesses.end()) guesses.push_back(w);
  }
  const auto tried = static_cast<double>(guesses.size());
  std::optional<BlockReport> best;
  for (const Sum& sum : sums) {
    // a sum that gives the number its place calls for as it stands is not a
    // misaligned one (as a take's own reader weighs its readings): a slip
    // would have to hit those bits too (not a plain save's 0000, which
    // silence gives as well)
    const std::array<uint16_t, kBlockWords> as_read = WordsOf(sum.llr);
    const bool number_as_read = number && *number != 0 && as_read[0] == *number && (!second || as_read[1] == *second);
    const double eps = number_as_read ? std::min(sum.eps, kSlipRuledOut) : sum.eps;
    const Verdict v = Weigh(sum.llr, eps * tried, number, 20000, second);
    if (v.found && v.probability >= kAcceptProbability && (!number || v.words[0] == *number) &&
        (!best || v.probability > best->probability)) {
      BlockReport r;
      r.number = v.words[0];
      r.how = BlockHow::Combined;
      r.probability = v.probability;
      r.bits_changed = v.bits_changed;
      r.takes = sum.takes;
      std::copy(v.words.begin() + 1, v.words.begin() + 17, r.words.begin());
      best = r;
    }
  }
  return best;
}

struct TakeSignal {
  const Recording* recording = nullptr;
  size_t take = 0;
  // two takes read as two tracks: the takes whose signals it holds (0 for a
  // take of its own). Its readings hold those takes' own, so a block it
  // reads stands alone or not at all
  uint32_t lent = 0;
};

// The takes whose signal a source's reading holds.
uint32_t HeldBy(const std::vector<TakeSignal>& signals, size_t take) {
  return take < signals.size() && signals[take].lent ? signals[take].lent : 1u << take;
}

// The block at one place of the program, from every take that has it.
BlockReport Decide(const std::vector<std::pair<size_t, const BlockReport*>>& found, std::optional<uint16_t> number,
                   const std::vector<TakeSignal>& signals, bool alone = false) {
  if (found.empty()) {
    BlockReport missing;
    missing.number = number.value_or(0);
    missing.how = BlockHow::Missing;
    return missing;
  }
  const BlockReport* surest = nullptr;
  size_t surest_take = 0;
  for (const auto& [take, b] : found) {
    if (Accepted(*b) && (!surest || b->probability > surest->probability)) {
      surest = b;
      surest_take = take;
    }
  }
  // Takes that accepted other words for the block cannot all be right: the
  // words stand only by how much likelier they are than the others.
  double weighed = 0;  // their probability so, 0 where all agree
  const auto same_words = [](const BlockReport* a, const BlockReport* b) {
    return a->number == b->number && a->words == b->words;
  };
  if (surest && std::any_of(found.begin(), found.end(),
                            [&](const auto& f) { return Accepted(*f.second) && !same_words(f.second, surest); })) {
    std::vector<const BlockReport*> contents;  // one of each words read
    std::vector<AcceptedVote> votes;
    for (const auto& [take, b] : found) {
      if (!Accepted(*b)) continue;
      auto it = std::find_if(contents.begin(), contents.end(), [&](const BlockReport* c) { return same_words(c, b); });
      if (it == contents.end()) it = contents.insert(contents.end(), b);
      // a block weighed from several takes' readings holds all their signals
      uint32_t held = HeldBy(signals, take);
      for (uint32_t t = b->takes; t; t &= t - 1) held |= HeldBy(signals, static_cast<size_t>(__builtin_ctz(t)));
      votes.push_back({held, static_cast<size_t>(it - contents.begin()), b->probability});
    }
    const std::optional<StandingWords> stand = WeighVotes(votes);
    // the surest take of the words that stand
    surest = nullptr;
    if (stand && stand->probability >= kAcceptProbability) {
      weighed = stand->probability;
      for (const auto& [take, b] : found) {
        if (Accepted(*b) && same_words(b, contents[stand->words]) &&
            (!surest || b->probability > surest->probability)) {
          surest = b;
          surest_take = take;
        }
      }
    }
  }
  if (surest) {
    BlockReport r = *surest;
    r.soft.clear();
    if (weighed > 0) r.probability = weighed;
    // a block weighed from several takes already says which
    if (r.takes == 0) r.takes = 1u << surest_take;
    return r;
  }
  const BlockReport& first = *found.front().second;
  std::optional<BlockReport> r = Combine(found, number);
  if (!r && alone) r = Combine(found, number, std::nullopt, true);
  if (r) {
    r->sample = first.sample;
    r->seconds = first.seconds;
    // a place on the first take that lent to it
    for (const auto& [take, b] : found) {
      if (r->takes & (1u << take)) {
        r->sample = b->sample;
        r->seconds = b->seconds;
        break;
      }
    }
    return *r;
  }
  BlockReport missing = first;
  missing.how = BlockHow::Missing;
  missing.probability = 0;
  missing.soft.clear();
  missing.takes = 0;
  if (number) missing.number = *number;
  return missing;
}

// The program's bytes from its data blocks (the header block, first in the
// list of a program with header, holds none of them).
void FillData(Program& p) {
  const size_t first = p.has_header && !p.blocks.empty() && p.blocks.front().number == kHeaderNumber ? 1 : 0;
  p.data.assign((p.blocks.size() - first) * 32, 0);
  for (size_t s = first; s < p.blocks.size(); ++s) {
    uint8_t* out = p.data.data() + 32 * (s - first);
    for (int i = 0; i < 16; ++i) {
      out[2 * i] = static_cast<uint8_t>(p.blocks[s].words[i] & 0xFF);
      out[2 * i + 1] = static_cast<uint8_t>(p.blocks[s].words[i] >> 8);
    }
  }
}

// Every block of a program with the number it has or must have, its header
// block apart (a data block may carry the header's number).
struct NumberedBlocks {
  const BlockReport* header = nullptr;
  std::vector<std::pair<uint16_t, const BlockReport*>> data;
};
NumberedBlocks NumbersOf(const Program& p) {
  NumberedBlocks n;
  if (p.has_header) {
    for (size_t i = 0; i < p.blocks.size(); ++i) {
      if (i == 0 && p.blocks[0].number == kHeaderNumber) n.header = &p.blocks[0];
      else n.data.emplace_back(p.blocks[i].number, &p.blocks[i]);
    }
    return n;
  }
  const std::vector<std::optional<uint16_t>> expected = ExpectedNumbers(p);
  for (size_t i = 0; i < p.blocks.size(); ++i)
    if (expected[i]) n.data.emplace_back(*expected[i], &p.blocks[i]);
  return n;
}

// A block no take read, read again from one take's signal where the
// other blocks of its program there put it: its start searched for around
// that place knowing its number (a start the take's own search did not
// find, or found a few cells off), then read every way there is.
constexpr double kAgainNear = 2;      // leader half-waves either side of a place known closely
constexpr size_t kAgainStarts = 4;    // starts read at most, the best fitting
constexpr double kAgainScore = 0.3;   // how well a start must fit (see StartFound::score)
constexpr double kAgainMargin = 40;   // leader half-waves of signal read past the block
constexpr double kAgainMove = 0.3;    // a start this far off the place, in leader half-waves, is read there too
// How far a place told from other blocks may be off, per sample between
// them: the takes' speeds wander apart with their wow.
constexpr double kPlaceDrift = 0.03;
// A take's leader is measured over this many of the clock's own leader
// half-waves before each block, from those within this share of it, and
// needs this many of them.
constexpr double kLeaderMeasured = 12;
constexpr double kLeaderOffSpeed = 0.2;
constexpr size_t kLeaderHalves = 16;
// A header heard as a stray lies at most this many blocks before its first data block.
constexpr double kHeaderBefore = 3;
// Where no take heard it, a header begins this many blocks before its first
// data block at the least and at the most (our encoder's short leader after
// it, the machine's longer one).
constexpr double kHeaderNearest = 0.9;
constexpr double kHeaderFarthest = 1.5;
// Data blocks a program may have lost right after its header, for a header heard to be its own.
constexpr int kMostLostAtStart = 4;

// `where`: the sample where the block's sync should begin, give or take
// `spread`; `leader`: the leader's half-wave there, in samples; `second`:
// the block's next word where known (a header's load address). Where the
// place is not known closely, the starts that fit best across the stretch
// are each read; every reading of them is weighed knowing the number, each
// one more guess.
std::optional<BlockReport> ReadAgain(const TakeSignal& t, int clock, double leader, std::optional<CellGeometry> measured,
                                     double where, double spread, uint16_t number,
                                     std::optional<uint16_t> second = std::nullopt) {
  std::vector<bool> bits = NumberBits(number);
  if (second) {
    const std::vector<bool> more = NumberBits(*second);
    bits.insert(bits.end(), more.begin(), more.end());
  }
  const Recording& rec = *t.recording;
  const size_t nch = std::min<size_t>(rec.channels.size(), 2);
  if (nch == 0 || leader <= 0) return std::nullopt;
  const double reach = std::max(spread, kAgainNear * leader);
  const double lo = where - reach, hi = where + reach;
  const double span = kBlockBits * leader + kAgainMargin * leader;
  const auto from = static_cast<int64_t>(std::max(0.0, lo - kAgainMargin * leader));
  const auto to = static_cast<int64_t>(std::min(static_cast<double>(rec.frames()), hi + span));
  if (to <= from) return std::nullopt;
  std::array<Crossings, 2> crossings;
  std::array<SignalWindow, 2> windows;
  for (size_t c = 0; c < nch; ++c) {
    crossings[c] = ScanChunk(rec.channels[c], rec.sample_rate, from, to);
    windows[c] = MakeBlockWindow(rec.channels[c], from, to, static_cast<int>(std::lround(2 * leader)));
  }
  std::vector<CellGeometry> geometries{MachineGeometry(), EncoderGeometry()};
  if (measured) geometries = {*measured};
  // the best start of each stretch of the place's reach, of the geometry that fits best
  struct Start {
    Event event;
    double score = 0;
    size_t geometry = 0;
  };
  std::vector<Start> starts;
  const int pieces = std::max(1, static_cast<int>(std::ceil((hi - lo) / (2 * kAgainNear * leader))));
  for (int k = 0; k < pieces; ++k) {
    const double a = lo + (hi - lo) * k / pieces, b = lo + (hi - lo) * (k + 1) / pieces;
    Start best;
    for (size_t gi = 0; gi < geometries.size(); ++gi) {
      Start here;
      here.geometry = gi;
      for (size_t c = 0; c < nch; ++c) {
        const std::optional<StartFound> f = SearchStart(windows[c], a, b, leader, geometries[gi], bits);
        if (!f || f->score < kAgainScore) continue;
        BlockStart s;
        s.x = f->x;
        s.leader = leader;
        s.polarity = f->polarity;
        here.event.at[c] = s;
        here.score = std::max(here.score, f->score);
      }
      if (here.score > best.score) best = here;
    }
    if (best.score <= 0) continue;
    best.event.time = best.event.at[0] ? best.event.at[0]->x : best.event.at[1]->x;
    starts.push_back(best);
  }
  if (starts.empty()) return std::nullopt;
  std::sort(starts.begin(), starts.end(), [](const Start& a, const Start& b) { return a.score > b.score; });
  if (starts.size() > kAgainStarts) starts.resize(kAgainStarts);
  // the search may prefer a start a half-wave off the place the other
  // blocks tell: the block is read from that place too
  if (spread <= kAgainNear * leader) {
    Start placed = starts.front();
    bool moved = false;
    for (auto& at : placed.event.at) {
      if (!at || std::fabs(where - at->x) < kAgainMove * leader) continue;
      const double halves = std::round((where - at->x) / leader);
      at->polarity = static_cast<int64_t>(halves) % 2 == 0 ? at->polarity : -at->polarity;
      at->x = where;
      moved = true;
    }
    placed.event.time = where;
    if (moved) starts.push_back(placed);
  }
  EventResult r;
  double time = starts.front().event.time;
  for (const Start& st : starts) {
    ReadContext ctx;
    ctx.recording = &rec;
    ctx.clock = clock;
    ctx.geometry = geometries[st.geometry];
    for (size_t c = 0; c < nch; ++c) ctx.crossings[c] = &crossings[c];
    EventResult one = ReadEvent(ctx, st.event, nullptr);
    KeepIfCorroborated(one, number, second);
    // read from one start alone, its own weighing stands
    if (starts.size() == 1 && one.accepted) r = std::move(one);
    else r.candidates.insert(r.candidates.end(), one.candidates.begin(), one.candidates.end());
  }
  if (!r.accepted) ReweighCorroborated(r, number, second);
  BlockReport b;
  b.number = number;
  b.sample = static_cast<int64_t>(std::llround(time));
  b.seconds = time / rec.sample_rate;
  if (r.accepted && r.verdict.words[0] == number && (!second || r.verdict.words[1] == *second)) {
    b.tracks = r.tracks;
    b.how = r.how;
    b.bits_changed = r.verdict.bits_changed;
    b.probability = r.verdict.probability;
    b.takes = 1u << t.take;
    std::copy(r.verdict.words.begin() + 1, r.verdict.words.begin() + 17, b.words.begin());
    return b;
  }
  b.how = BlockHow::Missing;
  for (const Candidate& c : r.candidates) b.soft.push_back({c.llr, c.eps, c.tracks});
  return b;
}

// Blocks of other takes by the number they must carry.
using Extra = std::map<uint16_t, std::vector<std::pair<size_t, const BlockReport*>>>;

// What turning a reading's first 16 bits into `number` costs: the LLRs of
// the cells that must change.
// `second`: and its next 16 into that.
double NumberCost(const SoftReading& r, uint16_t number, std::optional<uint16_t> second = std::nullopt) {
  double cost = 0;
  bool g = r.llr[0] >= 0;
  const uint32_t known = number | (second ? uint32_t{*second} << 16 : 0u);
  for (int k = 0; k < (second ? 32 : 16); ++k) {
    const bool want = ((known >> k) & 1) ? !g : g;
    if ((r.llr[k + 1] >= 0) != want) cost += std::fabs(r.llr[k + 1]);
    g = want;
  }
  return cost;
}

// The stray blocks of every take that are blocks of this program: a take
// that found no program where another found this one still heard its
// blocks. A run of stray blocks is the program's when the numbers its
// readings say rise with their places and fit this program only; the run's
// blocks whose numbers are too worn to tell are placed by the run's pace.
Extra StrayBlocksOf(const std::vector<TapeReport>& takes, const std::vector<uint16_t>& numbers,
                    const std::vector<std::vector<uint16_t>>& other_programs) {
  Extra extra;
  auto best_number = [](const BlockReport& b, const std::vector<uint16_t>& of, double& cost) {
    std::optional<uint16_t> best;
    double c1 = INFINITY, c2 = INFINITY;
    for (const uint16_t n : of) {
      double c = INFINITY;
      for (const SoftReading& r : b.soft) c = std::min(c, NumberCost(r, n));
      if (c < c1) {
        c2 = c1;
        c1 = c;
        best = n;
      } else {
        c2 = std::min(c2, c);
      }
    }
    cost = c1;
    if (c1 > kStrayNumberCost || c2 < c1 + kStrayNumberMargin) return std::optional<uint16_t>{};
    return best;
  };
  for (size_t t = 0; t < takes.size(); ++t) {
    for (const StrayReport& s : takes[t].strays) {
      if (s.kind != StrayReport::Kind::Blocks) continue;
      std::vector<std::pair<size_t, uint16_t>> told;  // index in the run, number
      for (size_t i = 0; i < s.unread.size(); ++i) {
        double cost = 0;
        if (const std::optional<uint16_t> n = best_number(s.unread[i], numbers, cost)) told.emplace_back(i, *n);
      }
      // A worn block's readings may still say some other number of the
      // program cheaply enough: the numbers kept are those most of the run
      // agrees on, rising by 32 a block at the run's pace.
      const auto sample_of = [&](const std::pair<size_t, uint16_t>& e) {
        return static_cast<double>(s.unread[e.first].sample);
      };
      std::vector<std::pair<size_t, uint16_t>> agreeing;
      for (size_t a = 0; a < told.size(); ++a)
        for (size_t b = a + 1; b < told.size(); ++b) {
          if (told[b].second <= told[a].second || sample_of(told[b]) <= sample_of(told[a])) continue;
          const double pace = (sample_of(told[b]) - sample_of(told[a])) / ((told[b].second - told[a].second) / 32.0);
          std::vector<std::pair<size_t, uint16_t>> fit;
          for (const auto& e : told) {
            const double at = (sample_of(e) - sample_of(told[a])) / pace;
            const double whole = std::round(at);
            if (std::fabs(at - whole) <= kStrayPlaceSlack && told[a].second + 32 * whole == e.second) fit.push_back(e);
          }
          if (fit.size() > agreeing.size()) agreeing = std::move(fit);
        }
      if (agreeing.size() < 2 || 2 * agreeing.size() <= told.size()) continue;
      told = std::move(agreeing);
      // a run another program's numbers fit as well is not told apart by them
      bool other = false;
      for (const std::vector<uint16_t>& o : other_programs) {
        int fits = 0;
        for (const auto& [i, n] : told) {
          double cost = 0;
          if (best_number(s.unread[i], o, cost)) ++fits;
        }
        other = other || fits >= 2;
      }
      if (other) continue;
      const auto& [i0, n0] = told.front();
      const auto& [i1, n1] = told.back();
      const double pace = static_cast<double>(s.unread[i1].sample - s.unread[i0].sample) / ((n1 - n0) / 32.0);
      for (size_t i = 0; i < s.unread.size(); ++i) {
        const double at = static_cast<double>(s.unread[i].sample - s.unread[i0].sample) / pace;
        const double whole = std::round(at);
        if (std::fabs(at - whole) > kStrayPlaceSlack) continue;
        const long n = n0 + 32 * static_cast<long>(whole);
        if (std::find(numbers.begin(), numbers.end(), n) == numbers.end()) continue;
        extra[static_cast<uint16_t>(n)].emplace_back(t, &s.unread[i]);
      }
    }
  }
  return extra;
}

// A program by number: `base` lists its header block and its data blocks
// from the load address to the end; each comes from every take that has it.
// Where one take holds a program's blocks: the places of those it read (or
// heard as strays), by number, and its leader half-wave.
struct TakePlaces {
  std::vector<std::pair<uint16_t, double>> at;  // number, sample; by number
  double leader = 0;
  int clock = 0;
  std::optional<CellGeometry> geometry;  // as the take's signal shows it around those places
  // samples per block, from the places
  double pace_hint = 0;  // where they are too few: another take's, at this take's speed
  double Pace() const {
    std::vector<double> p;
    for (size_t i = 1; i < at.size(); ++i)
      if (at[i].first > at[i - 1].first)
        p.push_back((at[i].second - at[i - 1].second) / ((at[i].first - at[i - 1].first) / 32.0));
    if (p.empty()) return pace_hint;
    std::nth_element(p.begin(), p.begin() + p.size() / 2, p.end());
    return p[p.size() / 2];
  }
  // where block `number` should begin: between the nearest places, or on
  // from the nearest by the pace
  std::optional<double> Where(uint16_t number) const {
    if (at.empty()) return std::nullopt;
    auto hi = std::lower_bound(at.begin(), at.end(), std::make_pair(number, -HUGE_VAL));
    if (hi != at.end() && hi->first == number) return hi->second;
    const double pace = Pace();
    if (pace <= 0) return std::nullopt;
    if (hi == at.begin()) return hi->second - (hi->first - number) / 32.0 * pace;
    const auto lo = std::prev(hi);
    if (hi == at.end()) return lo->second + (number - lo->first) / 32.0 * pace;
    return lo->second + (hi->second - lo->second) * (number - lo->first) / static_cast<double>(hi->first - lo->first);
  }
  // how far off that may be: the drift since the nearest place known
  double Spread(double where) const {
    double nearest = HUGE_VAL;
    for (const auto& [number, x] : at) nearest = std::min(nearest, std::fabs(x - where));
    return nearest == HUGE_VAL ? 0 : kPlaceDrift * nearest;
  }
};

// A take's leader half-wave measured before the blocks' places: the median
// crossing interval near the clock's own.
double MeasureLeader(const Recording& rec, int clock, const std::vector<std::pair<uint16_t, double>>& at) {
  const double nominal = NominalLeaderSeconds(clock) * rec.sample_rate;
  std::vector<double> halves;
  for (size_t c = 0; c < std::min<size_t>(rec.channels.size(), 2); ++c)
    for (const auto& [number, x] : at) {
      const auto from = static_cast<int64_t>(std::max(0.0, x - kLeaderMeasured * nominal));
      const auto to = static_cast<int64_t>(std::max(0.0, x));
      if (to <= from) continue;
      const Crossings cr = ScanChunk(rec.channels[c], rec.sample_rate, from, to);
      for (size_t i = 1; i < cr.size(); ++i) {
        const double h = cr.time[i] - cr.time[i - 1];
        if (std::fabs(h / nominal - 1) < kLeaderOffSpeed) halves.push_back(h);
      }
    }
  if (halves.size() < kLeaderHalves) return 0;
  std::nth_element(halves.begin(), halves.begin() + halves.size() / 2, halves.end());
  return halves[halves.size() / 2];
}

std::vector<TakePlaces> PlacesOf(const Group& g, const Extra& extra, const std::vector<TakeSignal>& signals,
                                 int clock) {
  std::vector<TakePlaces> places(signals.size());
  std::vector<double> speed(signals.size(), 0);
  for (const Source& s : g.sources) {
    if (s.take >= places.size()) continue;
    for (const BlockReport& b : s.program->blocks)
      if (Accepted(b) && !(s.program->has_header && &b == &s.program->blocks.front() && b.number == kHeaderNumber))
        places[s.take].at.emplace_back(b.number, static_cast<double>(b.sample));
    places[s.take].clock = s.program->clock_mhz;
    speed[s.take] = s.program->speed;
  }
  for (const auto& [number, from] : extra)
    for (const auto& [take, b] : from)
      if (take < places.size()) places[take].at.emplace_back(number, static_cast<double>(b->sample));
  for (TakePlaces& p : places) std::sort(p.at.begin(), p.at.end());
  // a take that has no program of its own runs at its own speed: its
  // leader from the pace of its blocks against a take that has one
  const TakePlaces* known = nullptr;
  for (size_t k = 0; k < places.size(); ++k) {
    if (speed[k] <= 0 || !places[k].clock || !signals[k].recording) continue;
    places[k].leader = NominalLeaderSeconds(places[k].clock) * signals[k].recording->sample_rate / speed[k];
    if (!known && places[k].Pace() > 0) known = &places[k];
  }
  for (size_t k = 0; k < places.size(); ++k) {
    if (places[k].leader > 0 || !signals[k].recording) continue;
    const double pace = places[k].Pace();
    places[k].clock = known ? known->clock : clock;
    if (known && pace > 0) places[k].leader = known->leader * pace / known->Pace();
    else if (places[k].clock) places[k].leader = MeasureLeader(*signals[k].recording, places[k].clock, places[k].at);
  }
  // a take with too few places of its own keeps another's pace, at its speed
  for (size_t k = 0; k < places.size() && !known; ++k)
    if (places[k].leader > 0 && places[k].Pace() > 0) known = &places[k];
  for (size_t k = 0; k < places.size() && known; ++k)
    if (places[k].leader > 0 && places[k].at.size() < 2)
      places[k].pace_hint = known->Pace() * places[k].leader / known->leader;
  // the cells' lengths against the leader, measured after the starts known
  for (size_t k = 0; k < places.size(); ++k) {
    TakePlaces& p = places[k];
    if (p.leader <= 0 || p.at.empty() || !signals[k].recording) continue;
    const Recording& rec = *signals[k].recording;
    const double span = kBlockBits * p.leader;
    std::vector<Crossings> crossings;
    std::vector<std::vector<BlockStart>> starts;
    for (size_t c = 0; c < std::min<size_t>(rec.channels.size(), 2); ++c) {
      const auto from = static_cast<int64_t>(std::max(0.0, p.at.front().second - span));
      const auto to = static_cast<int64_t>(std::min(static_cast<double>(rec.frames()), p.at.back().second + 2 * span));
      if (to <= from) continue;
      crossings.push_back(ScanChunk(rec.channels[c], rec.sample_rate, from, to));
      starts.emplace_back();
      for (const auto& [number, x] : p.at) {
        BlockStart b;
        b.x = x;
        b.leader = p.leader;
        const auto& t = crossings.back().time;
        b.crossing = static_cast<size_t>(std::lower_bound(t.begin(), t.end(), x - p.leader / 4) - t.begin());
        if (b.crossing < t.size()) starts.back().push_back(b);
      }
    }
    std::vector<const Crossings*> cp;
    std::vector<const std::vector<BlockStart>*> sp;
    for (size_t c = 0; c < crossings.size(); ++c) cp.push_back(&crossings[c]), sp.push_back(&starts[c]);
    if (!cp.empty()) p.geometry = MeasureGeometry(cp, sp);
  }
  return places;
}

Program MergeNumbered(const Group& g, Program base, const Extra& extra, const std::vector<TakeSignal>& signals) {
  std::vector<NumberedBlocks> numbered;
  for (const Source& s : g.sources) numbered.push_back(NumbersOf(*s.program));
  std::vector<TakePlaces> places = PlacesOf(g, extra, signals, base.clock_mhz);
  std::vector<BlockReport> blocks;
  bool complete = !base.blocks.empty();
  for (size_t i = 0; i < base.blocks.size(); ++i) {
    const BlockReport& b = base.blocks[i];
    std::vector<std::pair<size_t, const BlockReport*>> found;
    const bool header = i == 0 && b.number == kHeaderNumber;
    if (header && b.how != BlockHow::Missing) found.emplace_back(__builtin_ctz(b.takes ? b.takes : 1u), &b);
    for (size_t k = 0; k < g.sources.size(); ++k) {
      if (header) {
        if (numbered[k].header) found.emplace_back(g.sources[k].take, numbered[k].header);
        continue;
      }
      for (const auto& [number, o] : numbered[k].data)
        if (number == b.number) found.emplace_back(g.sources[k].take, o);
    }
    const auto it = header ? extra.end() : extra.find(b.number);
    if (it != extra.end()) found.insert(found.end(), it->second.begin(), it->second.end());
    BlockReport r = Decide(found, b.number, signals, it != extra.end());
    // not read in any take: read again where the takes' other blocks put it;
    // read by one take alone, it is read again where another take holds no
    // reading of it, so that takes that read other words are weighed against
    // each other
    std::vector<std::pair<size_t, BlockReport>> again;
    again.reserve(places.size());
    for (size_t k = 0; k < places.size() && !header; ++k) {
      const bool heard = std::any_of(found.begin(), found.end(), [&](const auto& f) {
        return f.first == k && (Accepted(*f.second) || !f.second->soft.empty());
      });
      if (Accepted(r) && heard) continue;
      const std::optional<double> where = places[k].Where(b.number);
      if (!where || places[k].leader <= 0 || !signals[k].recording) continue;
      if (std::optional<BlockReport> a = ReadAgain(signals[k], places[k].clock, places[k].leader, places[k].geometry,
                                                   *where, places[k].Spread(*where), b.number)) {
        if (signals[k].lent) a->soft.clear();
        again.emplace_back(k, std::move(*a));
      }
    }
    // a block read again places those after it
    for (const auto& [k, a] : again)
      if (Accepted(a)) {
        auto& at = places[k].at;
        at.insert(std::upper_bound(at.begin(), at.end(), std::make_pair(b.number, static_cast<double>(a.sample))),
                  {b.number, static_cast<double>(a.sample)});
      }
    if (!again.empty()) {
      // the readings from where the takes agree the block lies first: a
      // take's own may have started it cells off
      std::vector<std::pair<size_t, const BlockReport*>> more;
      for (const auto& [k, a] : again) more.emplace_back(k, &a);
      more.insert(more.end(), found.begin(), found.end());
      r = Decide(more, b.number, signals, it != extra.end());
    }
    if (!Accepted(r)) complete = false;
    blocks.push_back(std::move(r));
  }
  base.blocks = std::move(blocks);
  FillData(base);
  base.complete = complete && base.has_header;
  for (BlockReport& b : base.blocks) b.soft.clear();
  return base;
}

// The program of a header group: the take that read most of it stands for it.
Program HeaderBase(const Group& g) {
  const Source* base = nullptr;
  for (const Source& s : g.sources)
    if (s.program->has_header && (!base || AcceptedCount(*s.program) > AcceptedCount(*base->program))) base = &s;
  Program p = *base->program;
  if (!p.blocks.empty() && p.blocks[0].number == kHeaderNumber) p.blocks[0].takes = 1u << base->take;
  return p;
}

// The program `p` with the header block weighed: every data block from the
// load address to the end, none read yet. None without the header's marks
// or with a range that ends before it begins.
std::optional<Program> WithHeader(Program p, const BlockReport& h) {
  std::array<uint8_t, 32> bytes{};
  for (int i = 0; i < 16; ++i) {
    bytes[2 * i] = static_cast<uint8_t>(h.words[i] & 0xFF);
    bytes[2 * i + 1] = static_cast<uint8_t>(h.words[i] >> 8);
  }
  const uint16_t load = h.words[0], end = h.words[1];
  const bool marked = bytes[13] == 0xD3 && bytes[14] == 0xD3 && bytes[15] == 0xD3;
  if (!marked || end < load) return std::nullopt;
  p.has_header = true;
  p.header = bytes;
  p.load_address = load;
  p.end_address = end;
  p.start_address = h.words[2];
  p.file_type = static_cast<char>(bytes[12]);
  p.name.assign(reinterpret_cast<const char*>(bytes.data() + 16), 16);
  p.lost_header.clear();
  p.blocks.clear();
  p.blocks.push_back(h);
  for (uint32_t n = load; n <= end; n += 32) {
    BlockReport slot;
    slot.number = static_cast<uint16_t>(n);
    slot.how = BlockHow::Missing;
    p.blocks.push_back(slot);
  }
  return p;
}

// A header lost in every take may still be read from all of them: the
// readings where it would stand, weighed together, knowing its number and
// its load address (the first data block's number). It counts only with
// the header's marks and a range that holds every block read.
// `heard`: blocks the takes heard as strays that may be headers; they are
// weighed with the lost header's readings too.
// The header of a program loaded at `load`, read again from each take's
// signal: where it stands before the first data block is told by a take
// that heard it as a stray block (in that take's blocks, so the same in
// every take's pace).
std::vector<std::pair<size_t, BlockReport>> ReadHeaderAgain(
    const Group& g, uint16_t load, int hi, const std::vector<std::pair<size_t, const BlockReport*>>& heard,
    const std::vector<TapeReport>& takes, const std::vector<TakeSignal>& signals) {
  std::vector<std::pair<size_t, BlockReport>> out;
  if (hi < load) return out;
  std::vector<uint16_t> numbers;
  for (int n = load; n <= hi; n += 32) numbers.push_back(static_cast<uint16_t>(n));
  int clock = 0;
  for (const Source& s : g.sources) clock = clock ? clock : s.program->clock_mhz;
  const std::vector<TakePlaces> places = PlacesOf(g, StrayBlocksOf(takes, numbers, {}), signals, clock);
  std::optional<double> before;  // the header's place against the load block's, in blocks
  for (const auto& [take, b] : heard) {
    if (take >= places.size()) continue;
    const std::optional<double> at = places[take].Where(load);
    const double pace = places[take].Pace();
    if (!at || pace <= 0) continue;
    const double d = (static_cast<double>(b->sample) - *at) / pace;
    if (d < 0 && d > -kHeaderBefore && (!before || d > *before)) before = d;
  }
  // heard nowhere: somewhere in the stretch a header and the first data
  // block's leader take
  const double spread_blocks = before ? 0 : (kHeaderFarthest - kHeaderNearest) / 2;
  if (!before) before = -(kHeaderFarthest + kHeaderNearest) / 2;
  for (size_t k = 0; k < places.size(); ++k) {
    const std::optional<double> at = places[k].Where(load);
    const double pace = places[k].Pace();
    if (!at || pace <= 0 || places[k].leader <= 0 || !signals[k].recording) continue;
    const double where = *at + *before * pace;
    if (std::optional<BlockReport> a = ReadAgain(signals[k], places[k].clock, places[k].leader, places[k].geometry,
                                                 where, places[k].Spread(where) + spread_blocks * pace, kHeaderNumber,
                                                 load)) {
      if (signals[k].lent) a->soft.clear();
      out.emplace_back(k, std::move(*a));
    }
  }
  return out;
}

// With the takes' signals, the header is read again where it stands in
// each take: as far before the first data block as a take that heard it
// shows, in that take's pace.
std::optional<Program> RecoverHeader(const Group& g, const std::vector<std::pair<size_t, const BlockReport*>>& heard,
                                     const std::vector<TapeReport>& takes, const std::vector<TakeSignal>& signals) {
  std::map<uint16_t, std::vector<std::pair<size_t, BlockReport>>> by_load;
  int lo = 0x10000, hi = -1;
  for (const Source& s : g.sources) {
    for (const BlockReport& b : s.program->blocks)
      if (Accepted(b)) lo = std::min<int>(lo, b.number), hi = std::max<int>(hi, b.number);
    if (s.program->lost_header.empty() || s.program->blocks.empty() || !Accepted(s.program->blocks.front())) continue;
    BlockReport lost;
    lost.number = kHeaderNumber;
    lost.how = BlockHow::Missing;
    lost.soft = s.program->lost_header;
    by_load[s.program->blocks.front().number].emplace_back(s.take, std::move(lost));
  }
  // a program whose first data block was read tells the load address even
  // where no take kept a lost header's readings
  for (const Source& s : g.sources) {
    const bool signal = std::any_of(signals.begin(), signals.end(), [](const TakeSignal& t) { return t.recording; });
    if ((heard.empty() && !signal) || s.program->blocks.empty()) continue;
    // its first block, read or placed after those read
    const std::optional<uint16_t> first = ExpectedNumbers(*s.program).front();
    if (!first) continue;
    by_load[*first];
    // or earlier, where a header heard says so, or where the takes' signals
    // may tell: blocks right after a header can be lost without a trace (the
    // header read again there must then say this load address, carry its
    // marks and hold every block read)
    for (int lost = 1; lost <= kMostLostAtStart && *first >= 32 * lost; ++lost) {
      const auto load = static_cast<uint16_t>(*first - 32 * lost);
      if (signal) by_load[load];
      for (const auto& [take, b] : heard)
        if (std::any_of(b->soft.begin(), b->soft.end(), [&](const SoftReading& r) {
              return NumberCost(r, kHeaderNumber, load) <= kStrayHeaderCost;
            }))
          by_load[load];
    }
  }
  // the nearest load address first: the fewest blocks lost
  for (auto it = by_load.rbegin(); it != by_load.rend(); ++it) {
    const auto& [load, lost] = *it;
    std::vector<std::pair<size_t, const BlockReport*>> found;
    for (const auto& [take, b] : lost) found.emplace_back(take, &b);
    std::optional<BlockReport> h = Combine(found, kHeaderNumber, load);
    if (!h && !heard.empty()) {
      found.insert(found.end(), heard.begin(), heard.end());
      h = Combine(found, kHeaderNumber, load, true);
    }
    std::vector<std::pair<size_t, BlockReport>> again;
    if (!h) again = ReadHeaderAgain(g, load, hi, heard, takes, signals);
    for (const auto& [take, a] : again)
      if (Accepted(a) && (!h || a.probability > h->probability)) h = a;
    if (!h && !again.empty()) {
      std::vector<std::pair<size_t, const BlockReport*>> more;
      for (const auto& [take, a] : again) more.emplace_back(take, &a);
      more.insert(more.end(), found.begin(), found.end());
      h = Combine(more, kHeaderNumber, load, !heard.empty());
    }
    if (!h) continue;
    const uint16_t end = h->words[1];
    if (h->words[0] != load || end < load || lo < load || hi > end || (lo - load) % 32 != 0) continue;
    const Source& first = *std::min_element(g.sources.begin(), g.sources.end(),
                                            [](const Source& a, const Source& b) { return a.take < b.take; });
    if (std::optional<Program> p = WithHeader(*first.program, *h)) return p;
  }
  return std::nullopt;
}

// A program without header: blocks by their order. Takes whose block lists
// differ in length are not placed side by side (a block lost without a trace
// in one of them would shift every block after it); the surest take stands
// alone then.
Program MergeByPlace(const Group& g, const std::vector<TakeSignal>& signals) {
  const Source* base = &g.sources.front();
  for (const Source& s : g.sources)
    if (AcceptedCount(*s.program) > AcceptedCount(*base->program)) base = &s;
  Program p = *base->program;
  const size_t n = base->program->blocks.size();
  bool complete = p.complete;
  std::vector<BlockReport> blocks;
  for (size_t i = 0; i < n; ++i) {
    std::vector<std::pair<size_t, const BlockReport*>> found;
    for (const Source& s : g.sources)
      if (s.program->blocks.size() == n) found.emplace_back(s.take, &s.program->blocks[i]);
    const BlockReport& own = base->program->blocks[i];
    std::optional<uint16_t> number;
    if (g.plain) number = 0;
    else if (Accepted(own)) number = own.number;
    BlockReport r = Decide(found, number, signals);
    blocks.push_back(std::move(r));
  }
  // a plain save is whole when every block is; numbered blocks without the
  // header that bounds them never are
  complete = g.plain && !blocks.empty() && std::all_of(blocks.begin(), blocks.end(), Accepted);
  p.blocks = std::move(blocks);
  for (BlockReport& b : p.blocks) b.soft.clear();
  FillData(p);
  p.complete = complete && (base->program->complete || g.plain);
  return p;
}

// Headers that no take read, heard only as stray blocks: weighed from the
// readings of one such block of each of two takes (or of one take alone:
// its reader never weighed them as a header). Each gives a program by
// number whose blocks are the takes' stray blocks; a program of the takes
// that lost this header and whose blocks it holds joins it.
bool MayBeHeader(const BlockReport& b) {
  return std::any_of(b.soft.begin(), b.soft.end(),
                     [](const SoftReading& r) { return NumberCost(r, kHeaderNumber) <= kStrayHeaderCost; });
}

std::vector<std::pair<size_t, const BlockReport*>> HeardHeaders(const std::vector<TapeReport>& takes) {
  std::vector<std::pair<size_t, const BlockReport*>> heard;
  for (size_t t = 0; t < takes.size(); ++t)
    for (const StrayReport& s : takes[t].strays)
      for (const BlockReport& b : s.unread)
        if (MayBeHeader(b)) heard.emplace_back(t, &b);
  return heard;
}

struct StrayHeaderProgram {
  Group group;
  Program base;
  std::pair<size_t, int64_t> place;  // take, sample
};
std::vector<StrayHeaderProgram> StrayHeaders(const std::vector<TapeReport>& takes, std::vector<Group>& groups) {
  struct Heard {
    size_t take;
    const BlockReport* block;
    const StrayReport* stray;
  };
  std::vector<Heard> heard;
  for (size_t t = 0; t < takes.size(); ++t)
    for (const StrayReport& s : takes[t].strays)
      for (const BlockReport& b : s.unread)
        if (MayBeHeader(b)) heard.push_back({t, &b, &s});
  std::vector<std::pair<BlockReport, const Heard*>> weighed;
  for (size_t i = 0; i < heard.size(); ++i) {
    for (size_t j = i; j < heard.size(); ++j) {
      if (j != i && heard[j].take == heard[i].take) continue;
      std::vector<std::pair<size_t, const BlockReport*>> found{{heard[i].take, heard[i].block}};
      if (j != i) found.emplace_back(heard[j].take, heard[j].block);
      if (std::optional<BlockReport> h = Combine(found, kHeaderNumber, std::nullopt, j == i)) {
        h->sample = heard[i].block->sample;
        h->seconds = heard[i].block->seconds;
        weighed.emplace_back(*h, &heard[i]);
      }
    }
  }
  std::stable_sort(weighed.begin(), weighed.end(),
                   [](const auto& a, const auto& b) { return a.first.probability > b.first.probability; });
  std::vector<StrayHeaderProgram> out;
  for (const auto& [h, from] : weighed) {
    Program p;
    p.first_sample = from->stray->first_sample;
    p.last_sample = from->stray->last_sample;
    p.clock_mhz = from->stray->clock_mhz;
    std::optional<Program> base = WithHeader(p, h);
    if (!base) continue;
    const HeaderKey key = KeyOf(*base, 0);
    const auto same = [&](const Program& q) { return q.has_header && KeyOf(q, 0) == key; };
    bool known = std::any_of(out.begin(), out.end(), [&](const StrayHeaderProgram& o) { return same(o.base); });
    for (const Group& g : groups)
      for (const Source& s : g.sources) known = known || same(*s.program);
    if (known) continue;
    StrayHeaderProgram sp{{}, std::move(*base), {from->take, p.first_sample}};
    for (Group& g : groups) {
      if (g.plain || g.sources.empty()) continue;
      const bool fits = std::all_of(g.sources.begin(), g.sources.end(), [&](const Source& s) {
        return !s.program->has_header && FitsRange(*s.program, sp.base);
      });
      if (!fits) continue;
      sp.group.sources.insert(sp.group.sources.end(), g.sources.begin(), g.sources.end());
      g.sources.clear();
    }
    out.push_back(std::move(sp));
  }
  return out;
}

TapeReport MergeReports(const std::vector<TapeReport>& takes, const std::vector<TakeSignal>& signals) {
  TapeReport out;
  if (takes.empty()) return out;
  out.sample_rate = takes.front().sample_rate;
  out.takes = static_cast<int>(takes.size());
  // long enough for the longest take, in the first one's samples
  for (const TapeReport& t : takes)
    out.sample_count = std::max(out.sample_count, static_cast<int64_t>(static_cast<double>(t.sample_count) /
                                                                         std::max(t.sample_rate, 1.0) * out.sample_rate));
  std::vector<Group> groups = MatchPrograms(takes);
  std::vector<StrayHeaderProgram> heard = StrayHeaders(takes, groups);
  const std::vector<std::pair<size_t, const BlockReport*>> heard_headers = HeardHeaders(takes);
  std::erase_if(groups, [](const Group& g) { return g.sources.empty(); });
  // in tape order: of the first take that has the program, then by place
  std::vector<std::pair<size_t, int64_t>> places;
  for (const Group& g : groups) {
    const Source& first = *std::min_element(g.sources.begin(), g.sources.end(), [](const Source& a, const Source& b) {
      return a.take != b.take ? a.take < b.take : a.program->first_sample < b.program->first_sample;
    });
    places.emplace_back(first.take, first.program->first_sample);
  }
  // the programs known by number first (their header read in some take, or
  // weighed from all): the stray blocks of every take are matched to them
  std::vector<std::optional<Program>> bases(groups.size());
  for (StrayHeaderProgram& h : heard) {
    groups.push_back(std::move(h.group));
    bases.push_back(std::move(h.base));
    places.push_back(h.place);
  }
  std::vector<std::vector<uint16_t>> numbers(groups.size());
  for (size_t k = 0; k < groups.size(); ++k) {
    const Group& g = groups[k];
    const bool numbered = std::any_of(g.sources.begin(), g.sources.end(),
                                      [](const Source& s) { return s.program->has_header; });
    if (bases[k]) {
      // weighed from stray blocks
    } else if (numbered) {
      bases[k] = HeaderBase(g);
    } else if (!g.plain) {
      bases[k] = RecoverHeader(g, heard_headers, takes, signals);
    }
    if (!bases[k]) continue;
    for (const BlockReport& b : bases[k]->blocks)
      if (&b != &bases[k]->blocks.front() || b.number != kHeaderNumber) numbers[k].push_back(b.number);
  }
  // in tape order: of the first take that has the program, then by place
  std::vector<std::pair<std::pair<size_t, int64_t>, Program>> merged;
  for (size_t k = 0; k < groups.size(); ++k) {
    const Group& g = groups[k];
    Program p;
    if (bases[k]) {
      std::vector<std::vector<uint16_t>> others;
      for (size_t o = 0; o < groups.size(); ++o)
        if (o != k && !numbers[o].empty()) others.push_back(numbers[o]);
      p = MergeNumbered(g, std::move(*bases[k]), StrayBlocksOf(takes, numbers[k], others), signals);
    } else {
      p = MergeByPlace(g, signals);
    }
    merged.push_back({places[k], std::move(p)});
  }
  std::stable_sort(merged.begin(), merged.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (auto& m : merged) out.programs.push_back(std::move(m.second));
  return out;
}

// Two takes read as the two tracks of one tape: the other take laid on the
// time of the one with the finer rate, from the blocks both read, over the
// programs that no take read whole (and as far before them as a lost
// header's long leader reaches).
constexpr double kPairBefore = 2.0;  // seconds
constexpr double kPairAfter = 0.5;
constexpr size_t kMostPairs = 3;

int CompleteCount(const TapeReport& r) {
  return static_cast<int>(
      std::count_if(r.programs.begin(), r.programs.end(), [](const Program& p) { return p.complete; }));
}
int AcceptedCount(const TapeReport& r) {
  int n = 0;
  for (const Program& p : r.programs) n += AcceptedCount(p);
  return n;
}

// The places of one program's blocks that both takes read: as blocks of
// the program, or heard as stray blocks whose readings say its numbers.
void AnchorsOf(const Group& g, const Program* a, const Program* o, const Extra& extra, size_t axis, size_t other,
               std::vector<TakeAnchor>& out) {
  if (g.plain) {
    if (!a || !o || a->blocks.size() != o->blocks.size()) return;
    for (size_t k = 0; k < a->blocks.size(); ++k)
      if (Accepted(a->blocks[k]) && Accepted(o->blocks[k]))
        out.push_back({static_cast<double>(a->blocks[k].sample), static_cast<double>(o->blocks[k].sample)});
    return;
  }
  const auto places = [&](const Program* p, size_t take) {
    std::map<int, double> at;  // number (the header's as -1), sample
    if (p) {
      const NumberedBlocks n = NumbersOf(*p);
      if (n.header && Accepted(*n.header)) at[-1] = static_cast<double>(n.header->sample);
      for (const auto& [number, b] : n.data)
        if (Accepted(*b)) at.emplace(number, static_cast<double>(b->sample));
    }
    for (const auto& [number, from] : extra)
      for (const auto& [t, b] : from)
        if (t == take) at.emplace(number, static_cast<double>(b->sample));
    return at;
  };
  const std::map<int, double> pa = places(a, axis), po = places(o, other);
  for (const auto& [number, x] : pa)
    if (const auto it = po.find(number); it != po.end()) out.push_back({x, it->second});
}

// Where the takes' blocks begin: those read, and those heard.
std::vector<double> StartsOf(const TapeReport& r) {
  std::vector<double> at;
  for (const Program& p : r.programs)
    for (const BlockReport& b : p.blocks)
      if (Accepted(b) || !b.soft.empty()) at.push_back(static_cast<double>(b.sample));
  for (const StrayReport& s : r.strays)
    if (s.kind == StrayReport::Kind::Blocks)
      for (const BlockReport& b : s.unread) at.push_back(static_cast<double>(b.sample));
  std::sort(at.begin(), at.end());
  at.erase(std::unique(at.begin(), at.end()), at.end());
  return at;
}

// The other take's samples per axis sample, as the takes' leaders show it
// around their block starts; 0 where not measured.
double LeaderSlope(const std::vector<double>& sa, const Recording& ra, const std::vector<double>& so,
                   const Recording& ro, int clock) {
  const auto leader_of = [&](const Recording& rec, const std::vector<double>& at) {
    std::vector<std::pair<uint16_t, double>> places;
    for (const double x : at) places.emplace_back(0, x);
    return places.empty() ? 0.0 : MeasureLeader(rec, clock, places);
  };
  const double la = leader_of(ra, sa), lo = leader_of(ro, so);
  return la > 0 && lo > 0 ? lo / la : 0;
}

// The pair's own reading, and its recording (on the axis take's samples).
std::optional<std::pair<TapeReport, Recording>> ReadPair(const std::vector<TapeReport>& takes,
                                                         const std::vector<TakeSignal>& signals, size_t i, size_t j) {
  const bool finer = signals[i].recording->sample_rate >= signals[j].recording->sample_rate;
  const size_t axis = finer ? i : j, other = finer ? j : i;
  const Recording& ra = *signals[axis].recording;
  const Recording& ro = *signals[other].recording;
  std::vector<TakeAnchor> anchors;
  int64_t lo = INT64_MAX, hi = INT64_MIN;
  int clock = 0;
  bool open = false;  // a program no take read whole
  for (const Group& g : MatchPrograms(takes)) {
    const Program *a = nullptr, *o = nullptr;
    bool whole = false;
    std::vector<uint16_t> numbers;
    for (const Source& s : g.sources) {
      if (s.take == axis && !a) a = s.program;
      if (s.take == other && !o) o = s.program;
      whole = whole || s.program->complete;
      for (const auto& [number, b] : NumbersOf(*s.program).data) numbers.push_back(number);
    }
    std::sort(numbers.begin(), numbers.end());
    numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
    const size_t before = anchors.size();
    AnchorsOf(g, a, o, g.plain ? Extra{} : StrayBlocksOf(takes, numbers, {}), axis, other, anchors);
    if (whole) continue;
    open = true;
    for (const Source& s : g.sources) clock = std::max(clock, s.program->clock_mhz);
    if (a) lo = std::min(lo, a->first_sample), hi = std::max(hi, a->last_sample);
    for (size_t k = before; k < anchors.size(); ++k) {
      lo = std::min(lo, static_cast<int64_t>(anchors[k].axis));
      hi = std::max(hi, static_cast<int64_t>(anchors[k].axis));
    }
  }
  // stray blocks are signal no program was made of
  for (const size_t t : {axis, other})
    for (const StrayReport& s : takes[t].strays)
      if (s.kind == StrayReport::Kind::Blocks) {
        open = true;
        clock = std::max(clock, s.clock_mhz);
        if (t == axis) lo = std::min(lo, s.first_sample), hi = std::max(hi, s.last_sample);
      }
  if (!open || clock == 0) return std::nullopt;
  const std::vector<double> sa = StartsOf(takes[axis]), so = StartsOf(takes[other]);
  const double slope = LeaderSlope(sa, ra, so, ro, clock);
  std::vector<std::vector<TakeAnchor>> tries;
  {
    int64_t a = lo, b = hi;
    if (a > b) a = 0, b = static_cast<int64_t>(ra.frames());
    std::vector<TakeAnchor> heard =
        SignalAnchors(ra, ro, clock, static_cast<int64_t>(static_cast<double>(a) - kPairBefore * ra.sample_rate),
                      static_cast<int64_t>(static_cast<double>(b) + kPairAfter * ra.sample_rate));
    if (!heard.empty()) tries.push_back(std::move(heard));
  }
  if (!anchors.empty()) tries.push_back(std::move(anchors));
  std::vector<TakePair> layings;
  for (std::vector<TakeAnchor>& tried : tries) {
    int64_t a = lo, b = hi;
    for (const TakeAnchor& x : tried)
      if (lo > hi) a = std::min(a, static_cast<int64_t>(x.axis)), b = std::max(b, static_cast<int64_t>(x.axis));
    const auto from = static_cast<int64_t>(static_cast<double>(a) - kPairBefore * ra.sample_rate);
    const auto to = static_cast<int64_t>(static_cast<double>(b) + kPairAfter * ra.sample_rate);
    if (std::optional<TakePair> p = PairTakes(ra, ro, std::move(tried), from, to, clock, slope))
      layings.push_back(std::move(*p));
  }
  std::stable_sort(layings.begin(), layings.end(), [](const TakePair& x, const TakePair& y) { return x.laid > y.laid; });
  // The laying that lays most is read first. Matching signals alone do not
  // say whether they match closely enough to read: where its pair leaves
  // something unread, the next is read too, and the one whose pair reads
  // most blocks is kept.
  std::optional<TakePair> pair;
  TapeReport r;
  int most = -1;
  for (TakePair& p : layings) {
    TapeReport read = ReadTape(p.recording);
    const int got = AcceptedCount(read);
    const bool whole =
        !read.programs.empty() &&
        std::all_of(read.programs.begin(), read.programs.end(), [](const Program& q) { return q.complete; }) &&
        std::none_of(read.strays.begin(), read.strays.end(),
                     [](const StrayReport& st) { return st.kind == StrayReport::Kind::Blocks; });
    if (got > most) {
      pair = std::move(p);
      r = std::move(read);
      most = got;
    }
    if (whole) break;
  }
  if (!pair) return std::nullopt;
  // its readings are those of two takes already: weighed again beside
  // either take's own, that take would count twice
  for (Program& p : r.programs) {
    for (BlockReport& b : p.blocks) b.soft.clear();
    p.lost_header.clear();
  }
  for (StrayReport& s : r.strays)
    for (BlockReport& b : s.unread) b.soft.clear();
  return std::make_pair(std::move(r), std::move(pair->recording));
}

}  // namespace

TapeReport MergeTakes(const std::vector<TapeReport>& takes, const std::vector<const Recording*>& recordings) {
  std::vector<TakeSignal> signals(takes.size());
  for (size_t k = 0; k < takes.size(); ++k) signals[k] = {k < recordings.size() ? recordings[k] : nullptr, k};
  TapeReport merged = MergeReports(takes, signals);
  const bool strays = std::any_of(takes.begin(), takes.end(), [](const TapeReport& t) {
    return std::any_of(t.strays.begin(), t.strays.end(),
                       [](const StrayReport& s) { return s.kind == StrayReport::Kind::Blocks; });
  });
  const bool whole =
      std::all_of(merged.programs.begin(), merged.programs.end(), [](const Program& p) { return p.complete; });
  if (whole && !strays) return merged;
  // what the takes could not give alone or block by block, the pairs read
  // as two tracks may: their programs join as takes of their own
  std::vector<TapeReport> more(takes);
  std::vector<TakeSignal> more_signals(signals);
  std::vector<std::unique_ptr<Recording>> pairs;
  std::vector<uint32_t> lent;  // the takes each pair is made of
  for (size_t i = 0; i < takes.size() && lent.size() < kMostPairs; ++i)
    for (size_t j = i + 1; j < takes.size() && lent.size() < kMostPairs; ++j) {
      if (!signals[i].recording || !signals[j].recording || takes.size() + lent.size() >= 32) continue;
      std::optional<std::pair<TapeReport, Recording>> pair = ReadPair(takes, signals, i, j);
      if (!pair) continue;
      pairs.push_back(std::make_unique<Recording>(std::move(pair->second)));
      more_signals.push_back({pairs.back().get(), more.size(), (1u << i) | (1u << j)});
      more.push_back(std::move(pair->first));
      lent.push_back((1u << i) | (1u << j));
    }
  if (lent.empty()) return merged;
  TapeReport with = MergeReports(more, more_signals);
  const uint32_t own = (1u << takes.size()) - 1;
  for (Program& p : with.programs)
    for (BlockReport& b : p.blocks) {
      uint32_t t = b.takes & own;
      for (size_t k = 0; k < lent.size(); ++k)
        if (b.takes & (1u << (takes.size() + k))) t |= lent[k];
      b.takes = t;
    }
  with.takes = static_cast<int>(takes.size());
  const int a = CompleteCount(merged), b = CompleteCount(with);
  return b > a || (b == a && AcceptedCount(with) > AcceptedCount(merged)) ? with : merged;
}

std::optional<StandingWords> WeighVotes(const std::vector<AcceptedVote>& votes) {
  // more readings of one block than this are not weighed at all (the sets
  // grow as two to their number)
  constexpr size_t kMostVotes = 12;
  if (votes.empty() || votes.size() > kMostVotes) return std::nullopt;
  std::optional<StandingWords> out;
  const uint32_t all = (1u << votes.size()) - 1;
  for (uint32_t set = 1; set <= all; ++set) {
    uint32_t held = 0;
    bool shared = false;
    for (size_t k = 0; k < votes.size() && !shared; ++k)
      if (set >> k & 1) {
        shared = (held & votes[k].held) != 0;
        held |= votes[k].held;
      }
    if (shared) continue;
    // only the largest sets: a vote left out must share a take with one in
    bool largest = true;
    for (size_t k = 0; k < votes.size() && largest; ++k)
      if (!(set >> k & 1) && !(held & votes[k].held)) largest = false;
    if (!largest) continue;
    std::vector<size_t> words;
    for (size_t k = 0; k < votes.size(); ++k)
      if (set >> k & 1 && std::find(words.begin(), words.end(), votes[k].words) == words.end())
        words.push_back(votes[k].words);
    std::vector<double> weight(words.size(), 1.0);
    for (size_t w = 0; w < words.size(); ++w)
      for (size_t k = 0; k < votes.size(); ++k)
        if (set >> k & 1) weight[w] *= votes[k].words == words[w] ? votes[k].probability : 1 - votes[k].probability;
    const size_t best = static_cast<size_t>(std::max_element(weight.begin(), weight.end()) - weight.begin());
    double sum = 0;
    for (const double x : weight) sum += x;
    const double p = sum > 0 ? weight[best] / sum : 0;
    if (out && out->words != words[best]) return std::nullopt;
    if (!out || p < out->probability) out = StandingWords{words[best], p};
  }
  return out;
}

}  // namespace velmora::reader
