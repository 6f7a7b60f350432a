// SPDX-License-Identifier: GPL-3.0-or-later
// Shows what each stage of the tape reader makes of one recording: the
// crossings per track, the clock, the block starts, the cell geometry and how
// every event was read. For finding out why a recording reads badly.
//
//   reader_probe TAPE.wav [PROGRAM.z80]   (with ALL=1 in the environment, the
//   readings of every event against the program, not only of those not read)
#include <algorithm>
#include <cmath>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>

#include "reader/event_read.h"
#include "reader/leaders.h"
#include "reader/scan.h"
#include "reader/signal_window.h"
#include "reader/start_search.h"
#include "recording/recording_file.h"

using namespace velmora::reader;

// Takes one recording through the stages of the reader and prints what each makes of it. main
// scans every channel into crossings, finds the clock, the block starts and the cell geometry,
// pairs the starts into events and reads these in turn. With a .z80 file as second argument it
// builds the true words of each block, against which the readings are held. The environment
// variables AT and NUM narrow the run to one block, while ALL and LLRS print more.
int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const velmora::recording::RecordingRead w = velmora::recording::ReadRecordingFile(argv[1]);
  if (!w.ok) {
    std::fprintf(stderr, "%s\n", w.error.c_str());
    return 1;
  }
  const Recording& rec = w.recording;
  std::vector<Crossings> cs;
  for (const ChannelSamples& c : rec.channels)
    cs.push_back(ScanChunk(c, rec.sample_rate, 0, static_cast<int64_t>(c.size())));
  std::vector<const Crossings*> cp;
  // Pointers are taken only now that cs is complete, since adding to it could move its elements.
  for (auto& c : cs) cp.push_back(&c);
  // with the expected .z80: the true words of every block by number
  std::map<uint16_t, std::array<uint16_t, 18>> truth;
  if (argc > 2 && std::string(argv[2]).ends_with(".z80")) {
    std::ifstream f(argv[2], std::ios::binary);
    std::vector<uint8_t> z((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    // Builds the 18 words of a block from 32 file bytes at `at`: the number, 16 data words stored
    // low byte first, and the checksum.
    auto put = [&](uint16_t no, size_t at) {
      std::array<uint16_t, 18> w{};
      w[0] = no;
      uint32_t sum = no;
      for (int i = 0; i < 16; ++i) {
        w[i + 1] = static_cast<uint16_t>(z[at + 2 * i] | (z[at + 2 * i + 1] << 8));
        sum += w[i + 1];
      }
      // The checksum is the sum of number and data modulo 65536: number 0x0100 with sixteen words
      // of 0x1001 adds up to 0x10110 and is kept as 0x0110.
      w[17] = static_cast<uint16_t>(sum);
      truth[no] = w;
    };
    // The first 32 bytes of the file are the header block, filed under the number 0xE0.
    put(0xE0, 0);
    const uint16_t load = static_cast<uint16_t>(z[0] | (z[1] << 8));
    // A data block is numbered by its address: with load 0x0100, file byte 32 starts block 0x0100
    // and byte 64 block 0x0120. A tail shorter than 32 bytes is left out.
    for (size_t at = 32, n = load; at + 32 <= z.size(); at += 32, n += 32) put(static_cast<uint16_t>(n), at);
  }
  // A second argument not ending in .z80 leaves truth empty and so asks for this profile, printed
  // ahead of the usual output.
  if (argc > 2 && truth.empty()) {
    // per half second: level, crossings and the median half-wave of track A
    const ChannelSamples& a = rec.channels[0];
    const auto step = static_cast<size_t>(rec.sample_rate / 2);
    // Kept across the steps, so that the crossings are walked once; this relies on their times
    // rising.
    size_t ci = 0;
    for (size_t at = 0; at + step <= a.size(); at += step) {
      double sum = 0, peak = 0;
      for (size_t i = at; i < at + step; ++i) {
        sum += a.at(i) * a.at(i);
        peak = std::max<double>(peak, std::fabs(a.at(i)));
      }
      std::vector<double> d;
      // A half-wave belongs to the step in which it begins. The last crossing has no successor to
      // measure to, hence ci + 1 in the bound.
      while (ci + 1 < cs[0].size() && cs[0].time[ci] < at + step) {
        if (cs[0].time[ci] >= at) d.push_back(cs[0].time[ci + 1] - cs[0].time[ci]);
        ++ci;
      }
      // Sorting puts the median in the middle; of an even number, such as four, the upper of the
      // two middle values is taken.
      std::sort(d.begin(), d.end());
      std::printf("%6.1fs rms %.5f peak %.4f crossings %zu median %.1f\n", at / rec.sample_rate, std::sqrt(sum / step), peak,
                  d.size(), d.empty() ? 0.0 : d[d.size() / 2]);
    }
  }
  const int clock = FindClock(cp, rec.sample_rate);
  std::printf("rate %.0f, %zu tracks, clock %d\n", rec.sample_rate, rec.channels.size(), clock);
  // Everything below needs the clock, so the probe ends here, with the same exit code as a full
  // run.
  if (!clock) return 0;
  std::vector<std::vector<BlockStart>> st;
  for (auto& c : cs) st.push_back(FindBlockStarts(c, clock, rec.sample_rate));
  std::vector<const std::vector<BlockStart>*> sp;
  for (auto& s : st) sp.push_back(&s);
  ReadContext ctx;
  ctx.recording = &rec;
  ctx.clock = clock;
  ctx.geometry = MeasureGeometry(cp, sp);
  for (size_t c = 0; c < cs.size(); ++c) std::printf("track %zu: %zu crossings, %zu starts\n", c, cs[c].size(), st[c].size());
  std::printf("geometry long %.4f short %.4f\n", ctx.geometry.long_ratio, ctx.geometry.short_ratio);
  if (st[0].empty() && st.back().empty()) return 0;
  // The return above makes sure that the first or the last track has a start to take the leader
  // from.
  const double leader = st[0].empty() ? st.back()[0].leader : st[0][0].leader;
  for (size_t c = 0; c < cs.size(); ++c) ctx.crossings[c] = &cs[c];
  // The limit follows the measured leader and geometry, so it scales with sample rate and tape
  // speed.
  std::vector<Event> ev = PairStarts(st, 2 * ctx.geometry.long_ratio * leader);
  if (getenv("AT")) {
    // one block searched for near a time, with its number (hex in NUM)
    const double at = atof(getenv("AT")) * rec.sample_rate;
    const uint16_t num = static_cast<uint16_t>(strtol(getenv("NUM") ? getenv("NUM") : "0", nullptr, 16));
    Event e;
    for (size_t c = 0; c < rec.channels.size() && c < 2; ++c) {
      // The window reaches further than the search: a start found at the far edge, 30 leader
      // lengths on, still has 50 more of signal behind it.
      const SignalWindow w = MakeBlockWindow(rec.channels[c], static_cast<int64_t>(at - 60 * leader),
                                             static_cast<int64_t>(at + 80 * leader), static_cast<int>(2 * leader));
      const auto f = SearchStart(w, at - 30 * leader, at + 30 * leader, leader, ctx.geometry, NumberBits(num));
      // A track where the search fails is left without a start, and the event keeps that of the
      // other.
      if (!f) continue;
      std::printf("track %zu: start %.3fs score %.2f pol %d\n", c, f->x / rec.sample_rate, f->score, f->polarity);
      BlockStart b;
      b.x = f->x;
      b.leader = leader;
      b.polarity = f->polarity;
      e.at[c] = b;
    }
    e.time = e.at[0] ? e.at[0]->x : e.at[1]->x;
    // The searched block replaces all paired events, so the loop below runs once, with no
    // following event.
    ev = {e};
  }
  for (size_t i = 0; i < ev.size(); ++i) {
    const Event& e = ev[i];
    EventResult r = ReadEvent(ctx, e, i + 1 < ev.size() ? &ev[i + 1] : nullptr);
    std::printf("%8.3fs lead %6.1f A:%s B:%s  %s no %04X p %.6f how %d tracks %d cand %zu\n", e.time / rec.sample_rate,
                e.leader_count, e.at[0] ? "y" : "-", e.at.size() > 1 && e.at[1] ? "y" : "-",
                r.accepted ? "OK " : "bad", r.verdict.words[0], r.verdict.probability, static_cast<int>(r.how), r.tracks,
                r.candidates.size());
    // count is asked before truth is indexed, because operator[] would add an empty block for an
    // unknown number.
    if (!r.accepted && truth.count(r.verdict.words[0])) {
      // what knowing its number (from its place) makes of it
      EventResult again = r;
      // Works on a copy, so that the lines further down still show the event as it was first read.
      const bool ok = Reweigh(again, r.verdict.words[0]);
      std::printf("    reweighed as %04X (candidate %d): %s p %.6f%s\n", r.verdict.words[0], again.taken, ok ? "accepted" : "not accepted",
                  again.verdict.probability, ok && again.verdict.words != truth[r.verdict.words[0]] ? " WRONG" : "");
    }
    bool accepted_wrong = false;
    // An accepted reading can be checked only if its number is in the file; under any other number
    // it is not reported as wrong. Differing bits are counted by XOR: 0x00FF against 0x00FD is
    // one.
    if (r.accepted && truth.count(r.verdict.words[0])) {
      int wrong = 0;
      for (int k = 0; k < 18; ++k)
        wrong += std::popcount(static_cast<unsigned>(r.verdict.words[k] ^ truth[r.verdict.words[0]][k]));
      accepted_wrong = wrong > 0;
      if (wrong) std::printf("    ACCEPTED WRONG: %d bits, changed %d\n", wrong, r.verdict.bits_changed);
    }
    if ((!r.accepted || accepted_wrong || getenv("ALL")) && !truth.empty()) {
      // the true block nearest in time is unknown here: try every one for the fewest wrong bits
      for (const Candidate& c : r.candidates) {
        const auto got = WordsOf(c.llr);
        // Above the 18 * 16 = 288 bits that can differ, so the first block tried is always taken.
        int best = 999;
        uint16_t which = 0;
        for (const auto& [no, w] : truth) {
          int wrong = 0;
          for (int k = 0; k < 18; ++k) wrong += std::popcount(static_cast<unsigned>(got[k] ^ w[k]));
          // Strictly fewer: on a tie the lower block number stays, as the map is walked in rising
          // order.
          if (wrong < best) best = wrong, which = no;
        }
        std::printf("    cand how %d tracks %d: %d wrong bits against %04X:", static_cast<int>(c.how), c.tracks, best, which);
        const auto& w = truth[which];
        // Bit k lies in word k / 16, lowest bit first: k = 35 is bit 3 of word 2. At most 12 wrong
        // bits are listed, each with the values at k and k + 1.
        for (int k = 0, shown = 0; k < 288 && shown < 12; ++k)
          if (((got[k / 16] ^ w[k / 16]) >> (k % 16)) & 1) ++shown, std::printf(" %d(%.1f,%.1f)", k, c.llr[k], c.llr[k + 1]);
        {
          const Verdict v = Weigh(c.llr, c.eps);
          std::printf("\n     weighed: eps %g found %d p %.6f right %d changed %d", c.eps, v.found, v.probability,
                      v.found && truth.count(v.words[0]) && truth[v.words[0]] == v.words, v.bits_changed);
        }
        std::printf("\n     weakest:");
        // The magnitude comes first in the pair so that sorting brings the least certain values to
        // the front; the index leads back to the signed value for printing.
        std::vector<std::pair<float, int>> mags;
        for (int k = 1; k <= 288; ++k) mags.push_back({std::fabs(c.llr[k]), k});
        std::sort(mags.begin(), mags.end());
        for (int k = 0; k < 10; ++k) std::printf(" g%d=%.2f", mags[k].second, c.llr[mags[k].second]);
        if (getenv("LLRS")) {
          std::printf("\n     all:");
          for (int k = 1; k <= 288; ++k) std::printf(" %.0f", c.llr[k]);
        }
        std::printf("\n");
      }
    }
  }
  return 0;
}
