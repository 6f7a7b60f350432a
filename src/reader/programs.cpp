// SPDX-License-Identifier: GPL-3.0-or-later
#include "reader/programs.h"

#include <algorithm>
#include <cmath>

#include "reader/corroborate.h"

namespace velmora::reader {

namespace {

// An unread block start with a leader shorter than this is no block at all
// (speech and music have short runs of equal half-waves now and then); the
// shortest real leader is the machine's 14 half-waves.
constexpr double kStrayLeaderMin = 12;
// Block to block times within this factor of the expected period tell a save's own pace.
constexpr double kPaceSpread = 0.35;
// How far off a header's place a block not read may be tried as its neighbours.
constexpr int kPlaceTries = 1;
// Blocks a plain save may have lost after its long leader, for that leader to be its own.
constexpr long kMostLostAtStart = 8;
// Where a long leader ends and a block starts, within this many leader
// half-waves, the leader is that block's.
constexpr double kLeaderToBlock = 6;
// Stray blocks less than this many periods apart are one stretch of them.
constexpr double kStrayRunGap = 2.5;
// Readings kept of a stray block not read, for weighing it with another take.
constexpr size_t kStraySoft = 4;
// A header not read lies this many periods before its first data block, at
// most, plus that block's leader as counted with this much to spare.
constexpr double kHeaderReach = 1.5;
constexpr double kLeaderRoom = 1.2;
// A block not read lies a whole number of periods from a block read, to
// within this share of one, for its place to tell its number; from one
// neighbour alone, at most this many periods away.
constexpr double kPlaceSlack = 0.25;
constexpr long kOneSidedReach = 2;
// Periods from a block read beyond which the tape's wow blurs a place.
constexpr long kPlaceReach = 6;

bool Read(const ReadBlock& b) { return b.result->accepted; }
uint16_t Word(const ReadBlock& b, int i) { return b.result->verdict.words[i]; }

int64_t Sample(double x) { return static_cast<int64_t>(std::llround(x)); }

// The readings of a block that was not accepted, for a later weighing with
// another take of the tape.
void KeepSoft(const ReadBlock& b, BlockReport& r) {
  if (Read(b)) return;
  for (const Candidate& c : b.result->candidates) r.soft.push_back({c.llr, c.eps, c.tracks});
}

BlockReport Report(const ReadBlock& b, double rate) {
  BlockReport r;
  r.sample = Sample(b.event->time);
  r.seconds = static_cast<double>(r.sample) / rate;
  if (Read(b)) {
    r.number = Word(b, 0);
    r.tracks = b.result->tracks;
    r.how = b.result->how;
    r.bits_changed = b.result->verdict.bits_changed;
    r.probability = b.result->verdict.probability;
    std::copy(b.result->verdict.words.begin() + 1, b.result->verdict.words.begin() + 17, r.words.begin());
  } else {
    r.how = BlockHow::Missing;
    KeepSoft(b, r);
  }
  return r;
}

BlockReport MissingAt(uint16_t number, double where, double rate) {
  BlockReport r;
  r.number = number;
  r.sample = Sample(where);
  r.seconds = static_cast<double>(r.sample) / rate;
  r.how = BlockHow::Missing;
  return r;
}

// Where a block's leader began (its leader's start on either track), else its sync.
int64_t FirstLeader(const ReadBlock& b) {
  double t = b.event->time;
  for (const auto& at : b.event->at)
    if (at && at->leader_start > 0) t = std::min(t, at->leader_start);
  return static_cast<int64_t>(t);
}

// Where a block ended as read, else a block's length after its sync.
int64_t EndOf(const ReadBlock& b, double period) {
  if (Read(b) && b.result->end_x > b.event->time) return static_cast<int64_t>(b.result->end_x);
  return static_cast<int64_t>(b.event->time + period);
}

// The program being cut, as finding sees it.
struct Open {
  ProgramDraft draft;
  uint16_t load = 0, end = 0;  // of its header
  bool header_number_read = false;  // its data block numbered 00E0 is read
  int last_number = -1;             // of the last data block read
  std::optional<size_t> last_read;  // that block
};

bool Covers(const Open& o) {
  return o.draft.header_first && RangeCoversHeaderNumber(o.load, o.end) && !o.header_number_read;
}

// A block numbered 00E0 is a header by what it is: its range fits, and
// inside a program whose range covers 00E0 (that block not read yet) only a
// long leader and the block after it make it one.
bool IsHeader(const std::vector<ReadBlock>& blocks, size_t i, const Open* open) {
  const ReadBlock& b = blocks[i];
  if (!Read(b) || Word(b, 0) != kHeaderNumber) return false;
  const uint16_t load = Word(b, 1), end = Word(b, 2);
  const bool fits = end >= load;
  if (!open || !Covers(*open)) return fits;
  if (b.event->leader_count < kLongLeader) return false;
  // a long leader inside a program is another program's, but the first data
  // block's own: a program loaded at 00E0 has its first block numbered so
  if (open->load != kHeaderNumber) return fits;
  for (size_t j = i + 1; j < blocks.size(); ++j) {
    if (!Read(blocks[j])) continue;
    const uint16_t next = Word(blocks[j], 0);
    return fits && next != kHeaderNumber + 32 && next == load;
  }
  return false;
}

// Whether block d stands where the first data block after header h would:
// the header ends where the first data block's leader begins.
bool FollowsHeader(const ReadBlock& h, const ReadBlock& d, double period) {
  const BlockStart& lead = d.event->at[0] ? *d.event->at[0] : *d.event->at[1];
  return d.event->time - h.event->time <= kHeaderReach * period + kLeaderRoom * d.event->leader_count * lead.leader;
}

// A header not read: a long leader not read just before a first data block
// (read, numbered by address, its own long leader) is its header, whose
// number and load address (that first block's number) are then known;
// weighed again knowing both.
// Whether the block h, with a long leader, stands where the header of the
// program whose first data block is d (read, numbered by address, its own
// long leader) would stand.
bool InHeadersPlace(const ReadBlock& h, const ReadBlock& d, double period) {
  if (h.event->leader_count < kLongLeader) return false;
  if (!Read(d) || d.event->leader_count < kLongLeader) return false;
  const uint16_t first = Word(d, 0);
  if (first == 0 || first == kHeaderNumber) return false;
  return FollowsHeader(h, d, period);
}

// Whether the unread block h stands where d's header would.
bool InHeaderPlace(const ReadBlock& h, const ReadBlock& d, double period) {
  return !Read(h) && InHeadersPlace(h, d, period);
}

// Whether the block h, read and numbered as a plain save's, stands where d's header would.
bool InPlainPlace(const ReadBlock& h, const ReadBlock& d, double period) {
  return Read(h) && Word(h, 0) == 0 && InHeadersPlace(h, d, period);
}

// Whether data block i, read, stands where its number puts it in the
// program of header `open`: no closer to the block of it read last (or the
// header) than the blocks between them take, and no farther than they take,
// but for the first data block's long leader after the header. That one may
// be heard in part or not at all: it is taken as long as the longest
// leader heard on the tape (`longest`, in samples; below 0: none heard, and
// nothing bounds it).
bool InPlace(const Open& open, const std::vector<ReadBlock>& blocks, size_t i, double period, double longest) {
  const ReadBlock& b = blocks[i];
  const int slot = (Word(b, 0) - open.load) / 32;
  if (open.last_read) {
    const int between = slot - (open.last_number - open.load) / 32;
    if (between <= 0) return true;  // a copy of the last one
    const double gap = b.event->time - blocks[*open.last_read].event->time;
    return gap > between * period * (1 - kPaceSpread) && gap < between * period * (1 + kPaceSpread);
  }
  const double gap = b.event->time - blocks[open.draft.members.front()].event->time;
  if (gap < (slot + 1) * period * (1 - kPaceSpread)) return false;
  double leader = longest;
  if (slot == 0 && b.event->leader_count >= kLongLeader) {
    const BlockStart& lead = b.event->at[0] ? *b.event->at[0] : *b.event->at[1];
    leader = std::max(leader, b.event->leader_count * lead.leader);
  }
  return leader < 0 || gap < (slot + kHeaderReach) * period * (1 + kPaceSpread) + kLeaderRoom * leader;
}

void ReweighLostHeaders(std::vector<ReadBlock>& blocks, double period) {
  for (size_t i = 0; i + 1 < blocks.size(); ++i) {
    if (!InHeaderPlace(blocks[i], blocks[i + 1], period)) continue;
    ReweighCorroborated(*blocks[i].result, kHeaderNumber, Word(blocks[i + 1], 0));
  }
}

double MeasuredPace(const std::vector<size_t>& members, const std::vector<ReadBlock>& blocks, double period);

// The number a block read at `from` tells for a block `periods` away in
// time, blocks numbered by address only (a header, a plain save's 0000 and
// the number 00E0 tell nothing so); 0 where it tells none.
uint16_t NumberFrom(const ReadBlock& from, double periods, int sign) {
  const uint16_t n = Word(from, 0);
  const long whole = std::lround(periods);
  if (n == 0 || n == kHeaderNumber || whole < 1 || whole > kPlaceReach) return 0;
  if (std::fabs(periods - static_cast<double>(whole)) > kPlaceSlack) return 0;
  return static_cast<uint16_t>(n + sign * 32 * whole);
}

// A block not read among blocks numbered by address is the one its place
// tells, whether or not a header was read before them: weighed again
// knowing that number where the blocks read before and after it agree on
// it (or the one neighbour there is, close by). Done before the programs are
// cut, so that a first data block read this way tells its lost header too.
void ReweighByPlace(std::vector<ReadBlock>& blocks, double period) {
  std::vector<size_t> all(blocks.size());
  for (size_t i = 0; i < all.size(); ++i) all[i] = i;
  const double pace = MeasuredPace(all, blocks, period);
  for (size_t i = 0; i < blocks.size(); ++i) {
    ReadBlock& b = blocks[i];
    if (Read(b) || b.event->leader_count < kStrayLeaderMin) continue;
    const double t = b.event->time;
    uint16_t before = 0, after = 0;
    double from_before = 0, from_after = 0;
    // a long leader between two blocks puts them farther apart than their numbers
    const bool long_leader = b.event->leader_count >= kLongLeader;
    for (size_t j = i; j-- > 0;)
      if (Read(blocks[j])) {
        from_before = (t - blocks[j].event->time) / pace;
        if (!long_leader) before = NumberFrom(blocks[j], from_before, 1);
        break;
      }
    for (size_t j = i + 1; j < blocks.size(); ++j)
      if (Read(blocks[j])) {
        from_after = (blocks[j].event->time - t) / pace;
        if (blocks[j].event->leader_count < kLongLeader) after = NumberFrom(blocks[j], from_after, -1);
        break;
      }
    uint16_t number = 0;
    if (before != 0 && after != 0) {
      if (before == after) number = before;
    } else if (before != 0 && from_before < kOneSidedReach + kPlaceSlack) {
      number = before;
    } else if (after != 0 && from_after < kOneSidedReach + kPlaceSlack) {
      number = after;
    }
    if (number != 0 && number != kHeaderNumber) ReweighCorroborated(*b.result, number);
  }
}

// The pace of the blocks read among `members`: the median time from one to
// the next where that is about one period.
double MeasuredPace(const std::vector<size_t>& members, const std::vector<ReadBlock>& blocks, double period) {
  std::vector<double> d;
  for (size_t k = 1; k < members.size(); ++k) {
    const ReadBlock& a = blocks[members[k - 1]];
    const ReadBlock& b = blocks[members[k]];
    if (!Read(a) || !Read(b)) continue;
    const double gap = b.event->time - a.event->time;
    if (std::fabs(gap / period - 1) < kPaceSpread) d.push_back(gap);
  }
  if (d.empty()) return period;
  std::nth_element(d.begin(), d.begin() + d.size() / 2, d.end());
  return d[d.size() / 2];
}

// The pace of a program's data blocks placed by their numbers: the median
// time per block between neighbours read (a block lost between them counts),
// so that the machine's short leaders and pauses are measured, not assumed.
double PaceByNumber(const Placement& placed, const std::vector<ReadBlock>& blocks, double period) {
  std::vector<double> d;
  std::optional<size_t> prev;
  for (size_t s = 0; s < placed.slots.size(); ++s) {
    if (!placed.slots[s].block) continue;
    if (prev) {
      const double per = (blocks[*placed.slots[s].block].event->time - blocks[*placed.slots[*prev].block].event->time) /
                         static_cast<double>(s - *prev);
      if (std::fabs(per / period - 1) < kPaceSpread) d.push_back(per);
    }
    prev = s;
  }
  if (d.empty()) return period;
  std::nth_element(d.begin(), d.begin() + d.size() / 2, d.end());
  return d[d.size() / 2];
}

Placement PlaceByNumber(const ProgramDraft& draft, std::vector<ReadBlock>& blocks, double period) {
  Placement out;
  out.bounded = true;
  const ReadBlock& head = blocks[draft.members.front()];
  const uint16_t load = Word(head, 1), end = Word(head, 2);
  const int count = end >= load ? (end - load) / 32 + 1 : 0;
  out.slots.resize(static_cast<size_t>(count));
  for (int s = 0; s < count; ++s) out.slots[s].number = static_cast<uint16_t>(load + 32 * s);
  auto slot_for = [&](uint16_t number) -> int {
    if (number < load || number > end || (number - load) % 32 != 0) return -1;
    return (number - load) / 32;
  };
  const std::vector<size_t>& m = draft.members;
  std::vector<int> slot_of(m.size(), -1);
  // blocks read: their numbers place them
  for (size_t k = 1; k < m.size(); ++k) {
    const ReadBlock& b = blocks[m[k]];
    if (!Read(b)) continue;
    const int s = slot_for(Word(b, 0));
    slot_of[k] = s;
    if (s < 0) {
      out.strays.push_back(m[k]);
      continue;
    }
    if (!out.slots[s].block) out.slots[s].block = m[k];
  }
  const double pace = PaceByNumber(out, blocks, period);
  // blocks not read: their place between the read ones tells which they
  // should be; weigh them again knowing it
  for (size_t k = 1; k < m.size(); ++k) {
    ReadBlock& b = blocks[m[k]];
    if (Read(b)) continue;
    int before = 0;
    double t_before = head.event->time;
    for (size_t j = k; j-- > 1;) {
      if (slot_of[j] >= 0) {
        before = slot_of[j] + 1;
        t_before = blocks[m[j]].event->time;
        break;
      }
    }
    // the header is followed by the first data block one period on (plus its long leader)
    double gap = (b.event->time - t_before) / pace;
    if (before == 0) gap = std::max(gap, 1.0);
    const int guess = before + std::max(0, static_cast<int>(std::lround(gap)) - 1);
    for (int d = 0; d <= 2 * kPlaceTries; ++d) {
      const int s = guess + (d % 2 == 0 ? d / 2 : -(d + 1) / 2);
      if (s < 0 || s >= count || out.slots[s].block) continue;
      if (ReweighCorroborated(*b.result, out.slots[s].number)) {
        slot_of[k] = s;
        out.slots[s].block = m[k];
        break;
      }
    }
    if (slot_of[k] < 0 && guess < count) out.slots[guess].unread.push_back(m[k]);
    // past the program's last block it is none of its blocks: block signal that gave no program
    if (slot_of[k] < 0 && guess >= count) out.strays.push_back(m[k]);
  }
  // where each block is, or should have been: after the nearest read block before it
  for (int s = 0; s < count; ++s) {
    Placement::Slot& slot = out.slots[s];
    if (slot.block) {
      slot.where = blocks[*slot.block].event->time;
      continue;
    }
    slot.where = head.event->time + period + pace * s;
    for (int k = s - 1; k >= 0; --k) {
      if (out.slots[k].block) {
        slot.where = blocks[*out.slots[k].block].event->time + pace * (s - k);
        break;
      }
    }
  }
  return out;
}

// Without a header: the blocks in tape order. A plain save keeps its pace,
// so a gap where blocks would fit is that many blocks missing, and a block
// start not read is a block missing; blocks numbered by address lost the
// header that bounds them and are taken from the first read to the last.
Placement PlaceInTapeOrder(const ProgramDraft& draft, std::vector<ReadBlock>& blocks, double period,
                           const std::vector<LongLeader>& leaders) {
  Placement out;
  const std::vector<size_t>& m = draft.members;
  out.plain = std::all_of(m.begin(), m.end(), [&](size_t i) { return !Read(blocks[i]) || Word(blocks[i], 0) == 0; });
  size_t lo = 0, hi = m.size();
  if (!out.plain) {
    while (lo < hi && !Read(blocks[m[lo]])) ++lo;
    while (hi > lo && !Read(blocks[m[hi - 1]])) --hi;
  }
  const double pace = MeasuredPace(m, blocks, period);
  std::vector<size_t> kept;
  for (size_t k = lo; k < hi; ++k) {
    const size_t i = m[k];
    // an unread start without a block's leader is not a block of the save
    if (!Read(blocks[i]) && blocks[i].event->leader_count < kStrayLeaderMin) continue;
    if (!kept.empty() && blocks[i].event->time - blocks[kept.back()].event->time < kSameBlock * pace) {
      if (Read(blocks[i]) && !Read(blocks[kept.back()])) kept.back() = i;
      continue;
    }
    kept.push_back(i);
  }
  // a plain save's first block has the save's long leader: a first block
  // read with a short one follows blocks lost since the last long leader
  if (out.plain && !kept.empty() && blocks[kept[0]].event->leader_count < kLongLeader) {
    const double first = blocks[kept[0]].event->time;
    long lost = 1;
    auto after = std::lower_bound(leaders.begin(), leaders.end(), first,
                                  [](const LongLeader& l, double x) { return l.end < x; });
    if (after != leaders.begin()) {
      const LongLeader& l = *std::prev(after);
      lost = std::max(1L, std::lround((first - l.end) / pace));
      if (lost > kMostLostAtStart) lost = 1;  // that leader is another save's
    }
    for (long j = lost; j >= 1; --j) out.slots.push_back({std::nullopt, 0, first - pace * static_cast<double>(j), {}});
  }
  for (size_t k = 0; k < kept.size(); ++k) {
    const ReadBlock& b = blocks[kept[k]];
    if (out.plain && k > 0) {
      const double from = blocks[kept[k - 1]].event->time;
      const long between = std::lround((b.event->time - from) / pace) - 1;
      for (long j = 1; j <= between; ++j) out.slots.push_back({std::nullopt, 0, from + pace * static_cast<double>(j), {}});
    }
    Placement::Slot slot;
    if (Read(b)) slot.block = kept[k];
    else slot.unread.push_back(kept[k]);
    slot.number = Read(b) ? Word(b, 0) : 0;
    slot.where = b.event->time;
    out.slots.push_back(slot);
  }
  // blocks numbered by address: one not read is numbered by the nearest read
  // (32 bytes a block), not 0000
  if (!out.plain) {
    for (size_t s = 0; s < out.slots.size(); ++s) {
      if (out.slots[s].block) continue;
      for (size_t d = 1; d < out.slots.size(); ++d) {
        if (s >= d && out.slots[s - d].block) {
          out.slots[s].number = static_cast<uint16_t>(out.slots[s - d].number + 32 * d);
          break;
        }
        if (s + d < out.slots.size() && out.slots[s + d].block) {
          out.slots[s].number = static_cast<uint16_t>(out.slots[s + d].number - 32 * d);
          break;
        }
      }
    }
    // A stretch wiped with its leaders leaves no start, but the numbers on
    // either side tell how many blocks it held, where the time between them
    // fits that many: each is missing, at its place, and the program's
    // bytes after the gap stay at their addresses.
    std::vector<Placement::Slot> filled;
    for (size_t s = 0; s < out.slots.size(); ++s) {
      if (s > 0) {
        const Placement::Slot& a = out.slots[s - 1];
        const Placement::Slot& b = out.slots[s];
        const uint16_t step = static_cast<uint16_t>(b.number - a.number);
        const long n = step % 32 == 0 ? step / 32 : 0;
        const double t = b.where - a.where;
        if (n > 1 && std::abs(t - static_cast<double>(n) * pace) <= kPaceSpread * pace * static_cast<double>(n))
          for (long j = 1; j < n; ++j)
            filled.push_back({std::nullopt, static_cast<uint16_t>(a.number + 32 * j),
                              a.where + t * static_cast<double>(j) / static_cast<double>(n), {}});
      }
      filled.push_back(std::move(out.slots[s]));
    }
    out.slots = std::move(filled);
  }
  return out;
}

}  // namespace

bool RangeCoversHeaderNumber(uint16_t load, uint16_t end) {
  return load <= kHeaderNumber && end >= kHeaderNumber && (kHeaderNumber - load) % 32 == 0;
}

std::vector<ProgramDraft> FindPrograms(std::vector<ReadBlock>& blocks, double period,
                                       const std::vector<LongLeader>& leaders) {
  ReweighByPlace(blocks, period);
  ReweighLostHeaders(blocks, period);
  double longest = -1;
  for (const LongLeader& l : leaders) longest = std::max(longest, l.end - l.start);
  std::vector<Open> open;
  for (size_t i = 0; i < blocks.size(); ++i) {
    const ReadBlock& b = blocks[i];
    const bool header = IsHeader(blocks, i, open.empty() ? nullptr : &open.back());
    const bool is_long = b.event->leader_count >= kLongLeader;
    bool start_new = open.empty() || header;
    if (!header && is_long && !open.empty()) {
      // the first data block after a header has a long leader too, where
      // that block stands (the next block start, or as far as its leader
      // counts: the hiss may have heard only part of it); a long leader
      // further on, the header's blocks all lost, is another program's
      const ProgramDraft& d = open.back().draft;
      const size_t h = d.members.front();
      const bool first_after_header =
          d.header_first &&
          std::none_of(d.members.begin() + 1, d.members.end(), [&](size_t k) { return Read(blocks[k]); }) &&
          (i == h + 1 || FollowsHeader(blocks[h], b, period));
      start_new = !first_after_header;
    }
    // a block read whose number lies outside the header's range is not the
    // header's program's
    if (!start_new && !header && Read(b) && open.back().draft.header_first &&
        (Word(b, 0) < open.back().load || Word(b, 0) > open.back().end))
      start_new = true;
    // block numbers only go up within a program (a copy of the last one
    // read may follow it); one lower than the last begins another program,
    // whose header and long leader were lost
    if (!start_new && !header && Read(b) && open.back().last_number >= 0 && Word(b, 0) < open.back().last_number)
      start_new = true;
    // nor is one that stands elsewhere than its number puts it
    if (!start_new && !header && Read(b) && open.back().draft.header_first &&
        !InPlace(open.back(), blocks, i, period, longest))
      start_new = true;
    if (start_new) {
      Open o;
      o.draft.header_first = header;
      if (header) {
        o.load = Word(b, 1);
        o.end = Word(b, 2);
      }
      open.push_back(o);
    }
    Open& o = open.back();
    o.draft.members.push_back(i);
    if (!header && Read(b)) {
      o.last_number = Word(b, 0);
      o.last_read = i;
      if (Word(b, 0) == kHeaderNumber) o.header_number_read = true;
    }
  }
  std::vector<ProgramDraft> out;
  for (Open& o : open) out.push_back(std::move(o.draft));
  return out;
}

Placement PlaceBlocks(const ProgramDraft& draft, std::vector<ReadBlock>& blocks, double period,
                      const std::vector<LongLeader>& leaders) {
  return draft.header_first ? PlaceByNumber(draft, blocks, period) : PlaceInTapeOrder(draft, blocks, period, leaders);
}

Program AssembleProgram(const ProgramDraft& draft, const Placement& placement, const std::vector<ReadBlock>& blocks,
                        double rate, int clock, double period) {
  Program p;
  p.clock_mhz = clock;
  p.plain = placement.plain;
  // the speed from this program's own leaders, against the machine's
  std::vector<double> leaders;
  for (size_t m : draft.members)
    for (const auto& at : blocks[m].event->at)
      if (at) leaders.push_back(at->leader);
  if (!leaders.empty()) {
    std::nth_element(leaders.begin(), leaders.begin() + leaders.size() / 2, leaders.end());
    p.speed = NominalLeaderSeconds(clock) * rate / leaders[leaders.size() / 2];
  }
  const ReadBlock& first = blocks[draft.members.front()];
  p.first_sample = FirstLeader(first);
  p.last_sample = EndOf(blocks[draft.members.back()], period);
  if (draft.header_first) {
    p.has_header = true;
    for (int i = 0; i < 16; ++i) {
      p.header[2 * i] = static_cast<uint8_t>(Word(first, i + 1) & 0xFF);
      p.header[2 * i + 1] = static_cast<uint8_t>(Word(first, i + 1) >> 8);
    }
    p.load_address = Word(first, 1);
    p.end_address = Word(first, 2);
    p.start_address = Word(first, 3);
    p.file_type = static_cast<char>(p.header[12]);
    p.name.assign(reinterpret_cast<const char*>(p.header.data() + 16), 16);
    p.blocks.push_back(Report(first, rate));
  }
  bool all_read = !placement.slots.empty();
  for (const Placement::Slot& slot : placement.slots) {
    BlockReport r = slot.block ? Report(blocks[*slot.block], rate) : MissingAt(slot.number, slot.where, rate);
    if (!slot.block)
      for (size_t m : slot.unread) KeepSoft(blocks[m], r);
    if (r.how == BlockHow::Missing) all_read = false;
    for (int i = 0; i < 16; ++i) {
      p.data.push_back(static_cast<uint8_t>(r.words[i] & 0xFF));
      p.data.push_back(static_cast<uint8_t>(r.words[i] >> 8));
    }
    p.blocks.push_back(r);
  }
  if (!draft.header_first && !placement.slots.empty()) {
    // the program is the stretch its blocks cover
    const auto read = std::find_if(placement.slots.begin(), placement.slots.end(), [](const auto& s) { return s.block; });
    if (read != placement.slots.end() && read == placement.slots.begin()) p.first_sample = FirstLeader(blocks[*read->block]);
    const auto& back = placement.slots.back();
    if (back.block) p.last_sample = EndOf(blocks[*back.block], period);
    if (!placement.plain) p.load_address = p.blocks.front().number;
  }
  // Only a header bounds a program; without one only a plain save can be
  // whole (its end cannot be checked); blocks numbered by address lost the
  // header that bounds them.
  p.complete = all_read && (placement.bounded || placement.plain);
  if (draft.header_first && placement.slots.empty()) p.complete = false;
  return p;
}

Grouped GroupPrograms(std::vector<ReadBlock>& blocks, double rate, int clock, double period,
                      const std::vector<LongLeader>& leaders) {
  Grouped out;
  auto stray = [&](const std::vector<size_t>& members) {
    StrayReport s;
    s.kind = StrayReport::Kind::Blocks;
    s.clock_mhz = clock;
    for (size_t m : members) {
      const ReadBlock& b = blocks[m];
      if (!Read(b) && b.event->leader_count < kStrayLeaderMin) continue;
      if (s.blocks == 0) s.first_sample = FirstLeader(b);
      s.last_sample = EndOf(b, period);
      ++s.blocks;
      if (!Read(b) && !b.result->candidates.empty()) {
        s.unread.push_back(Report(b, rate));
        // a tape of noise has many: of each, as many as a weighing with another take tries
        if (s.unread.back().soft.size() > kStraySoft) s.unread.back().soft.resize(kStraySoft);
      }
    }
    s.seconds = static_cast<double>(s.first_sample) / rate;
    if (s.blocks > 0) out.strays.push_back(s);
  };
  for (const ProgramDraft& d : FindPrograms(blocks, period, leaders)) {
    const bool any = std::any_of(d.members.begin(), d.members.end(), [&](size_t m) { return Read(blocks[m]); });
    if (!any) {
      stray(d.members);  // a stretch of nothing but unread blocks is not a program
      continue;
    }
    const Placement placement = PlaceBlocks(d, blocks, period, leaders);
    out.programs.push_back(AssembleProgram(d, placement, blocks, rate, clock, period));
    if (!d.header_first && !placement.plain) {
      // where its header would stand: an unread block with a long leader
      // right before the first data block (see ReweighLostHeaders)
      const size_t first = d.members.front();
      if (first > 0 && InHeaderPlace(blocks[first - 1], blocks[first], period))
        for (const Candidate& c : blocks[first - 1].result->candidates)
          out.programs.back().lost_header.push_back({c.llr, c.eps, c.tracks});
    }
    if (placement.plain && out.programs.back().complete) {
      // A header read wrong can come out numbered 0000 with its checksum
      // right: a plain save of one block, as the tape tells it. Where the
      // save's last block stands in a header's place before the first data
      // block of the next program, which lacks its header, the save is not
      // known whole.
      const size_t last = d.members.back();
      if (last + 1 < blocks.size() && InPlainPlace(blocks[last], blocks[last + 1], period))
        out.programs.back().complete = false;
    }
    // a run of stray blocks, one after the other, is one stretch
    std::vector<size_t> run;
    std::vector<size_t> in_order = placement.strays;
    std::sort(in_order.begin(), in_order.end());
    for (size_t m : in_order) {
      if (!run.empty() && blocks[m].event->time - blocks[run.back()].event->time > kStrayRunGap * period) {
        stray(run);
        run.clear();
      }
      run.push_back(m);
    }
    if (!run.empty()) stray(run);
  }
  // leaders that no block follows and no program holds
  for (const LongLeader& l : leaders) {
    const double reach = kLeaderToBlock * (l.end - l.start) / kLongLeader;
    const bool led = std::any_of(blocks.begin(), blocks.end(), [&](const ReadBlock& b) {
      return std::fabs(b.event->time - l.end) < reach;
    });
    const bool held = std::any_of(out.programs.begin(), out.programs.end(), [&](const Program& p) {
      return l.end > static_cast<double>(p.first_sample) && l.start < static_cast<double>(p.last_sample);
    });
    if (led || held) continue;
    StrayReport s;
    s.kind = StrayReport::Kind::Leader;
    s.clock_mhz = clock;
    s.first_sample = Sample(l.start);
    s.last_sample = Sample(l.end);
    s.seconds = static_cast<double>(s.first_sample) / rate;
    out.strays.push_back(s);
  }
  return out;
}

}  // namespace velmora::reader
