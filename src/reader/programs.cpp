#include "reader/programs.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace velmora::reader {

namespace {

constexpr uint16_t kHeaderNumber = 0x00E0;

// The readings of a block that was not accepted, for a later weighing with
// another take.
void KeepSoft(const ReadBlock& b, BlockReport& r) {
  if (b.result->accepted) return;
  for (const Candidate& c : b.result->candidates) r.soft.push_back({c.llr, c.eps, c.tracks});
}

BlockReport Report(const ReadBlock& b, double rate) {
  BlockReport r;
  r.sample = static_cast<int64_t>(std::llround(b.event->time));
  r.seconds = static_cast<double>(r.sample) / rate;
  if (b.result->accepted) {
    r.number = b.result->verdict.words[0];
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

struct Draft {
  Program program;
  std::vector<size_t> members;  // indices into blocks, in tape order
  bool header_first = false;    // members[0] is the header
  int last_number = -1;         // of the last data block read
};

// Where a block's leader began (its leader's start on either track), else its sync.
int64_t FirstLeader(const ReadBlock& b) {
  double t = b.event->time;
  for (const auto& at : b.event->at)
    if (at && at->leader_start > 0) t = std::min(t, at->leader_start);
  return static_cast<int64_t>(t);
}

// Where a block ended as read, else a block's length after its sync.
int64_t EndOf(const ReadBlock& b, double period) {
  if (b.result->accepted && b.result->end_x > b.event->time) return static_cast<int64_t>(b.result->end_x);
  return static_cast<int64_t>(b.event->time + period);
}

bool IsHeader(const ReadBlock& b) { return b.result->accepted && b.result->verdict.words[0] == kHeaderNumber; }

uint16_t Word(const ReadBlock& b, int i) { return b.result->verdict.words[i]; }

}  // namespace

std::vector<Program> GroupPrograms(std::vector<ReadBlock>& blocks, double rate, int clock, double speed,
                                   double period) {
  // 0. a header not read: a long leader not read just before a first data
  //    block (read, numbered by address, its own long leader) is its header,
  //    whose number and load address (that first block's number) are then
  //    known; weighed again knowing both
  for (size_t i = 0; i + 1 < blocks.size(); ++i) {
    ReadBlock& h = blocks[i];
    const ReadBlock& d = blocks[i + 1];
    if (h.result->accepted || h.event->leader_count < kLongLeader) continue;
    if (!d.result->accepted || d.event->leader_count < kLongLeader) continue;
    const uint16_t first = d.result->verdict.words[0];
    if (first == 0 || first == kHeaderNumber) continue;
    // the header ends where the first data block's leader begins
    const BlockStart& lead = d.event->at[0] ? *d.event->at[0] : *d.event->at[1];
    if (d.event->time - h.event->time > 1.5 * period + 1.2 * d.event->leader_count * lead.leader) continue;
    Reweigh(*h.result, kHeaderNumber, first);
  }
  // 1. cut the tape into stretches: a header starts one; a long leader starts
  //    one unless it is the first data block right after a header
  std::vector<Draft> drafts;
  for (size_t i = 0; i < blocks.size(); ++i) {
    const ReadBlock& b = blocks[i];
    const bool header = IsHeader(b);
    const bool is_long = b.event->leader_count >= kLongLeader;
    bool open_new = drafts.empty() || header;
    if (!header && is_long && !drafts.empty()) {
      const Draft& d = drafts.back();
      // the first data block after a header has a long leader too
      const bool first_after_header =
          d.header_first && std::none_of(d.members.begin() + 1, d.members.end(), [&](size_t m) {
            return blocks[m].result->accepted;
          });
      open_new = !first_after_header;
    }
    // block numbers only go up within a program (a copy of the last one
    // read may follow it); one lower than the last begins another program,
    // whose header and long leader were lost
    if (!open_new && !header && b.result->accepted && drafts.back().last_number >= 0 &&
        b.result->verdict.words[0] < drafts.back().last_number)
      open_new = true;
    if (open_new) {
      Draft d;
      d.header_first = header;
      drafts.push_back(d);
    }
    drafts.back().members.push_back(i);
    if (!header && b.result->accepted) drafts.back().last_number = b.result->verdict.words[0];
  }

  std::vector<Program> out;
  for (Draft& d : drafts) {
    Program& p = d.program;
    p.clock_mhz = clock;
    const ReadBlock& first = blocks[d.members.front()];
    // the speed from this program's own leaders, against the machine's
    {
      std::vector<double> leaders;
      for (size_t m : d.members)
        for (const auto& at : blocks[m].event->at)
          if (at) leaders.push_back(at->leader);
      std::nth_element(leaders.begin(), leaders.begin() + leaders.size() / 2, leaders.end());
      p.speed = leaders.empty() ? speed : NominalLeaderSeconds(clock) * rate / leaders[leaders.size() / 2];
    }
    p.first_sample = FirstLeader(first);
    p.last_sample = EndOf(blocks[d.members.back()], period);
    if (d.header_first) {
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

      const int count = p.end_address >= p.load_address ? (p.end_address - p.load_address) / 32 + 1 : 0;
      std::vector<int> slot_of(d.members.size(), -1);
      std::vector<std::optional<size_t>> best(count);
      auto slot_for = [&](uint16_t number) -> int {
        if (number < p.load_address || number > p.end_address || (number - p.load_address) % 32 != 0) return -1;
        return (number - p.load_address) / 32;
      };
      // blocks read: their numbers place them
      for (size_t m = 1; m < d.members.size(); ++m) {
        ReadBlock& b = blocks[d.members[m]];
        if (!b.result->accepted) continue;
        const int s = slot_for(Word(b, 0));
        slot_of[m] = s;
        if (s >= 0 && !best[s]) best[s] = d.members[m];
      }
      std::vector<int> guessed(d.members.size(), -1);
      // blocks not read: their place between the read ones tells which they
      // should be; weigh them again knowing it
      for (size_t m = 1; m < d.members.size(); ++m) {
        ReadBlock& b = blocks[d.members[m]];
        if (b.result->accepted) continue;
        int before = 0;
        double t_before = first.event->time;
        for (size_t k = m; k-- > 1;) {
          if (slot_of[k] >= 0) {
            before = slot_of[k] + 1;
            t_before = blocks[d.members[k]].event->time;
            break;
          }
        }
        // the header is followed by the first data block one period on (plus its long leader)
        double gap = (b.event->time - t_before) / period;
        if (before == 0) gap = std::max(gap, 1.0);
        const int guess = before + std::max(0, static_cast<int>(std::lround(gap)) - 1);
        guessed[m] = guess;
        for (int s : {guess, guess - 1, guess + 1}) {
          if (s < 0 || s >= count || best[s]) continue;
          if (Reweigh(*b.result, static_cast<uint16_t>(p.load_address + 32 * s))) {
            slot_of[m] = s;
            best[s] = d.members[m];
            break;
          }
        }
      }
      p.data.assign(static_cast<size_t>(count) * 32, 0);
      bool complete = true;
      for (int s = 0; s < count; ++s) {
        if (best[s]) {
          const ReadBlock& b = blocks[*best[s]];
          BlockReport r = Report(b, rate);
          for (int i = 0; i < 16; ++i) {
            p.data[32 * s + 2 * i] = static_cast<uint8_t>(r.words[i] & 0xFF);
            p.data[32 * s + 2 * i + 1] = static_cast<uint8_t>(r.words[i] >> 8);
          }
          p.blocks.push_back(r);
        } else {
          complete = false;
          BlockReport r;
          r.number = static_cast<uint16_t>(p.load_address + 32 * s);
          // where it should have been: after the nearest read block before it
          double t = first.event->time + period * (s + 1);
          for (int k = s - 1; k >= 0; --k) {
            if (best[k]) {
              t = blocks[*best[k]].event->time + period * (s - k);
              break;
            }
          }
          r.sample = static_cast<int64_t>(t);
          r.seconds = static_cast<double>(r.sample) / rate;
          r.how = BlockHow::Missing;
          for (size_t m = 1; m < d.members.size(); ++m)
            if (guessed[m] == s && slot_of[m] < 0) KeepSoft(blocks[d.members[m]], r);
          p.blocks.push_back(r);
        }
      }
      p.complete = complete;
    } else {
      // no header: the blocks in tape order, from the first read one to the last
      size_t lo = 0, hi = d.members.size();
      while (lo < hi && !blocks[d.members[lo]].result->accepted) ++lo;
      while (hi > lo && !blocks[d.members[hi - 1]].result->accepted) --hi;
      bool complete = lo < hi;
      for (size_t mi = lo; mi < hi; ++mi) {
        const size_t m = d.members[mi];
        BlockReport r = Report(blocks[m], rate);
        if (r.how == BlockHow::Missing) complete = false;
        for (int i = 0; i < 16; ++i) {
          p.data.push_back(static_cast<uint8_t>(r.words[i] & 0xFF));
          p.data.push_back(static_cast<uint8_t>(r.words[i] >> 8));
        }
        p.blocks.push_back(r);
      }
      // Only a plain save (every block numbered 0000) can be whole without a
      // header; blocks numbered by address lost the header that bounds them.
      const bool plain = std::all_of(p.blocks.begin(), p.blocks.end(), [](const BlockReport& r) {
        return r.how == BlockHow::Missing || r.number == 0;
      });
      p.complete = complete && plain;
      if (!p.blocks.empty()) {
        p.first_sample = FirstLeader(blocks[d.members[lo]]);
        p.last_sample = EndOf(blocks[d.members[hi - 1]], period);
        if (!plain) p.load_address = p.blocks.front().number;
      }
    }
  }
  // a stretch of nothing but unread blocks is not a program
  for (Draft& d : drafts) {
    const bool any = std::any_of(d.program.blocks.begin(), d.program.blocks.end(),
                                 [](const BlockReport& r) { return r.how != BlockHow::Missing; });
    if (any) out.push_back(std::move(d.program));
  }
  return out;
}

}  // namespace velmora::reader
