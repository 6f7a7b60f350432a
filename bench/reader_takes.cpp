// SPDX-License-Identifier: GPL-3.0-or-later
// Two one-track takes of one worn tape, each worn on its own (its deck's
// speed, noise, hum and dropouts), read alone and read together: per level
// how many programs the better take gives, how many the two give merged, and
// how many were reported complete while wrong.
//
//   reader_takes [--tapes N] [--seed S] [--level L] [--verbose] [--calibrate] [--warp]
//
// --warp prints, per tape, how far the take warp lays the other take from
// the simulator's half-wave ends put its signal (in the axis take's short
// half-waves: the median, the 90th percentile, the share off by a quarter).
//
// --calibrate sets the probability the reader gave each block it weighed
// beside whether its words were the true ones.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>

#include "calibration.h"
#include "reference_reader.h"
#include "reader/block_read.h"
#include "reader/take_warp.h"
#include "reader/takes.h"
#include "reader/verify.h"
#include "reader/tape_reader.h"
#include "support/tape_sim.h"
#include "support/z80_builder.h"

using namespace velmora;

namespace {

// How hard one level wears a take: filter corners in Hz, signal to noise in dB, the largest speed
// error as a fraction, wow and flutter as handed to the transport, dropouts per second of tape and
// their depth in dB. The rows below fill it by position, so a new field must go at the end or into
// each row. The row index is the level, and main walks 0 to 8.
struct Wear {
  double lowpass, highpass, snr_db, speed, wow, flutter, dropouts_per_s, depth_db;
};
// the stress bench's levels 0 to 8
const Wear kWear[] = {
    {20000, 5, 90, 0, 0, 0, 0, 0},          {12000, 30, 45, 0.01, 0.001, 0.0005, 0, 0},
    {8000, 60, 35, 0.025, 0.0025, 0.0012, 0.2, 8}, {6000, 100, 27, 0.04, 0.0045, 0.0025, 0.5, 14},
    {4500, 150, 21, 0.06, 0.008, 0.004, 1, 20},    {3500, 200, 16, 0.08, 0.012, 0.006, 2, 26},
    {3000, 250, 13, 0.09, 0.015, 0.008, 3, 30},    {3500, 200, 16, 0.08, 0.012, 0.006, 5, 30},
    {2500, 250, 10, 0.10, 0.02, 0.01, 4, 30},
};

// Joins header and data into one byte string so that a recovered program can be compared with
// test::Z80File in a single equality test; a missing or extra byte in either part makes the two
// differ.
std::vector<uint8_t> FileOf(const reader::Program& p) {
  std::vector<uint8_t> out(p.header.begin(), p.header.end());
  out.insert(out.end(), p.data.begin(), p.data.end());
  return out;
}

// Whether the report holds the program exactly, and how many complete programs are wrong.
std::pair<bool, int> Judge(const reader::TapeReport& rep, const std::vector<uint8_t>& want) {
  bool exact = false;
  int wrong = 0;
  for (const reader::Program& p : rep.programs) {
    const bool same = FileOf(p) == want;
    // An incomplete program counts neither as exact nor as wrong, even when its bytes match. One
    // report can be exact and still add to wrong, if it holds a second complete program that
    // differs.
    exact = exact || (same && p.complete);
    wrong += p.complete && !same;
  }
  return {exact, wrong};
}

}  // namespace

int main(int argc, char** argv) {
  int tapes = 12, only = -1;
  bool verbose = false, calibrate = false, warp = false;
  uint32_t seed = 1;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--verbose") verbose = true;
    if (a == "--calibrate") calibrate = true;
    if (a == "--warp") warp = true;
    // The bare flags are tested above this guard because they may stand last. The options below
    // take the next argument as their value, so one that ends the line is ignored, and ++i keeps
    // its value from being parsed as an option.
    if (i + 1 >= argc) continue;
    if (a == "--tapes") tapes = std::stoi(argv[++i]);
    else if (a == "--seed") seed = static_cast<uint32_t>(std::stoul(argv[++i]));
    else if (a == "--level") only = std::stoi(argv[++i]);
  }
  std::printf("level\ttapes\ttake_a\ttake_b\tbetter_take\tmerged\twrongly_complete\treference_merged\n");
  if (calibrate) bench::StartCalibration();
  int total_wrong = 0;
  for (int level = 0; level <= 8; ++level) {
    if (only >= 0 && level != only) continue;
    const Wear& w = kWear[level];
    int got_a = 0, got_b = 0, better = 0, merged = 0, wrong = 0, ref_merged = 0;
    for (int t = 0; t < tapes; ++t) {
      // Each tape has its own generator, seeded from level and tape number, so --level draws the
      // same tapes as a full run: seed 1, level 3, tape 2 gives 104729 + 3002 = 107731. The draws
      // below share it in sequence, so adding, dropping or moving one changes what follows.
      std::mt19937 rnd(seed * 104729u + static_cast<uint32_t>(level * 1000 + t));
      std::uniform_real_distribution<double> u(0, 1);
      const int clock = std::array<int, 3>{1, 2, 4}[rnd() % 3];
      const bool machine = rnd() % 2;
      test::Z80Program p;
      p.load = static_cast<uint16_t>(0x1000 + 0x100 * (rnd() % 16));
      // A whole number of 32-byte blocks, 4 to 31 of them, so 128 to 992 bytes. With the highest
      // load address, 0x1F00, the inclusive end is 0x22DF, well inside 16 bits.
      const size_t bytes = 32 * (4 + rnd() % 28);
      p.end = static_cast<uint16_t>(p.load + bytes - 1);
      p.name = "T" + std::to_string(t);
      p.data = test::PatternBytes(bytes, static_cast<uint32_t>(rnd()));
      test::TapeSegment s;
      s.blocks = test::ProgramBlocks(p);
      s.timing = machine ? test::MachineTiming(clock) : test::EncoderTiming(clock);
      if (machine) s.timing.first_leader = 400 + static_cast<int>(rnd() % 400);
      s.pause_before_s = 0.3;
      std::vector<size_t> block_first;
      const std::vector<double> hw = test::TapeHalfWaves({s}, &block_first);
      double length = 0;
      // The half-waves are summed by magnitude to give the tape's length in seconds, which sets
      // both the expected number of dropouts and the span they are placed in.
      for (double h : hw) length += std::fabs(h);
      const std::vector<uint8_t> want = test::Z80File(p);
      for (const test::TapeBlock& b : s.blocks) {
        // The 18 words of a block in tape order: number, 16 data words, checksum. They are
        // registered before the takes are read, so the truth is there when the reader weighs its
        // blocks.
        bench::Words truth{};
        truth[0] = b.number;
        std::copy(b.words.begin(), b.words.end(), truth.begin() + 1);
        truth[17] = test::BlockChecksum(b);
        bench::AddTrueBlock(truth);
      }

      std::vector<reader::TapeReport> reports;
      std::vector<reader::Recording> recordings(2);
      std::vector<std::vector<double>> edges(2);
      std::vector<test::TapeChannel> decks(2);
      std::vector<int> rates(2);
      // Rate, speed, noise, polarity and dropouts are drawn afresh for each take while hw stays
      // the same. Half-wave n of one take is therefore half-wave n of the other, which the
      // comparisons below rely on.
      for (int take = 0; take < 2; ++take) {
        const int rate = std::array<int, 3>{44100, 48000, 96000}[rnd() % 3];
        test::Transport tr;
        tr.speed = 1 + w.speed * (2 * u(rnd) - 1);
        tr.wow = w.wow;
        tr.flutter = w.flutter;
        test::TapeChannel d;
        d.seed = static_cast<uint32_t>(rnd());
        // A corner at or above 0.45 of the sample rate is switched off by passing 0. Level 0's
        // 20000 Hz is dropped at 44100 (limit 19845) but kept at 48000 (limit 21600).
        d.lowpass_hz = w.lowpass < 0.45 * rate ? w.lowpass : 0;
        d.highpass_hz = w.highpass;
        // 12000 is also the signal amplitude given to RecordTape, so the ratio holds against it:
        // 10 dB gives 12000 / 3.162, about 3795.
        d.noise_rms = 12000 / std::pow(10, w.snr_db / 20);
        d.hum = 0.05 * 12000 * u(rnd);
        d.invert = rnd() % 2;
        d.lead_in_s = 0.2 + u(rnd);
        d.gain = 0.3 + 0.7 * u(rnd);
        // The count is Poisson around rate times length, so 2 per second over 20 s averages 40.
        // Each dropout lasts 2 to 8 ms, and its depth becomes an amplitude factor: 20 dB is 0.1.
        std::poisson_distribution<int> holes(w.dropouts_per_s * length);
        for (int k = holes(rnd); k-- > 0;)
          d.dropouts.push_back({length * u(rnd), 0.002 + 0.006 * u(rnd), std::pow(10, -w.depth_db / 20)});
        std::vector<std::vector<double>> e;
        const auto tracks = test::RecordTape(hw, rate, tr, {d}, 12000, &e);
        reader::Recording& rec = recordings[take];
        rec.sample_rate = rate;
        rec.channels.push_back({tracks[0], {}});
        reports.push_back(reader::ReadTape(rec));
        edges[take] = std::move(e[0]);
        decks[take] = d;
        rates[take] = rate;
      }
      // the reference reader told each take's true cells, both takes' cells of
      // a block weighed together: what merging could give at the most
      bool ref_whole = true;
      for (size_t bi = 0; bi < s.blocks.size() && ref_whole; ++bi) {
        const test::TapeBlock& b = s.blocks[bi];
        std::array<uint16_t, reader::kBlockWords> truth{};
        truth[0] = b.number;
        std::copy(b.words.begin(), b.words.end(), truth.begin() + 1);
        truth[17] = test::BlockChecksum(b);
        std::vector<bench::TrueCells> cells;
        for (size_t k = 0; k < 2; ++k) {
          const std::vector<double>& ed = edges[k];
          // One more than the 12 leader half-waves ReferenceRead uses for polarity, because 12
          // intervals need 13 ends. With fewer it returns an empty verdict.
          constexpr size_t kLeaderEdges = 13;
          const size_t j0 = block_first[bi];
          // A take without enough half-waves before the block is left out, and the block then
          // rests on the other take.
          if (j0 < kLeaderEdges + 1) continue;
          bench::TrueCells tc;
          tc.channel = &recordings[k].channels[0];
          const double lp = decks[k].lowpass_hz;
          // Two one-pole filters each lag by about rate / (2 pi f) samples: at 44100 and 3000 Hz
          // that is 2.34 each, 4.68 together. ReferenceRead searches around this value, so it need
          // not be exact.
          if (lp > 0) tc.delay = 2 * rates[k] / (2 * 3.141592653589793 * lp);
          for (size_t q = j0 - kLeaderEdges; q < j0; ++q) tc.leader_edges.push_back(ed[q]);
          tc.cell_ends.push_back(ed[j0 - 1]);
          size_t j = j0;
          // A one is a single half-wave and a zero is two, so j moves on by the cell's own length.
          // Past the last edge the final one is repeated, which keeps the number of cell ends that
          // ReferenceRead insists on.
          auto cell = [&](bool one) {
            j += one ? 1 : 2;
            tc.cell_ends.push_back(j - 1 < ed.size() ? ed[j - 1] : ed.back());
          };
          // The two sync cells are one half-wave each and come before the data bits. With the
          // start edge they make up the 3 in the kBlockBits + 3 cell ends that ReferenceRead
          // checks for.
          cell(true);
          cell(true);
          // Words go out lowest bit first: q = 17 is bit 1 of word 1.
          for (int q = 0; q < reader::kBlockBits; ++q) cell((truth[q / 16] >> (q % 16)) & 1);
          const double lead = std::floor(decks[k].lead_in_s * rates[k]);
          // Starts at 2 to skip the first sync cell, leaving one level for the second sync cell
          // and one per data bit, in step with the observations in ReferenceRead.
          for (size_t q = 2; q < tc.cell_ends.size(); ++q) {
            // A cell counts as inside a dropout when its midpoint is. Overlapping dropouts
            // multiply, so two of 0.1 leave 0.01 of the signal.
            const double mid = (tc.cell_ends[q - 1] + tc.cell_ends[q]) / 2;
            double lv = 1;
            for (const test::Dropout& dr : decks[k].dropouts) {
              const double from = lead + std::floor(dr.start_s * rates[k]);
              if (mid >= from && mid < from + std::floor(dr.length_s * rates[k])) lv *= dr.depth;
            }
            tc.level.push_back(lv);
          }
          // Brings the noise from 16-bit sample units to a full scale of 1.
          tc.noise_rms = decks[k].noise_rms / 32768.0;
          cells.push_back(std::move(tc));
        }
        // Must be built before the ReferenceRead call and stay alive across it, since that
        // function ends in the same reader::Weigh that is used elsewhere; it ends with this pass
        // of the loop.
        const bench::NotTheReader reference;
        const reader::Verdict v = bench::ReferenceRead(cells, b.number);
        // A confident verdict with wrong words counts as a failed block, so this column is not
        // raised by false reads.
        ref_whole = v.found && v.probability >= reader::kAcceptProbability && v.words == truth;
      }
      ref_merged += ref_whole;
      const auto [a, wa] = Judge(reports[0], want);
      const auto [b, wb] = Judge(reports[1], want);
      // Pointers into recordings, in the same order as reports. The vector was sized up front and
      // does not grow, so they stay valid for the later merges in the verbose branches too.
      const std::vector<const reader::Recording*> signals{&recordings[0], &recordings[1]};
      const auto [m, wm] = Judge(reader::MergeTakes(reports, signals), want);
      if (warp) {
        // The take with the higher sample rate is the axis, take 0 on a tie; misses are later
        // expressed in its samples.
        const size_t ax = rates[0] >= rates[1] ? 0 : 1, ot = 1 - ax;
        const reader::Recording& ra = recordings[ax];
        const auto frames = static_cast<int64_t>(ra.frames());
        const std::optional<reader::TakePair> pair = reader::PairTakes(
            ra, recordings[ot], reader::SignalAnchors(ra, recordings[ot], clock, 0, frames), 0, frames, clock);
        std::vector<double> off;
        std::vector<double> by_edge(edges[ax].size(), -1.0);  // each half-wave's miss, -1 where not laid
        const double short_s = s.timing.short_s * rates[ax];
        // the deck's two one-pole low-passes delay its signal behind the
        // half-wave ends by this many of its samples
        const auto delay = [&](size_t k) {
          // A filter that is switched off adds no delay, and its corner of 0 would make the
          // formula below divide by zero.
          if (decks[k].lowpass_hz <= 0) return 0.0;
          return 2 * (1 / (1 - std::exp(-2 * 3.141592653589793 * decks[k].lowpass_hz / rates[k])) - 1);
        };
        if (pair && pair->path.size() > 1) {
          const std::vector<reader::TakeAnchor>& pa = pair->path;
          // The first two anchors give the path's spacing, and a step over twice that counts as a
          // hole. Interpolating across one would invent a position the warp did not lay, so
          // half-waves there are skipped.
          const double gap = 2 * (pa[1].axis - pa[0].axis);
          for (size_t q = 0; q < edges[ax].size() && q < edges[ot].size(); ++q) {
            // Anchors follow the recorded signal, which lags the simulator's ends, so the axis
            // delay is added before the lookup and the other take's delay is subtracted from the
            // result.
            const double x = edges[ax][q] + delay(ax);
            const auto hi = std::lower_bound(pa.begin(), pa.end(), x,
                                             [](const reader::TakeAnchor& t, double v) { return t.axis < v; });
            if (hi == pa.begin() || hi == pa.end() || hi->axis - std::prev(hi)->axis > gap) continue;
            const auto lo = std::prev(hi);
            // Linear between the neighbouring anchors: from (100, 200) to (110, 221), x = 105
            // gives 210.5.
            const double y = lo->other + (hi->other - lo->other) * (x - lo->axis) / (hi->axis - lo->axis);
            const double per = static_cast<double>(rates[ot]) / rates[ax];
            // Turns the miss into axis samples, then into short half-waves. With a 96000 axis and
            // the other take at 48000, 3 samples off are 6 on the axis, or 0.25 where a short
            // half-wave is 24.
            off.push_back(std::fabs(y - edges[ot][q] - delay(ot)) / per / short_s);
            by_edge[q] = off.back();
          }
        }
        if (verbose && !m) {
          // each block's own share laid (from its leader on) and its median miss
          for (size_t bi = 0; bi < block_first.size(); ++bi) {
            // A block's stretch starts 21 half-waves early to take in the end of its leader,
            // clipped at the start of the tape, and stops where the next block's stretch begins.
            const size_t e0 = block_first[bi] - std::min<size_t>(block_first[bi], 21);
            const size_t e1 = bi + 1 < block_first.size() ? block_first[bi + 1] - 21 : by_edge.size();
            std::vector<double> mine;
            for (size_t q = e0; q < e1 && q < by_edge.size(); ++q)
              if (by_edge[q] >= 0) mine.push_back(by_edge[q]);
            std::sort(mine.begin(), mine.end());
            std::printf("    block %zu %04X laid %.2f median %.3f\n", bi, s.blocks[bi].number,
                        static_cast<double>(mine.size()) / static_cast<double>(std::max<size_t>(1, e1 - e0)),
                        mine.empty() ? -1.0 : mine[mine.size() / 2]);
          }
        }
        std::sort(off.begin(), off.end());
        // Needs off sorted. The index rounds down, so 11 values at 0.9 give index 9; with nothing
        // laid the result is -1, which no real miss can be.
        const auto at = [&](double share) { return off.empty() ? -1.0 : off[static_cast<size_t>(share * (off.size() - 1))]; };
        const double far = off.empty() ? 0
                                       : static_cast<double>(std::count_if(off.begin(), off.end(), [](double d) { return d > 0.25; })) /
                                             static_cast<double>(off.size());
        std::printf("  warp: level %d tape %d clock %d rates %d/%d merged %d laid %.2f edges %zu median %.3f p90 %.3f off %.3f\n",
                    level, t, clock, rates[0], rates[1], m, pair ? pair->laid : 0.0, off.size(), at(0.5), at(0.9), far);
      }
      got_a += a;
      got_b += b;
      better += a || b;
      merged += m;
      // Sums over both takes and the merge, so a single tape can add more than one.
      wrong += wa + wb + wm;
      if (verbose && !m) {
        const reader::TapeReport mr = reader::MergeTakes(reports, signals);
        std::printf("  not merged whole: level %d tape %d (clock %d, machine %d): %zu programs", level, t, clock, machine,
                    mr.programs.size());
        for (const reader::Program& q : mr.programs) {
          int missing = 0;
          std::string which;
          // The block's index comes from its address in q.blocks, so the loop has to bind by
          // reference; a copy would give a meaningless difference.
          for (const auto& b : q.blocks)
            if (b.how == reader::BlockHow::Missing) ++missing, which += " " + std::to_string(&b - q.blocks.data());
          std::printf(" [%s %d of %zu missing:%s]", q.has_header ? "header" : "no header", missing, q.blocks.size(),
                      which.c_str());
        }
        for (const auto& r : reports) {
          std::printf(" | take (strays");
          for (const auto& st : r.strays) {
            std::printf(" %s%d/%zu:", st.kind == reader::StrayReport::Kind::Leader ? "L" : "B", st.blocks, st.unread.size());
            for (const auto& b : st.unread) std::printf("%04X,", reader::WordsOf(b.soft[0].llr)[0]);
          }
          std::printf("):");
          for (const reader::Program& q : r.programs) {
            // soft counts the missing blocks that still hold at least one reading, so it cannot
            // exceed missing. Those are the blocks merging has something to work with.
            int missing = 0, soft = 0;
            for (const auto& b : q.blocks) {
              missing += b.how == reader::BlockHow::Missing;
              soft += b.how == reader::BlockHow::Missing && !b.soft.empty();
            }
            std::printf(" [%s %d missing, %d with readings]", q.has_header ? "h" : "-", missing, soft);
          }
        }
        std::printf("\n");
      }
      if (verbose && !m) {
        // every block no take read: how near each take's best reading (of its
        // programs' blocks and its strays) comes to the truth, alone and summed
        const std::vector<test::TapeBlock>& truth = s.blocks;
        std::vector<std::array<uint16_t, 18>> tws;
        for (const auto& tb : truth) {
          std::array<uint16_t, 18> tw{};
          tw[0] = tb.number;
          // The checksum is the number plus the 16 words, kept to its low 16 bits: a sum of
          // 0x10001 is stored as 0x0001.
          uint32_t sum = tw[0];
          for (int i = 0; i < 16; ++i) tw[i + 1] = tb.words[i], sum += tw[i + 1];
          tw[17] = static_cast<uint16_t>(sum);
          tws.push_back(tw);
        }
        // Counts the wrong bits among the 288 of a block. 0 is a perfect reading, while unrelated
        // words differ in about 144.
        auto off = [](const std::array<float, 289>& llr, const std::array<uint16_t, 18>& tw) {
          const auto w = reader::WordsOf(llr);
          int d = 0;
          for (int i = 0; i < 18; ++i) d += __builtin_popcount(w[i] ^ tw[i]);
          return d;
        };
        std::vector<std::array<const reader::SoftReading*, 2>> best(truth.size());
        // 999 is above the 288 bits that can differ, so the first reading replaces it, and a
        // printed 999 means that take had none.
        std::vector<std::array<int, 2>> bestd(truth.size(), {999, 999});
        std::vector<std::array<bool, 2>> read(truth.size(), {false, false});
        for (size_t k = 0; k < 2; ++k) {
          std::vector<const reader::BlockReport*> all;
          for (const auto& q : reports[k].programs)
            for (const auto& b : q.blocks) {
              if (b.how != reader::BlockHow::Missing) {
                // Numbers alone can be ambiguous: a block numbered 224 that opens a program
                // matches true block 0 and no other, while 224 further on matches the later blocks
                // but not block 0.
                for (size_t i = 0; i < truth.size(); ++i)
                  if (tws[i][0] == b.number && (i == 0) == (b.number == 224 && &b == &q.blocks[0])) read[i][k] = true;
              } else all.push_back(&b);
            }
          for (const auto& st : reports[k].strays) for (const auto& b : st.unread) all.push_back(&b);
          for (const auto* b : all)
            for (const auto& r : b->soft)
              for (size_t i = 0; i < truth.size(); ++i) {
                // Each reading is held against each true block, because a stray's or a misread
                // block's own number cannot be relied on. The nearest is kept, and the first of
                // equals wins.
                const int d = off(r.llr, tws[i]);
                if (d < bestd[i][k]) bestd[i][k] = d, best[i][k] = &r;
              }
        }
        for (size_t i = 0; i < truth.size(); ++i) {
          if (read[i][0] || read[i][1]) continue;
          std::printf("    block %zu %04X: best off a %d b %d", i, tws[i][0], bestd[i][0], bestd[i][1]);
          for (size_t k = 0; k < 2; ++k) if (best[i][k]) {
            // Weighed with the true number given, so the figure tells whether the reading would do
            // once its place on the tape is known.
            const reader::Verdict v = reader::Weigh(best[i][k]->llr, best[i][k]->eps, tws[i][0]);
            std::printf(" | alone%zu p=%.6f", k, v.found ? v.probability : -1);
          }
          if (best[i][0] && best[i][1]) {
            std::array<float, 289> sm{};
            // The takes are worn independently, so their log-likelihood ratios add: 3 and -1 leave
            // 2. The larger eps is passed on, the more cautious of the two.
            for (int c = 0; c < 289; ++c) sm[c] = best[i][0]->llr[c] + best[i][1]->llr[c];
            const reader::Verdict v = reader::Weigh(sm, std::max(best[i][0]->eps, best[i][1]->eps), tws[i][0]);
            // Counts the positions still close to undecided after the sum, where the magnitude
            // stays below 2.
            int weak = 0; for (float x : sm) weak += std::fabs(x) < 2;
            std::printf(" || sum off %d weak %d p=%.6f right %d", off(sm, tws[i]), weak, v.found ? v.probability : -1, v.found && v.words == tws[i]);
          }
          std::printf("\n");
        }
      }
      if (wm) {
        std::printf("  WRONG: level %d tape %d merged program complete but not the one on the tape\n", level, t);
        if (verbose) {
          // which blocks are wrong, and how they were taken
          for (const reader::Program& q : reader::MergeTakes(reports, signals).programs) {
            if (!q.complete) continue;
            // Blocks are paired with the truth by position, so a merge that gained or lost a block
            // shows the rest as wrong; the shorter list ends the walk.
            for (size_t i = 0; i < q.blocks.size() && i < s.blocks.size(); ++i) {
              const reader::BlockReport& b = q.blocks[i];
              const bool right = b.number == s.blocks[i].number && b.words == s.blocks[i].words;
              std::printf("    block %zu %04X %s how %d takes %u p %.6f bits %d\n", i, b.number, right ? "right" : "WRONG",
                          static_cast<int>(b.how), b.takes, b.probability, b.bits_changed);
              if (right) continue;
              std::printf("      differs in words:");
              for (int w = 0; w < 16; ++w)
                if (b.words[w] != s.blocks[i].words[w]) std::printf(" %d (%04X, truth %04X)", w, b.words[w], s.blocks[i].words[w]);
              std::printf(" | truth number %04X\n", s.blocks[i].number);
              // Shows how each take read the blocks carrying the merged block's number. That
              // number may itself be wrong, which is why the true one is printed just before.
              for (size_t k = 0; k < reports.size(); ++k)
                for (const reader::Program& o : reports[k].programs)
                  for (const reader::BlockReport& ob : o.blocks)
                    if (ob.number == b.number)
                      std::printf("      take %zu: how %d p %.6f same words %d soft %zu\n", k, static_cast<int>(ob.how),
                                  ob.probability, ob.words == b.words, ob.soft.size());
            }
          }
        }
      }
    }
    total_wrong += wrong;
    std::printf("%d\t%d\t%d\t%d\t%d\t%d\t%d\t%d\n", level, tapes, got_a, got_b, better, merged, wrong, ref_merged);
    // Flushed per level so that a finished row shows up at once even when the output goes to a
    // pipe.
    std::fflush(stdout);
  }
  if (calibrate) bench::PrintCalibration();
  // Only programs reported complete while wrong fail the run; tapes that could not be read lower
  // the counts but leave the exit status at 0.
  return total_wrong == 0 ? 0 : 1;
}
