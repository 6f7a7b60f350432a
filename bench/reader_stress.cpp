// SPDX-License-Identifier: GPL-3.0-or-later
// Worn tapes made on the spot with the project's tape-channel simulator
// (our encoder's timing and the machine's, 1, 2 and 4 MHz, several rates,
// wear levels like the corpora's and two beyond them) and read back, each
// tape as a mono deck leaves it (one worn track) and as a stereo deck does
// (two tracks worn each its own way). Per level: how many programs came out
// exact and, above all, how many were reported complete while wrong; beside
// them what a reference reader that is told where every cell lies reads of
// the same tapes (the most the level holds for a reader of this kind).
//
//   reader_stress [--seeds A-B | --seed S] [--tapes N] [--level L] [--levels A-B] [--machine | --encoder]
//                 [--tracks 1|2] [--jobs N] [--verbose] [--stages] [--dump DIR] [--calibrate]
//
// --verbose tells every program not read exact and the figures per clock;
// --stages also tells, for each block the reference reads and the reader
// does not, whether its leader was found on each track and whether the
// reader reads it from its true start. --calibrate sets the probability the
// reader gave each block it weighed beside whether its words were the true
// ones.
//
// Every seed gives its own `--tapes` tapes per level; the same seeds give the
// same tapes.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <optional>
#include <random>
#include <string>
#include <thread>

#include "reader/event_read.h"
#include "reader/leaders.h"
#include "reader/parallel.h"
#include "reader/scan.h"
#include "reader/tape_reader.h"
#include "calibration.h"
#include "reference_reader.h"
#include "support/tape_sim.h"
#include "support/test_support.h"
#include "support/wav_builder.h"
#include "support/z80_builder.h"

using namespace velmora;

namespace {

// One row of wear settings, which MakeTape turns into a simulated transport and decks. The rows of
// kWear are filled by position, so the order of the fields here must match theirs. speed is the
// half-width of a random range (0.04 gives a tape between 4 % slow and 4 % fast). snr_db is taken
// against the signal amplitude of 12000, and depth_db is a positive number of dB by which a
// dropout lowers the signal.
struct Wear {
  double lowpass, highpass, snr_db, speed, wow, flutter, dropouts_per_s, depth_db;
  double skew_s;  // 0: up to 30 us, drawn per tape
};
// levels 0 to 8 as the corpora describe them; 9 and 10 the limit beyond them
const Wear kWear[] = {
    {20000, 5, 90, 0, 0, 0, 0, 0, 0},
    {12000, 30, 45, 0.01, 0.001, 0.0005, 0, 0, 0},
    {8000, 60, 35, 0.025, 0.0025, 0.0012, 0.2, 8, 0},
    {6000, 100, 27, 0.04, 0.0045, 0.0025, 0.5, 14, 0},
    {4500, 150, 21, 0.06, 0.008, 0.004, 1, 20, 0},
    {3500, 200, 16, 0.08, 0.012, 0.006, 2, 26, 0},
    {3000, 250, 13, 0.09, 0.015, 0.008, 3, 30, 0},
    {3500, 200, 16, 0.08, 0.012, 0.006, 5, 30, 0},
    {2500, 250, 10, 0.10, 0.02, 0.01, 4, 30, 0},
    {2200, 300, 8, 0.11, 0.025, 0.012, 5, 35, 180e-6},
    {2000, 300, 6, 0.12, 0.03, 0.015, 6, 35, 200e-6},
};
// Taken from the table, so a row added to kWear widens both the default range of levels and what
// --levels accepts.
constexpr int kLevels = static_cast<int>(std::size(kWear));

// Joins header and data into one byte string, so that a reported program can be compared whole
// with test::Z80File of the one sent; a single differing byte makes it not exact.
std::vector<uint8_t> FileOf(const reader::Program& p) {
  std::vector<uint8_t> out(p.header.begin(), p.header.end());
  out.insert(out.end(), p.data.begin(), p.data.end());
  return out;
}

// The seed and level ranges include both ends. The tapes count holds per seed and level: two seeds
// and three levels at 24 tapes make 144 tapes.
struct Options {
  int tapes = 24;
  uint32_t seed_lo = 1, seed_hi = 1;
  int level_lo = 0, level_hi = kLevels - 1;
  bool only_machine = false, only_encoder = false, verbose = false, stages = false, calibrate = false;
  int tracks = 0;  // 0: both ways
  int jobs = 8;
  std::string dump;
};

// One simulated tape before recording. segs and progs run in parallel, one segment per program.
// block_first holds one entry per block, counted on across the segments, and indexes hw and the
// edge lists RecordTape gives back.
struct Tape {
  int clock = 2, rate = 44100;
  bool machine = false;
  std::vector<test::TapeSegment> segs;
  std::vector<test::Z80Program> progs;
  std::vector<double> hw;
  std::vector<size_t> block_first;
  test::Transport transport;
  std::vector<test::TapeChannel> decks;
  bool skip = false;
};

// Draws a whole tape from one generator seeded by seed, level and tape number (seed 1, level 3,
// tape 5 gives 7919 + 3005 = 10924). The draws are taken in a fixed order, so one added, dropped
// or moved changes what comes after it, and figures no longer compare with earlier runs.
Tape MakeTape(int level, uint32_t seed, int t, const Options& opt) {
  const Wear& w = kWear[level];
  Tape tape;
  std::mt19937 rnd(seed * 7919u + static_cast<uint32_t>(level * 1000 + t));
  std::uniform_real_distribution<double> u(0, 1);
  tape.clock = std::array<int, 3>{1, 2, 4}[rnd() % 3];
  // The draw stands first in the condition, so it is used up whatever the options say and the
  // later draws stay in step. With both options set, only_encoder wins.
  tape.machine = ((rnd() % 2) || opt.only_machine) && !opt.only_encoder;
  tape.rate = std::array<int, 4>{44100, 48000, 22050, 96000}[rnd() % 4];
  // 2 samples a short half-wave: not a recording anyone reads
  if (tape.rate == 22050 && tape.clock == 4) tape.skip = true;
  const int nprog = 1 + static_cast<int>(rnd() % 2);
  for (int k = 0; k < nprog; ++k) {
    test::Z80Program p;
    p.load = static_cast<uint16_t>(0x1000 + 0x100 * (rnd() % 16));
    // A multiple of 32 bytes, from 128 to 992, so the data fills whole blocks. The end address is
    // the last byte, not one past it: 128 bytes loaded at 0x1000 end at 0x107F.
    const size_t bytes = 32 * (4 + rnd() % 28);
    p.end = static_cast<uint16_t>(p.load + bytes - 1);
    // The name is unique within the tape, because RunTape uses it to find a program that was not
    // read exactly.
    p.name = "P" + std::to_string(t) + "-" + std::to_string(k);
    p.data = test::PatternBytes(bytes, static_cast<uint32_t>(rnd()));
    test::TapeSegment s;
    s.blocks = test::ProgramBlocks(p);
    s.timing = tape.machine ? test::MachineTiming(tape.clock) : test::EncoderTiming(tape.clock);
    if (tape.machine) s.timing.first_leader = 400 + static_cast<int>(rnd() % 400);
    s.pause_before_s = k == 0 ? 0.3 : 1.0;
    tape.segs.push_back(s);
    tape.progs.push_back(p);
  }
  tape.transport.speed = 1 + w.speed * (2 * u(rnd) - 1);
  tape.transport.wow = w.wow;
  tape.transport.flutter = w.flutter;
  // Only a zero in the table takes a draw here; levels with a fixed skew leave the generator
  // untouched.
  tape.transport.skew_s = w.skew_s > 0 ? w.skew_s : 30e-6 * u(rnd);
  tape.hw = test::TapeHalfWaves(tape.segs, &tape.block_first);
  // The length of the tape in seconds, from the magnitudes of the half-waves, since the sum must
  // not shrink for an entry below zero. It sets the expected number of dropouts and the span they
  // are spread over.
  double length = 0;
  for (double h : tape.hw) length += std::fabs(h);
  // Two decks are drawn even for a one-track run. RunTape cuts the list down afterwards, so both
  // ways of reading share the same first track.
  tape.decks.resize(2);
  for (test::TapeChannel& d : tape.decks) {
    d.seed = static_cast<uint32_t>(rnd());
    // A cutoff too near half the sample rate is switched off with 0. Level 0's 20000 Hz is dropped
    // at 44100 (limit 19845) but kept at 48000 (limit 21600). The delay sums in ReadReference and
    // LostAt test for this 0 before dividing by it.
    d.lowpass_hz = w.lowpass < 0.45 * tape.rate ? w.lowpass : 0;
    d.highpass_hz = w.highpass;
    // 12000 must stay the amplitude RunTape passes to RecordTape, or snr_db no longer means what
    // it says. At 16 dB the noise is 12000 / 6.31, about 1900 rms.
    d.noise_rms = 12000 / std::pow(10, w.snr_db / 20);
    d.hum = 0.05 * 12000 * u(rnd);
    d.lead_in_s = 0.5;
    std::poisson_distribution<int> holes(w.dropouts_per_s * length);
    // Dropouts last 2 to 8 ms and may overlap. The depth is stored as a factor, so 20 dB becomes
    // 0.1. The braced list evaluates its draws from left to right, which keeps start and length in
    // the same order with any compiler.
    for (int k = holes(rnd); k-- > 0;)
      d.dropouts.push_back({length * u(rnd), 0.002 + 0.006 * u(rnd), std::pow(10, -w.depth_db / 20)});
  }
  return tape;
}

// Counts for one tape read one way, summed by Add into a level's row. The fields count programs,
// except ref_wrong_blocks, which counts blocks the reference accepted with the wrong words.
struct Tally {
  int programs = 0, exact = 0, complete = 0, wrong = 0;
  int ref_exact = 0, ref_wrong_blocks = 0;
  void Add(const Tally& o) {
    programs += o.programs, exact += o.exact, complete += o.complete, wrong += o.wrong;
    ref_exact += o.ref_exact, ref_wrong_blocks += o.ref_wrong_blocks;
  }
};

// The reference reading of every block of every program.
std::vector<std::vector<bool>> ReadReference(const Tape& tape, const reader::Recording& rec,
                                             const std::vector<std::vector<double>>& edges, Tally& tally) {
  std::vector<std::vector<bool>> read;
  // Counts blocks across the segments and must step once per block, in the order of block_first.
  size_t g = 0;
  for (const test::TapeSegment& seg : tape.segs) {
    bool all = true;
    read.emplace_back();
    for (const test::TapeBlock& b : seg.blocks) {
      const size_t j0 = tape.block_first[g++];
      // The block as it was sent: its number, the data words, then the checksum in word 17. The
      // cell boundaries below are worked out from these words, and the verdict is compared with
      // them.
      std::array<uint16_t, reader::kBlockWords> truth{};
      truth[0] = b.number;
      std::copy(b.words.begin(), b.words.end(), truth.begin() + 1);
      truth[17] = test::BlockChecksum(b);
      bench::AddTrueBlock(truth);
      std::vector<bench::TrueCells> cells;
      for (size_t c = 0; c < rec.channels.size(); ++c) {
        const std::vector<double>& e = edges[c];
        constexpr size_t kLeaderEdges = 13;
        bench::TrueCells tc;
        tc.channel = &rec.channels[c];
        // two one-pole low-passes delay the signal by about 2 / (2 pi f)
        const double lp = tape.decks[c].lowpass_hz;
        // In samples: a 3500 Hz low-pass at 44100 gives about 4. Without it the boundaries would
        // lie ahead of the recorded signal.
        if (lp > 0) tc.delay = 2 * tape.rate / (2 * 3.141592653589793 * lp);
        // A channel needs 13 leader edges before the block. The test comes before the subtraction
        // below because j0 is unsigned and would wrap round.
        if (j0 < kLeaderEdges + 1) continue;
        for (size_t k = j0 - kLeaderEdges; k < j0; ++k) tc.leader_edges.push_back(e[k]);
        // The last leader edge is also where the first cell starts, so it stands in both lists.
        tc.cell_ends.push_back(e[j0 - 1]);
        size_t j = j0;
        // Steps over one cell and notes where it ends: a 1 is one half-wave, a 0 is two. With j0 =
        // 100 the cells start at e[99]; a 1 then ends at e[100], and a 0 after it at e[102]. A
        // cell running past the recorded edges takes the last edge.
        auto cell = [&](bool one) {
          j += one ? 1 : 2;
          tc.cell_ends.push_back(j - 1 < e.size() ? e[j - 1] : e.back());
        };
        // Two 1 cells come before the data, so bit k ends at cell_ends[k + 3].
        cell(true);
        cell(true);
        // Bits go out from the lowest of each word: k = 17 is bit 1 of word 1.
        for (int k = 0; k < reader::kBlockBits; ++k) cell((truth[k / 16] >> (k % 16)) & 1);
        // the dropouts, in the deck's samples (they start after its lead-in)
        const test::TapeChannel& deck = tape.decks[c];
        const double lead = std::floor(deck.lead_in_s * tape.rate);
        // Starts at 2 to leave out the first of the two leading cells, which gives kBlockBits + 1
        // levels: one for the second leading cell, then one per bit. A cell counts as inside a
        // dropout when its middle is, and overlapping dropouts multiply (0.1 and 0.1 give 0.01).
        for (size_t i = 2; i < tc.cell_ends.size(); ++i) {
          const double mid = (tc.cell_ends[i - 1] + tc.cell_ends[i]) / 2;
          double level = 1;
          for (const test::Dropout& d : deck.dropouts) {
            const double from = lead + std::floor(d.start_s * tape.rate);
            if (mid >= from && mid < from + std::floor(d.length_s * tape.rate)) level *= d.depth;
          }
          tc.level.push_back(level);
        }
        // From 16-bit units to a full scale of 1.
        tc.noise_rms = deck.noise_rms / 32768.0;
        cells.push_back(std::move(tc));
      }
      const bench::NotTheReader reference;
      const reader::Verdict v = bench::ReferenceRead(cells, b.number);
      const bool accepted = v.found && v.probability >= reader::kAcceptProbability;
      if (accepted && v.words != truth) ++tally.ref_wrong_blocks;
      // One block refused or wrong is enough for the program not to count as read by the
      // reference.
      all = all && accepted && v.words == truth;
      read.back().push_back(accepted && v.words == truth);
    }
    ++tally.programs;
    tally.ref_exact += all;
  }
  return read;
}

// Why a block the reference reads was lost: on each track, its start among
// those the search band's leaders give ("seen"), or its leader heard in the
// leader band only ("band"), or neither; and whether it reads from its true
// start.
std::string LostAt(const Tape& tape, const reader::Recording& rec, const std::vector<std::vector<double>>& edges,
                   size_t g) {
  const size_t nch = rec.channels.size();
  // These lists are sized once and not resized, since cp, sp and the read context below hold
  // pointers to their elements.
  std::vector<reader::Crossings> cs(nch);
  std::vector<std::vector<reader::BlockStart>> st(nch);
  std::vector<std::vector<reader::LeaderRun>> band_runs(nch);
  const auto range = reader::LeaderRange(rec.sample_rate);
  const double nominal = reader::NominalLeaderSeconds(tape.clock) * rec.sample_rate;
  for (size_t c = 0; c < nch; ++c) {
    cs[c] = reader::ScanChunk(rec.channels[c], rec.sample_rate, 0, static_cast<int64_t>(rec.frames()));
    st[c] = reader::FindBlockStartsInRuns(cs[c], reader::FindRuns(cs[c], range.first, range.second), tape.clock,
                                          rec.sample_rate);
    const reader::Crossings band = reader::ScanChunkInBand(rec.channels[c], rec.sample_rate,
                                                           reader::LeaderBand(tape.clock, rec.sample_rate), 0,
                                                           static_cast<int64_t>(rec.frames()));
    band_runs[c] = reader::FindRuns(band, nominal * (1 - reader::kLeaderSpeedRange),
                                    nominal * (1 + reader::kLeaderSpeedRange));
  }
  std::vector<const reader::Crossings*> cp;
  std::vector<const std::vector<reader::BlockStart>*> sp;
  for (size_t c = 0; c < nch; ++c) cp.push_back(&cs[c]), sp.push_back(&st[c]);
  const size_t j0 = tape.block_first[g];
  // The leader period this tape has, in samples. A fast tape shortens it, so the nominal period is
  // divided by the speed; wow and flutter are left out, which the tolerances below have to cover.
  const double P = reader::NominalLeaderSeconds(tape.clock) * rec.sample_rate / tape.transport.speed;
  std::string seen;
  reader::Event e;
  for (size_t c = 0; c < nch; ++c) {
    const double lp = tape.decks[c].lowpass_hz;
    const double delay = lp > 0 ? 2 * tape.rate / (2 * 3.141592653589793 * lp) : 0;
    const double x = edges[c][j0 - 1] + delay;
    bool found = false, in_band = false;
    // A start counts as found within half a leader period of the true one. The end of a run in the
    // leader band is held to a looser four periods, as it shows only that the leader was heard.
    for (const reader::BlockStart& b : st[c]) found = found || std::fabs(b.x - x) < P / 2;
    for (const reader::LeaderRun& r : band_runs[c]) in_band = in_band || std::fabs(r.end - x) < 4 * P;
    seen += found ? "seen" : in_band ? "band" : "unseen";
    seen += c + 1 < nch ? "/" : "";
    // A start built from the simulator's own position and period, so the read below does not
    // depend on the leader search.
    reader::BlockStart b;
    b.x = x;
    b.leader = P;
    e.at[c] = b;
  }
  e.time = e.at[0]->x;
  const bench::NotTheReader probe;
  reader::ReadContext ctx;
  ctx.recording = &rec;
  ctx.clock = tape.clock;
  ctx.geometry = reader::MeasureGeometry(cp, sp);
  for (size_t c = 0; c < nch; ++c) ctx.crossings[c] = &cs[c];
  bool read = false;
  // The polarity of each track is not taken from the simulator, so the combinations are tried
  // until one is accepted. Bit c of pol flips track c: with two tracks there are four, and pol = 2
  // flips only the second.
  for (int pol = 0; pol < (1 << nch) && !read; ++pol) {
    for (size_t c = 0; c < nch; ++c) e.at[c]->polarity = (pol >> c) & 1 ? -1 : 1;
    read = reader::ReadEvent(ctx, e, nullptr).accepted;
  }
  return " [start " + seen + (read ? ", reads from its true start]" : ", not read from its true start]");
}

// Records the tape on one or two tracks, lets the reference read it, then runs the full reader and
// judges the result twice: first from the programs sent, for exact and complete, then from the
// programs reported, for wrong. The two passes are separate because a reported program may match
// none of those sent.
Tally RunTape(const Tape& tape, int level, uint32_t seed, int t, int ntracks, const Options& opt) {
  Tally tally;
  const bench::TapeScope one_tape;  // the verdicts weighed here held against this tape's blocks
  std::vector<test::TapeChannel> decks = tape.decks;
  decks.resize(ntracks);  // a mono deck: one worn signal
  std::vector<std::vector<double>> edges;
  const auto tracks = test::RecordTape(tape.hw, tape.rate, tape.transport, decks, 12000, &edges);
  const std::string name =
      std::to_string(seed) + "-" + std::to_string(level) + "-" + std::to_string(t) + "-" + std::to_string(ntracks);
  if (!opt.dump.empty()) {
    test::WavLayout layout;
    layout.rate = tape.rate;
    layout.channels = static_cast<int>(tracks.size());
    const std::vector<int64_t> frames = tracks.size() == 2 ? test::Interleave(tracks[0], tracks[1])
                                                           : std::vector<int64_t>(tracks[0].begin(), tracks[0].end());
    test::WriteFile(opt.dump + "/" + name + ".wav", test::BuildWav(layout, frames));
    for (size_t k = 0; k < tape.progs.size(); ++k)
      test::WriteFile(opt.dump + "/" + name + "." + std::to_string(k) + ".z80", test::Z80File(tape.progs[k]));
  }
  reader::Recording rec;
  rec.sample_rate = tape.rate;
  for (const auto& x : tracks) rec.channels.push_back({x, {}});
  const std::vector<std::vector<bool>> ref = ReadReference(tape, rec, edges, tally);
  reader::ReaderOptions ro;
  // main already runs many tapes at once, so the reader itself is kept to one thread.
  ro.threads = 1;
  const reader::TapeReport rep = reader::ReadTape(rec, ro);
  std::string notes;
  char line[256];
  for (size_t k = 0; k < tape.progs.size(); ++k) {
    // the reported program that is this one: equal to it, else the one
    // named as it, else the one in its place (a stray block read as a
    // program of its own must not shift the count)
    const std::vector<uint8_t> want = test::Z80File(tape.progs[k]);
    // A value of programs.size() means not found yet. It also stops each search at its first hit
    // and lets the next one run only if the one before failed.
    size_t at = rep.programs.size();
    for (size_t j = 0; j < rep.programs.size() && at == rep.programs.size(); ++j)
      if (FileOf(rep.programs[j]) == want) at = j;
    // The reported name need only begin with the name sent. Names on one tape have the same length
    // and differ in their last digit, so one cannot be taken for the other.
    for (size_t j = 0; j < rep.programs.size() && at == rep.programs.size(); ++j)
      if (rep.programs[j].has_header && rep.programs[j].name.rfind(tape.progs[k].name, 0) == 0) at = j;
    if (at == rep.programs.size()) at = k;
    if (at >= rep.programs.size()) {
      std::snprintf(line, sizeof line, "  not found: %s program %zu (clock %d, machine %d, rate %d)\n", name.c_str(), k,
                    tape.clock, tape.machine, tape.rate);
      notes += line;
      continue;
    }
    const reader::Program& p = rep.programs[at];
    const bool ok = FileOf(p) == want;
    tally.exact += ok;
    // Counted whether or not the program is exact; the pass over the reported programs below finds
    // those complete but wrong.
    tally.complete += p.complete;
    if (!ok) {
      int missing = 0;
      for (const auto& b : p.blocks) missing += b.how == reader::BlockHow::Missing;
      std::snprintf(line, sizeof line, "  not exact: %s program %zu (clock %d, machine %d, rate %d): %d of %zu missing\n",
                    name.c_str(), k, tape.clock, tape.machine, tape.rate, missing, p.blocks.size());
      notes += line;
      for (size_t bi = 0; bi < p.blocks.size(); ++bi) {
        const reader::BlockReport& b = p.blocks[bi];
        if (b.how != reader::BlockHow::Missing) continue;
        const bool by_ref = bi < ref[k].size() && ref[k][bi];
        std::snprintf(line, sizeof line, "    block %04X at %.3fs%s:", b.number, b.seconds,
                      by_ref ? " (the reference reads it)" : "");
        notes += line;
        if (opt.stages && by_ref) {
          // LostAt wants the block's index over the whole tape, so the blocks of the earlier
          // programs are added: with 10 blocks in program 0, block 3 of program 1 is 13.
          size_t g = 0;
          for (size_t kk = 0; kk < k; ++kk) g += tape.segs[kk].blocks.size();
          if (bi < tape.segs[k].blocks.size()) notes += LostAt(tape, rec, edges, g + bi);
        }
        for (size_t c = 0; c < decks.size(); ++c)
          for (const auto& d : decks[c].dropouts) {
            // Dropout times run from the end of the deck's lead-in, block times from the start of
            // the recording. Those touching the span from 50 ms before the block's time to 300 ms
            // after it are listed with their offset from that time, negative when they begin
            // before it.
            const double when = decks[c].lead_in_s + d.start_s;
            if (when + d.length_s > b.seconds - 0.05 && when < b.seconds + 0.3) {
              std::snprintf(line, sizeof line, " %c%+.3f/%.1fms", 'A' + static_cast<int>(c), when - b.seconds,
                            d.length_s * 1e3);
              notes += line;
            }
          }
        notes += "\n";
      }
    }
  }
  // Compared with every program sent, not just the one matched above, so a poor match there cannot
  // make a correct program count as wrong.
  for (size_t k = 0; k < rep.programs.size(); ++k) {
    bool ok = false;
    for (const auto& p : tape.progs) ok = ok || FileOf(rep.programs[k]) == test::Z80File(p);
    if (rep.programs[k].complete && !ok) {
      ++tally.wrong;
      const reader::Program& q = rep.programs[k];
      std::snprintf(line, sizeof line, "  WRONG: %s program %zu (clock %d, machine %d, rate %d): '%s' %04X-%04X\n",
                    name.c_str(), k, tape.clock, tape.machine, tape.rate, q.name.c_str(), q.load_address,
                    q.end_address);
      // Printed at once and without --verbose, as this is the result that matters most. With
      // several jobs these lines come out ahead of their level's row.
      std::fputs(line, stdout);
      if (opt.verbose) {
        // which of its blocks differ from the program sent (the one it names)
        for (const auto& tp : tape.progs) {
          const std::vector<uint8_t> truth = test::Z80File(tp);
          const std::vector<uint8_t> got = FileOf(q);
          if (truth.size() < 32 || !std::equal(truth.begin() + 16, truth.begin() + 32, got.begin() + 16)) continue;
          for (size_t bi = 0; bi < q.blocks.size(); ++bi) {
            // The offset of the block's 32 bytes in the file. With a header, block 0 is the header
            // itself; without one, block 0 is the first data after it. So block 2 lies at 64 or at
            // 96.
            const size_t at = q.has_header ? 32 * bi : 32 * bi + 32;
            if (at + 32 > got.size() || at + 32 > truth.size()) break;
            if (std::equal(got.begin() + at, got.begin() + at + 32, truth.begin() + at)) continue;
            const reader::BlockReport& b = q.blocks[bi];
            std::snprintf(line, sizeof line, "    wrong block %04X at %.3fs: how %d, %d bits changed, p %.6f\n", b.number,
                          b.seconds, static_cast<int>(b.how), b.bits_changed, b.probability);
            std::fputs(line, stdout);
          }
        }
        std::string where = "    dropouts:";
        for (size_t c = 0; c < decks.size(); ++c)
          for (const auto& d : decks[c].dropouts) {
            std::snprintf(line, sizeof line, " %c%.3fs/%.1fms", 'A' + static_cast<int>(c), decks[c].lead_in_s + d.start_s,
                          d.length_s * 1e3);
            where += line;
          }
        std::puts(where.c_str());
      }
    }
  }
  // Written in one call, so that the notes of tapes running side by side do not mix line by line.
  if (opt.verbose) std::fputs(notes.c_str(), stdout);
  tally.programs = static_cast<int>(tape.progs.size());
  return tally;
}

// Reads "A-B", or "A" as the range A-A. Text that does not start with a number, or a range running
// backwards, gives false; lo and hi may have been overwritten by then, so the caller uses them
// only on success.
bool Range(const std::string& s, long& lo, long& hi) {
  const size_t dash = s.find('-');
  try {
    lo = std::stol(s.substr(0, dash));
    hi = dash == std::string::npos ? lo : std::stol(s.substr(dash + 1));
  } catch (...) {
    return false;
  }
  return lo <= hi;
}

// Gives 0 for an empty count, as when a level's tapes were all skipped.
double Percent(int n, int of) { return of > 0 ? 100.0 * n / of : 0.0; }

}  // namespace

// Returns 0 when no program was wrongly reported complete, 1 when one was, and 2 for arguments it
// cannot use, so a script can check the result without reading the table.
int main(int argc, char** argv) {
  Options opt;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    long lo = 0, hi = 0;
    if (a == "--verbose") opt.verbose = true;
    else if (a == "--stages") opt.verbose = opt.stages = true;
    else if (a == "--machine") opt.only_machine = true;
    else if (a == "--encoder") opt.only_encoder = true;
    else if (a == "--mono") opt.tracks = 1;
    else if (a == "--calibrate") opt.calibrate = true;
    else if (i + 1 >= argc) {
      std::fprintf(stderr, "reader_stress: %s wants a value\n", a.c_str());
      return 2;
    } else if (a == "--tapes") opt.tapes = std::stoi(argv[++i]);
    else if (a == "--jobs") opt.jobs = std::max(1, std::stoi(argv[++i]));
    else if (a == "--tracks") opt.tracks = std::stoi(argv[++i]);
    else if (a == "--dump") opt.dump = argv[++i];
    else if ((a == "--seed" || a == "--seeds") && Range(argv[++i], lo, hi) && lo >= 0) {
      opt.seed_lo = static_cast<uint32_t>(lo), opt.seed_hi = static_cast<uint32_t>(hi);
    } else if ((a == "--level" || a == "--levels") && Range(argv[++i], lo, hi) && lo >= 0 && hi < kLevels) {
      // The upper bound was checked against kLevels above, as MakeTape indexes kWear with the
      // level directly.
      opt.level_lo = static_cast<int>(lo), opt.level_hi = static_cast<int>(hi);
    } else {
      std::fprintf(stderr, "reader_stress: cannot use %s %s\n", a.c_str(), argv[i]);
      return 2;
    }
  }
  const std::vector<int> modes = opt.tracks == 1 ? std::vector<int>{1} : opt.tracks == 2 ? std::vector<int>{2}
                                                                                         : std::vector<int>{1, 2};
  std::printf("seeds %u-%u, %d tapes per seed and level\n", opt.seed_lo, opt.seed_hi, opt.tapes);
  std::printf("level\tprograms");
  for (int m : modes)
    std::printf("\t%s:exact\t%%\tcomplete\twrong\tref%%", m == 1 ? "one" : "two");
  std::printf("\n");
  if (opt.calibrate) bench::StartCalibration();
  int total_wrong = 0;
  for (int level = opt.level_lo; level <= opt.level_hi; ++level) {
    struct Job {
      uint32_t seed;
      int t;
    };
    std::vector<Job> jobs;
    for (uint32_t s = opt.seed_lo; s <= opt.seed_hi; ++s)
      for (int t = 0; t < opt.tapes; ++t) jobs.push_back({s, t});
    // One slot per job, made before the threads start, so each job writes only its own and no lock
    // is needed. The second index is the place in modes, not the number of tracks: with --tracks
    // 2, two-track results are in slot 0.
    std::vector<std::array<Tally, 2>> got(jobs.size());
    std::vector<int> clock_of(jobs.size(), 0);
    reader::ParallelFor(jobs.size(), opt.jobs, [&](size_t j) {
      // Made once and read in each mode, so the one-track and two-track columns describe the same
      // wear.
      const Tape tape = MakeTape(level, jobs[j].seed, jobs[j].t, opt);
      if (tape.skip) return;
      clock_of[j] = tape.clock;
      for (size_t m = 0; m < modes.size(); ++m) got[j][m] = RunTape(tape, level, jobs[j].seed, jobs[j].t, modes[m], opt);
    });
    std::array<Tally, 2> sum{};
    // Indexed by the clock in MHz itself, hence five slots for 1, 2 and 4. Skipped tapes keep
    // clock 0 and add their empty tallies to slot 0, which is not printed.
    std::array<std::array<Tally, 2>, 5> by_clock{};
    for (size_t j = 0; j < got.size(); ++j)
      for (size_t m = 0; m < modes.size(); ++m) {
        sum[m].Add(got[j][m]);
        by_clock[static_cast<size_t>(clock_of[j])][m].Add(got[j][m]);
      }
    if (opt.verbose)
      for (const int clock : {1, 2, 4})
        for (size_t m = 0; m < modes.size(); ++m) {
          const Tally& s = by_clock[static_cast<size_t>(clock)][m];
          std::printf("level %d, %d MHz, %s: %d programs, %d exact, reference %d\n", level, clock,
                      modes[m] == 1 ? "one track" : "two tracks", s.programs, s.exact, s.ref_exact);
        }
    // The first mode's count serves for the row, since each mode reads the same tapes.
    std::printf("%d\t%d", level, sum[0].programs);
    for (size_t m = 0; m < modes.size(); ++m) {
      const Tally& s = sum[m];
      std::printf("\t%d\t%.0f\t%d\t%d\t%.0f", s.exact, Percent(s.exact, s.programs), s.complete, s.wrong,
                  Percent(s.ref_exact, s.programs));
      if (s.ref_wrong_blocks > 0) std::printf(" (%d blocks wrong)", s.ref_wrong_blocks);
      total_wrong += s.wrong;
    }
    std::printf("\n");
    // Shows each level as soon as it is done, even when the output goes to a file or a pipe.
    std::fflush(stdout);
  }
  if (opt.calibrate) bench::PrintCalibration();
  return total_wrong == 0 ? 0 : 1;
}
