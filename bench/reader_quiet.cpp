// SPDX-License-Identifier: GPL-3.0-or-later
// Tapes recorded far too low, made on the spot with the project's simulator:
// the tape signal of a level-3 deck scaled down by `--db`, under a sound
// card's own hiss and hum that are not. Per tape: whether the reader gives
// the program (read whole, and through the stream as scan and decode read
// a file), and per block how many cells the block reader gets wrong when
// it is started where the simulator says the block begins (so that finding
// the leaders is not in the count), on each track and on both, beside what
// the reference reader (told every cell) makes of the same block.
//
// With --rumble R, the tapes carry what the quiet corpus tape carries besides
// the hiss (h-quiet-L3, measured with sox): a DC offset of 0.05 of full
// scale, - on one channel and + on the other, and a rumble at R dB of full
// scale in 60-300 Hz, falling steeply outside it, whose two channels are
// anti-correlated (-0.5). On that tape R is about -47 once the DC is taken
// off first; a band-pass the DC leaks through shows -30 there.
//
//   reader_quiet [--seeds A-B] [--db D] [--hiss H] [--rumble R] [--tracks 1|2] [--jobs N] [--verbose] [--dump DIR]
#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <optional>
#include <random>
#include <string>

#include "reader/block_read.h"
#include "reader/parallel.h"
#include "reader/signal_window.h"
#include "reader/stream.h"
#include "reader/tape_reader.h"
#include "reader/track_combine.h"
#include "reader/verify.h"
#include "reference_reader.h"
#include "support/tape_sim.h"
#include "support/test_support.h"
#include "support/wav_builder.h"
#include "support/z80_builder.h"

using namespace velmora;

namespace {

// The full level of the tape signal, as a deck set right records it
constexpr double kAmplitude = 21000;

struct Options {
  long seed_lo = 1, seed_hi = 12;
  double db = 36;
  double hiss = 600;  // the sound card's, in 16-bit units
  bool rumble = false;
  double rumble_db = -30;  // of full scale, 60-300 Hz
  int tracks = 2;
  int jobs = 6;
  bool verbose = false;
  std::string dump;  // where to write each tape and its program
};

struct Tape {
  int clock = 2;
  bool machine = false;
  test::Z80Program prog;
  std::vector<test::TapeSegment> segs;
  std::vector<double> hw;
  std::vector<size_t> block_first;
  test::Transport transport;
  std::vector<test::TapeChannel> decks;
};

// A level-3 deck and transport (4 % off speed, wow, flutter, shallow
// dropouts), its signal `db` down; the hiss added after the gain is the
// sound card's.
Tape MakeTape(long seed, const Options& opt) {
  std::mt19937 rnd(static_cast<uint32_t>(seed * 104729u));
  std::uniform_real_distribution<double> u(0, 1);
  Tape t;
  t.clock = std::array<int, 3>{1, 2, 4}[rnd() % 3];
  t.machine = rnd() % 2;
  t.prog.load = static_cast<uint16_t>(0x1000 + 0x100 * (rnd() % 16));
  const size_t bytes = 32 * (4 + rnd() % 28);
  t.prog.end = static_cast<uint16_t>(t.prog.load + bytes - 1);
  t.prog.name = "Q" + std::to_string(seed);
  t.prog.data = test::PatternBytes(bytes, static_cast<uint32_t>(rnd()));
  test::TapeSegment s;
  s.blocks = test::ProgramBlocks(t.prog);
  s.timing = t.machine ? test::MachineTiming(t.clock) : test::EncoderTiming(t.clock);
  if (t.machine) s.timing.first_leader = 400 + static_cast<int>(rnd() % 400);
  s.pause_before_s = 0.3;
  t.segs.push_back(s);
  t.transport.speed = 1 + 0.04 * (2 * u(rnd) - 1);
  t.transport.wow = 0.0045;
  t.transport.flutter = 0.0025;
  t.transport.skew_s = 30e-6 * u(rnd);
  t.hw = test::TapeHalfWaves(t.segs, &t.block_first);
  double length = 0;
  for (double h : t.hw) length += std::fabs(h);
  t.decks.resize(2);
  for (test::TapeChannel& d : t.decks) {
    d.seed = static_cast<uint32_t>(rnd());
    d.lowpass_hz = 6000;
    d.highpass_hz = 100;
    d.gain = std::pow(10, -opt.db / 20);
    d.noise_rms = opt.hiss;
    d.hum = 300 * u(rnd);
    d.lead_in_s = 0.5;
    std::poisson_distribution<int> holes(0.5 * length);
    for (int k = holes(rnd); k-- > 0;) d.dropouts.push_back({length * u(rnd), 0.002 + 0.006 * u(rnd), std::pow(10, -14.0 / 20)});
  }
  return t;
}

// A second-order Butterworth section run over a signal in place.
void RunSection(std::vector<double>& x, double hz, bool highpass) {
  const double w = 2 * 3.141592653589793 * hz / 44100, c = std::cos(w), al = std::sin(w) / std::sqrt(2.0);
  const double a0 = 1 + al;
  const double b0 = (highpass ? (1 + c) : (1 - c)) / 2 / a0, b1 = (highpass ? -(1 + c) : (1 - c)) / a0, b2 = b0;
  const double a1 = -2 * c / a0, a2 = (1 - al) / a0;
  double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
  for (double& v : x) {
    const double y = b0 * v + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
    x2 = x1, x1 = v, y2 = y1, y1 = y;
    v = y;
  }
}

// The corpus tape's rumble and DC (see the top of this file), added to the
// tracks as recorded; drawn apart from the tape, so that the tapes are the
// same with it and without.
void AddRumble(long seed, double db, std::vector<std::vector<int16_t>>& tracks) {
  if (tracks.empty()) return;
  std::mt19937 rnd(static_cast<uint32_t>(seed * 7919u + 17));
  std::normal_distribution<double> n(0, 1);
  // one part both channels share (with opposite signs), one each its own:
  // equal shares give a correlation of -0.5
  std::vector<std::vector<double>> parts(3, std::vector<double>(tracks[0].size()));
  for (std::vector<double>& r : parts) {
    for (double& v : r) v = n(rnd);
    // four sections each way: steep enough that 400 Hz and up hold none of it
    for (int k = 0; k < 4; ++k) {
      RunSection(r, 60, true);
      RunSection(r, 300, false);
    }
  }
  double sq = 0;
  for (const double v : parts[0]) sq += v * v;
  const double rms = std::sqrt(std::max(sq / static_cast<double>(parts[0].size()), 1e-30));
  const double scale = 32768 * std::pow(10, db / 20) / rms / std::sqrt(2.0);
  constexpr double kDc = 0.05 * 32768;
  for (size_t c = 0; c < tracks.size(); ++c) {
    const double sign = c == 0 ? -1.0 : 1.0;
    const std::vector<double>& own = parts[1 + std::min<size_t>(c, 1)];
    for (size_t i = 0; i < tracks[c].size(); ++i) {
      const double v = tracks[c][i] + sign * (kDc + scale * parts[0][i]) + scale * own[i];
      tracks[c][i] = static_cast<int16_t>(std::clamp(std::lround(v), -32768L, 32767L));
    }
  }
}

std::vector<uint8_t> FileOf(const reader::Program& p) {
  std::vector<uint8_t> out(p.header.begin(), p.header.end());
  out.insert(out.end(), p.data.begin(), p.data.end());
  return out;
}

struct Tally {
  int tapes = 0, exact = 0, wrong = 0, streamed = 0, wrong_streamed = 0;
  int blocks = 0;
  std::array<int, 4> read{};        // accepted and right from the true start: track A, B, both, their sum
  std::array<long, 4> cell_errors{};  // g decided wrong, summed
  int ref_read = 0;
  int reader_blocks = 0;  // blocks the reader itself gave, in every program it told
  void Add(const Tally& o) {
    reader_blocks += o.reader_blocks;
    tapes += o.tapes, exact += o.exact, wrong += o.wrong, blocks += o.blocks, ref_read += o.ref_read;
    streamed += o.streamed, wrong_streamed += o.wrong_streamed;
    for (int i = 0; i < 4; ++i) read[i] += o.read[i], cell_errors[i] += o.cell_errors[i];
  }
};

Tally RunTape(long seed, const Options& opt, std::string& notes) {
  Tally tally;
  const Tape tape = MakeTape(seed, opt);
  std::vector<test::TapeChannel> decks = tape.decks;
  decks.resize(opt.tracks);
  std::vector<std::vector<double>> edges;
  auto tracks = test::RecordTape(tape.hw, 44100, tape.transport, decks, kAmplitude, &edges);
  if (opt.rumble) AddRumble(seed, opt.rumble_db, tracks);
  reader::Recording rec;
  rec.sample_rate = 44100;
  for (const auto& x : tracks) rec.channels.push_back({x, {}});
  if (!opt.dump.empty()) {
    test::WavLayout layout;
    layout.rate = 44100;
    layout.channels = static_cast<int>(tracks.size());
    const std::vector<int64_t> frames = tracks.size() == 2 ? test::Interleave(tracks[0], tracks[1])
                                                           : std::vector<int64_t>(tracks[0].begin(), tracks[0].end());
    const std::string name = opt.dump + "/quiet-" + std::to_string(seed);
    test::WriteFile(name + ".wav", test::BuildWav(layout, frames));
    test::WriteFile(name + ".z80", test::Z80File(tape.prog));
  }

  // the sign of each half-wave as the simulator draws it: the first is -
  std::vector<int> sign(tape.hw.size());
  int pol = -1;
  for (size_t i = 0; i < tape.hw.size(); ++i) {
    sign[i] = tape.hw[i] > 0 ? pol : 0;
    if (tape.hw[i] > 0) pol = -pol;
  }
  const reader::CellGeometry geometry = [&] {
    const test::TapeTiming& tm = tape.segs[0].timing;
    return reader::CellGeometry{tm.long_s / tm.leader_s, tm.short_s / tm.leader_s};
  }();

  // the two tracks summed as one, in track A's time
  std::optional<reader::CombinedTrack> sum;
  if (rec.channels.size() == 2) sum = reader::CombineTracks(rec.channels[0], rec.channels[1], rec.sample_rate);

  size_t g = 0;
  for (const test::TapeBlock& b : tape.segs[0].blocks) {
    const size_t j0 = tape.block_first[g++];
    std::array<uint16_t, reader::kBlockWords> truth{};
    truth[0] = b.number;
    std::copy(b.words.begin(), b.words.end(), truth.begin() + 1);
    truth[17] = test::BlockChecksum(b);
    std::array<int, reader::kBlockBits + 1> gt{};
    gt[0] = 1;
    for (int k = 0; k < reader::kBlockBits; ++k) gt[k + 1] = ((truth[k / 16] >> (k % 16)) & 1) ? -gt[k] : gt[k];
    constexpr size_t kLeaderEdges = 13;
    if (j0 < kLeaderEdges + 1) continue;
    ++tally.blocks;
    std::vector<reader::SignalWindow> windows(rec.channels.size());
    std::vector<reader::TrackStart> starts;
    std::vector<bench::TrueCells> cells;
    for (size_t c = 0; c < rec.channels.size(); ++c) {
      const std::vector<double>& e = edges[c];
      const double leader = (e[j0 - 1] - e[j0 - kLeaderEdges]) / (kLeaderEdges - 1);
      // the deck's two low-passes delay the signal a little
      const double delay = 2 * 44100 / (2 * 3.141592653589793 * decks[c].lowpass_hz);
      const double x = e[j0 - 1] + delay;
      windows[c] = reader::MakeBlockWindow(rec.channels[c], static_cast<int64_t>(x - 40 * leader),
                                           static_cast<int64_t>(x + 200 * leader), static_cast<int>(std::lround(2 * leader)));
      reader::TrackStart st;
      st.window = &windows[c];
      st.x = x;
      st.leader = leader;
      st.polarity = sign[j0 - 1];
      st.track = c == 0 ? reader::kTrackA : reader::kTrackB;
      starts.push_back(st);

      bench::TrueCells tc;
      tc.channel = &rec.channels[c];
      tc.delay = delay;
      for (size_t k = j0 - kLeaderEdges; k < j0; ++k) tc.leader_edges.push_back(e[k]);
      tc.cell_ends.push_back(e[j0 - 1]);
      size_t j = j0;
      auto cell = [&](bool one) {
        j += one ? 1 : 2;
        tc.cell_ends.push_back(j - 1 < e.size() ? e[j - 1] : e.back());
      };
      cell(true);
      cell(true);
      for (int k = 0; k < reader::kBlockBits; ++k) cell((truth[k / 16] >> (k % 16)) & 1);
      tc.level.assign(reader::kBlockBits + 1, 1.0);
      tc.noise_rms = decks[c].noise_rms / 32768.0;
      cells.push_back(std::move(tc));
    }
    auto score = [&](const reader::BlockReading& r, int which) {
      int wrong = 0;
      for (int k = 1; k <= reader::kBlockBits; ++k) wrong += (r.llr[k] >= 0 ? 1 : -1) != gt[k];
      tally.cell_errors[which] += wrong;
      const reader::Verdict v = reader::Weigh(r.llr, 1.0, b.number);
      const bool ok = v.found && v.probability >= reader::kAcceptProbability && v.words == truth;
      tally.read[which] += ok;
      return std::to_string(wrong) + (ok ? "*" : "");
    };
    char line[200];
    std::snprintf(line, sizeof line, "  seed %ld block %04X:", seed, b.number);
    notes += line;
    for (size_t c = 0; c < starts.size(); ++c) {
      const std::string w = score(reader::ReadBlockCells(std::span(&starts[c], 1), geometry, true), static_cast<int>(c));
      std::snprintf(line, sizeof line, " %c %s", 'A' + static_cast<int>(c), w.c_str());
      notes += line;
    }
    if (starts.size() == 2) {
      const std::string w = score(reader::ReadBlockCells(std::span(starts), geometry, true), 2);
      std::snprintf(line, sizeof line, " both %s", w.c_str());
      notes += line;
    }
    if (sum) {
      reader::SignalWindow sw = reader::MakeBlockWindow(sum->channel, windows[0].first, windows[0].end(),
                                                        static_cast<int>(std::lround(2 * starts[0].leader)));
      reader::TrackStart st = starts[0];
      st.window = &sw;
      const std::string w = score(reader::ReadBlockCells(std::span(&st, 1), geometry, true), 3);
      std::snprintf(line, sizeof line, " sum %s", w.c_str());
      notes += line;
    }
    // the cells' sign as the true boundaries show it, both tracks summed
    {
      std::array<double, reader::kBlockBits + 1> h{};
      for (size_t c = 0; c < cells.size(); ++c) {
        const bench::TrueCells& tc = cells[c];
        for (size_t k = 2; k + 1 < tc.cell_ends.size() + 1 && k < tc.cell_ends.size(); ++k) {
          const double e = tc.cell_ends[k] + tc.delay;
          const double before = (tc.cell_ends[k] - tc.cell_ends[k - 1]) / 2;
          const double after = k + 1 < tc.cell_ends.size() ? (tc.cell_ends[k + 1] - tc.cell_ends[k]) / 2 : 0.0;
          h[k - 2] += starts[c].polarity * (windows[c].Integral(e - before, e) - windows[c].Integral(e, e + after));
        }
      }
      int wrong = 0;
      for (int k = 1; k <= reader::kBlockBits; ++k) wrong += (h[k] >= 0 ? 1 : -1) != gt[k] * (h[0] >= 0 ? 1 : -1);
      std::snprintf(line, sizeof line, " true-cells %d", wrong);
      notes += line;
    }
    const reader::Verdict rv = bench::ReferenceRead(cells, b.number);
    const bool ref_ok = rv.found && rv.probability >= reader::kAcceptProbability && rv.words == truth;
    tally.ref_read += ref_ok;
    notes += ref_ok ? " ref ok\n" : " ref -\n";
  }

  reader::ReaderOptions ro;
  ro.threads = 1;
  const reader::TapeReport rep = reader::ReadTape(rec, ro);
  const std::vector<uint8_t> want = test::Z80File(tape.prog);
  ++tally.tapes;
  bool exact = false;
  for (const reader::Program& p : rep.programs) {
    for (const reader::BlockReport& b : p.blocks) tally.reader_blocks += b.how != reader::BlockHow::Missing;
    const bool ok = FileOf(p) == want;
    exact = exact || ok;
    if (p.complete && !ok) {
      ++tally.wrong;
      char line[200];
      std::snprintf(line, sizeof line, "  wrongly complete: '%s' %04X-%04X, %zu blocks:", p.name.c_str(), p.load_address,
                    p.end_address, p.blocks.size());
      notes += line;
      for (const reader::BlockReport& b : p.blocks) {
        std::snprintf(line, sizeof line, " %04X/%d/%d", b.number, static_cast<int>(b.how), b.bits_changed);
        notes += line;
      }
      notes += "\n";
    }
  }
  tally.exact += exact;
  // the same through the stream, as scan and decode read a file
  bool streamed = false;
  for (const reader::Program& p : reader::ReadTapeInSegments(rec).programs) {
    const bool ok = FileOf(p) == want;
    streamed = streamed || ok;
    if (p.complete && !ok) ++tally.wrong_streamed;
  }
  tally.streamed += streamed;
  char line[200];
  std::snprintf(line, sizeof line, "seed %ld: %d MHz, %s, %zu blocks: %s (%zu programs, %d blocks)%s\n", seed, tape.clock,
                tape.machine ? "machine" : "encoder", tape.segs[0].blocks.size(), exact ? "EXACT" : "not read",
                rep.programs.size(), tally.reader_blocks, tally.wrong > 0 ? " WRONGLY COMPLETE" : "");
  notes = line + notes;
  return tally;
}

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

}  // namespace

int main(int argc, char** argv) {
  Options opt;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const bool has = i + 1 < argc;
    if (a == "--verbose") opt.verbose = true;
    else if (a == "--seeds" && has && Range(argv[++i], opt.seed_lo, opt.seed_hi)) {
    } else if (a == "--db" && has) opt.db = std::stod(argv[++i]);
    else if (a == "--hiss" && has) opt.hiss = std::stod(argv[++i]);
    else if (a == "--rumble" && has) {
      opt.rumble = true;
      opt.rumble_db = std::stod(argv[++i]);
    }
    else if (a == "--tracks" && has) opt.tracks = std::clamp(std::stoi(argv[++i]), 1, 2);
    else if (a == "--dump" && has) opt.dump = argv[++i];
    else if (a == "--jobs" && has) opt.jobs = std::max(1, std::stoi(argv[++i]));
    else {
      std::fprintf(stderr, "reader_quiet: %s?\n", a.c_str());
      return 2;
    }
  }
  const size_t n = static_cast<size_t>(opt.seed_hi - opt.seed_lo + 1);
  std::vector<Tally> tallies(n);
  std::vector<std::string> notes(n);
  reader::ParallelFor(n, opt.jobs, [&](size_t i) { tallies[i] = RunTape(opt.seed_lo + static_cast<long>(i), opt, notes[i]); });
  Tally all;
  for (size_t i = 0; i < n; ++i) {
    all.Add(tallies[i]);
    if (opt.verbose) std::fputs(notes[i].c_str(), stdout);
    else std::fputs(notes[i].substr(0, notes[i].find('\n') + 1).c_str(), stdout);
  }
  if (opt.rumble) std::printf("rumble %g dB of full scale and DC, ", opt.rumble_db);
  std::printf("-%g dB, hiss %g, %d track(s): %d of %d tapes exact, %d wrongly complete; through the stream %d, %d\n",
              opt.db, opt.hiss, opt.tracks, all.exact, all.tapes, all.wrong, all.streamed, all.wrong_streamed);
  std::printf("blocks from their true starts (%d): A %d (%.2f cells wrong each)", all.blocks, all.read[0],
              static_cast<double>(all.cell_errors[0]) / std::max(all.blocks, 1));
  if (opt.tracks == 2)
    std::printf(", B %d (%.2f), both %d (%.2f)", all.read[1],
                static_cast<double>(all.cell_errors[1]) / std::max(all.blocks, 1), all.read[2],
                static_cast<double>(all.cell_errors[2]) / std::max(all.blocks, 1));
  if (opt.tracks == 2)
    std::printf(", their sum %d (%.2f)", all.read[3], static_cast<double>(all.cell_errors[3]) / std::max(all.blocks, 1));
  std::printf("; the reference reads %d\n", all.ref_read);
  std::printf("blocks the reader gave: %d\n", all.reader_blocks);
  return 0;
}
