// SPDX-License-Identifier: GPL-3.0-or-later
#include "reader/takes.h"

#include <algorithm>
#include <cstddef>
#include <map>
#include <optional>
#include <tuple>

#include "reader/block_read.h"
#include "reader/verify.h"

namespace velmora::reader {

namespace {

static_assert(std::tuple_size_v<decltype(SoftReading::llr)> == kBlockBits + 1);

// Readings of one block from each take, at most this many tried together:
// the pairs grow as the product.
constexpr size_t kSoftPerTake = 4;
constexpr uint16_t kHeaderNumber = 0x00E0;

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

// Weighs the readings of one block from different takes together. Each take
// lends its readings; the sums of one reading of each of two or more takes
// are weighed as one.
std::optional<BlockReport> Combine(const std::vector<std::pair<size_t, const BlockReport*>>& found,
                                   std::optional<uint16_t> number, std::optional<uint16_t> second = std::nullopt) {
  std::map<size_t, std::vector<const SoftReading*>> per_take;
  for (const auto& [take, b] : found)
    for (const SoftReading& r : b->soft)
      if (per_take[take].size() < kSoftPerTake) per_take[take].push_back(&r);
  std::vector<std::pair<size_t, std::vector<const SoftReading*>>> lists(per_take.begin(), per_take.end());
  std::erase_if(lists, [](const auto& l) { return l.second.empty(); });
  if (lists.size() < 2) return std::nullopt;

  std::optional<BlockReport> best;
  std::vector<size_t> pick(lists.size(), 0);
  for (;;) {
    std::array<float, kBlockBits + 1> sum{};
    double eps = 0;
    uint32_t takes = 0;
    for (size_t i = 0; i < lists.size(); ++i) {
      const SoftReading& r = *lists[i].second[pick[i]];
      for (size_t k = 0; k < sum.size(); ++k) sum[k] += r.llr[k];
      eps = std::max(eps, r.eps);
      takes |= 1u << lists[i].first;
    }
    const Verdict v = Weigh(sum, eps, number, 20000, second);
    if (v.found && v.probability >= kAcceptProbability && (!number || v.words[0] == *number) &&
        (!best || v.probability > best->probability)) {
      BlockReport r;
      r.number = v.words[0];
      r.how = BlockHow::Combined;
      r.probability = v.probability;
      r.bits_changed = v.bits_changed;
      r.takes = takes;
      std::copy(v.words.begin() + 1, v.words.begin() + 17, r.words.begin());
      best = r;
    }
    size_t i = 0;
    while (i < lists.size() && ++pick[i] == lists[i].second.size()) pick[i++] = 0;
    if (i == lists.size()) break;
  }
  return best;
}

// The block at one place of the program, from every take that has it.
BlockReport Decide(const std::vector<std::pair<size_t, const BlockReport*>>& found, std::optional<uint16_t> number) {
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
  if (surest) {
    BlockReport r = *surest;
    r.soft.clear();
    // a block weighed from several takes already says which
    if (r.takes == 0) r.takes = 1u << surest_take;
    return r;
  }
  const BlockReport& first = *found.front().second;
  if (std::optional<BlockReport> r = Combine(found, number)) {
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

// A program by number: `base` lists its header block and its data blocks
// from the load address to the end; each comes from every take that has it.
Program MergeNumbered(const Group& g, Program base) {
  std::vector<NumberedBlocks> numbered;
  for (const Source& s : g.sources) numbered.push_back(NumbersOf(*s.program));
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
    BlockReport r = Decide(found, b.number);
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

// A header lost in every take may still be read from all of them: the
// readings where it would stand, weighed together, knowing its number and
// its load address (the first data block's number). It counts only with
// the header's marks and a range that holds every block read.
std::optional<Program> RecoverHeader(const Group& g) {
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
  for (const auto& [load, lost] : by_load) {
    std::vector<std::pair<size_t, const BlockReport*>> found;
    for (const auto& [take, b] : lost) found.emplace_back(take, &b);
    const std::optional<BlockReport> h = Combine(found, kHeaderNumber, load);
    if (!h) continue;
    std::array<uint8_t, 32> bytes{};
    for (int i = 0; i < 16; ++i) {
      bytes[2 * i] = static_cast<uint8_t>(h->words[i] & 0xFF);
      bytes[2 * i + 1] = static_cast<uint8_t>(h->words[i] >> 8);
    }
    const uint16_t end = h->words[1];
    const bool marked = bytes[13] == 0xD3 && bytes[14] == 0xD3 && bytes[15] == 0xD3;
    if (h->words[0] != load || !marked || end < load || lo < load || hi > end || (lo - load) % 32 != 0) continue;
    const Source& first = *std::min_element(g.sources.begin(), g.sources.end(),
                                            [](const Source& a, const Source& b) { return a.take < b.take; });
    Program p = *first.program;
    p.has_header = true;
    p.header = bytes;
    p.load_address = load;
    p.end_address = end;
    p.start_address = h->words[2];
    p.file_type = static_cast<char>(bytes[12]);
    p.name.assign(reinterpret_cast<const char*>(bytes.data() + 16), 16);
    p.lost_header.clear();
    p.blocks.clear();
    p.blocks.push_back(*h);
    for (uint32_t n = load; n <= end; n += 32) {
      BlockReport slot;
      slot.number = static_cast<uint16_t>(n);
      slot.how = BlockHow::Missing;
      p.blocks.push_back(slot);
    }
    return p;
  }
  return std::nullopt;
}

// A program without header: blocks by their order. Takes whose block lists
// differ in length are not placed side by side (a block lost without a trace
// in one of them would shift every block after it); the surest take stands
// alone then.
Program MergeByPlace(const Group& g) {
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
    BlockReport r = Decide(found, number);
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

}  // namespace

TapeReport MergeTakes(const std::vector<TapeReport>& takes) {
  TapeReport out;
  if (takes.empty()) return out;
  out.sample_rate = takes.front().sample_rate;
  out.takes = static_cast<int>(takes.size());
  // long enough for the longest take, in the first one's samples
  for (const TapeReport& t : takes)
    out.sample_count = std::max(out.sample_count, static_cast<int64_t>(static_cast<double>(t.sample_count) /
                                                                         std::max(t.sample_rate, 1.0) * out.sample_rate));
  // in tape order: of the first take that has the program, then by place
  std::vector<std::pair<std::pair<size_t, int64_t>, Program>> merged;
  for (const Group& g : MatchPrograms(takes)) {
    const bool numbered = std::any_of(g.sources.begin(), g.sources.end(),
                                      [](const Source& s) { return s.program->has_header; });
    const Source& first = *std::min_element(g.sources.begin(), g.sources.end(), [](const Source& a, const Source& b) {
      return a.take != b.take ? a.take < b.take : a.program->first_sample < b.program->first_sample;
    });
    Program p;
    if (numbered) {
      p = MergeNumbered(g, HeaderBase(g));
    } else if (std::optional<Program> base = g.plain ? std::nullopt : RecoverHeader(g)) {
      p = MergeNumbered(g, std::move(*base));
    } else {
      p = MergeByPlace(g);
    }
    merged.push_back({{first.take, first.program->first_sample}, std::move(p)});
  }
  std::stable_sort(merged.begin(), merged.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (auto& m : merged) out.programs.push_back(std::move(m.second));
  return out;
}

}  // namespace velmora::reader
