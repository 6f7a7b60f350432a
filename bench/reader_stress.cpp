// Worn tapes made on the spot with the project's tape-channel simulator
// (our encoder's timing and the machine's, 1, 2 and 4 MHz, several rates,
// wear levels like the corpora's) and read back: per level how many
// programs came out exact and, above all, how many were reported complete
// while wrong. Seeds differ from run to run only when told.
//
//   reader_stress [--tapes N] [--seed S] [--level L] [--machine | --encoder] [--mono] [--verbose] [--dump DIR]
#include <cmath>
#include <cstdio>
#include <random>
#include <string>

#include "reader/tape_reader.h"
#include "support/tape_sim.h"
#include "support/test_support.h"
#include "support/wav_builder.h"
#include "support/z80_builder.h"

using namespace velmora;

namespace {

struct Wear {
  double lowpass, highpass, snr_db, speed, wow, flutter, dropouts_per_s, depth_db;
};
// as the corpora describe their levels 0 to 8
const Wear kWear[] = {
    {20000, 5, 90, 0, 0, 0, 0, 0},          {12000, 30, 45, 0.01, 0.001, 0.0005, 0, 0},
    {8000, 60, 35, 0.025, 0.0025, 0.0012, 0.2, 8}, {6000, 100, 27, 0.04, 0.0045, 0.0025, 0.5, 14},
    {4500, 150, 21, 0.06, 0.008, 0.004, 1, 20},    {3500, 200, 16, 0.08, 0.012, 0.006, 2, 26},
    {3000, 250, 13, 0.09, 0.015, 0.008, 3, 30},    {3500, 200, 16, 0.08, 0.012, 0.006, 5, 30},
    {2500, 250, 10, 0.10, 0.02, 0.01, 4, 30},
};

std::vector<uint8_t> FileOf(const reader::Program& p) {
  std::vector<uint8_t> out(p.header.begin(), p.header.end());
  out.insert(out.end(), p.data.begin(), p.data.end());
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  int tapes = 20, only = -1;
  bool verbose = false, only_machine = false, only_encoder = false, mono = false;
  std::string dump;  // a folder to write every tape into, as level-tape.wav
  uint32_t seed = 1;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--verbose") verbose = true;
    if (a == "--machine") only_machine = true;
    if (a == "--encoder") only_encoder = true;
    if (a == "--mono") mono = true;
    if (i + 1 >= argc) continue;
    if (a == "--tapes") tapes = std::stoi(argv[++i]);
    else if (a == "--seed") seed = static_cast<uint32_t>(std::stoul(argv[++i]));
    else if (a == "--level") only = std::stoi(argv[++i]);
    else if (a == "--dump") dump = argv[++i];
  }
  std::printf("level\ttapes\tprograms\texact\tcomplete\twrongly_complete\n");
  int total_wrong = 0;
  for (int level = 0; level <= 8; ++level) {
    if (only >= 0 && level != only) continue;
    const Wear& w = kWear[level];
    int programs = 0, exact = 0, complete = 0, wrong = 0;
    for (int t = 0; t < tapes; ++t) {
      std::mt19937 rnd(seed * 7919u + static_cast<uint32_t>(level * 1000 + t));
      std::uniform_real_distribution<double> u(0, 1);
      const int clock = std::array<int, 3>{1, 2, 4}[rnd() % 3];
      const bool machine = ((rnd() % 2) || only_machine) && !only_encoder;
      const int rate = std::array<int, 4>{44100, 48000, 22050, 96000}[rnd() % 4];
      if (rate == 22050 && clock == 4) continue;  // 2 samples a short half-wave: not a recording anyone reads
      const int nprog = 1 + static_cast<int>(rnd() % 2);
      std::vector<test::TapeSegment> segs;
      std::vector<test::Z80Program> progs;
      for (int k = 0; k < nprog; ++k) {
        test::Z80Program p;
        p.load = static_cast<uint16_t>(0x1000 + 0x100 * (rnd() % 16));
        const size_t bytes = 32 * (4 + rnd() % 28);
        p.end = static_cast<uint16_t>(p.load + bytes - 1);
        p.name = "P" + std::to_string(t) + "-" + std::to_string(k);
        p.data = test::PatternBytes(bytes, static_cast<uint32_t>(rnd()));
        test::TapeSegment s;
        s.blocks = test::ProgramBlocks(p);
        s.timing = machine ? test::MachineTiming(clock) : test::EncoderTiming(clock);
        if (machine) s.timing.first_leader = 400 + static_cast<int>(rnd() % 400);
        s.pause_before_s = k == 0 ? 0.3 : 1.0;
        segs.push_back(s);
        progs.push_back(p);
      }
      test::Transport tr;
      tr.speed = 1 + w.speed * (2 * u(rnd) - 1);
      tr.wow = w.wow;
      tr.flutter = w.flutter;
      tr.skew_s = 30e-6 * u(rnd);
      const std::vector<double> hw = test::TapeHalfWaves(segs);
      double length = 0;
      for (double h : hw) length += std::fabs(h);
      std::vector<test::TapeChannel> decks(2);
      for (int c = 0; c < 2; ++c) {
        test::TapeChannel& d = decks[c];
        d.seed = static_cast<uint32_t>(rnd());
        d.lowpass_hz = w.lowpass < 0.45 * rate ? w.lowpass : 0;
        d.highpass_hz = w.highpass;
        d.noise_rms = 12000 / std::pow(10, w.snr_db / 20);
        d.hum = 0.05 * 12000 * u(rnd);
        d.lead_in_s = 0.5;
        std::poisson_distribution<int> holes(w.dropouts_per_s * length);
        for (int k = holes(rnd); k-- > 0;)
          d.dropouts.push_back({length * u(rnd), 0.002 + 0.006 * u(rnd), std::pow(10, -w.depth_db / 20)});
      }
      if (mono) decks.resize(1);
      const auto tracks = test::RecordTape(hw, rate, tr, decks);
      if (!dump.empty()) {
        test::WavLayout layout;
        layout.rate = rate;
        layout.channels = static_cast<int>(tracks.size());
        const std::vector<int64_t> frames = tracks.size() == 2 ? test::Interleave(tracks[0], tracks[1])
                                                               : std::vector<int64_t>(tracks[0].begin(), tracks[0].end());
        test::WriteFile(dump + "/" + std::to_string(level) + "-" + std::to_string(t) + ".wav", test::BuildWav(layout, frames));
        for (size_t k = 0; k < progs.size(); ++k)
          test::WriteFile(dump + "/" + std::to_string(level) + "-" + std::to_string(t) + "." + std::to_string(k) + ".z80",
                          test::Z80File(progs[k]));
      }
      reader::Recording rec;
      rec.sample_rate = rate;
      for (const auto& x : tracks) rec.channels.push_back({x, {}});
      const reader::TapeReport rep = reader::ReadTape(rec);
      for (size_t k = 0; k < progs.size(); ++k) {
        ++programs;
        // the reported program that is this one: equal to it, else the one
        // named as it, else the one in its place (a stray block read as a
        // program of its own must not shift the count)
        const std::vector<uint8_t> want = test::Z80File(progs[k]);
        size_t at = rep.programs.size();
        for (size_t j = 0; j < rep.programs.size() && at == rep.programs.size(); ++j)
          if (FileOf(rep.programs[j]) == want) at = j;
        for (size_t j = 0; j < rep.programs.size() && at == rep.programs.size(); ++j)
          if (rep.programs[j].has_header && rep.programs[j].name.rfind(progs[k].name, 0) == 0) at = j;
        if (at == rep.programs.size()) at = k;
        if (at >= rep.programs.size()) {
          if (verbose) std::printf("  not found: level %d tape %d program %zu (clock %d, machine %d, rate %d)\n", level, t, k, clock, machine, rate);
          continue;
        }
        const bool ok = FileOf(rep.programs[at]) == want;
        exact += ok;
        if (!ok && verbose) {
          int missing = 0;
          for (const auto& b : rep.programs[at].blocks) missing += b.how == reader::BlockHow::Missing;
          std::printf("  not exact: level %d tape %d program %zu (clock %d, machine %d, rate %d): %d of %zu missing\n",
                      level, t, k, clock, machine, rate, missing, rep.programs[at].blocks.size());
          // each missing block with the dropouts near it, per track
          for (const auto& b : rep.programs[at].blocks) {
            if (b.how != reader::BlockHow::Missing) continue;
            std::printf("    block %04X at %.3fs:", b.number, b.seconds);
            for (size_t c = 0; c < decks.size(); ++c)
              for (const auto& d : decks[c].dropouts) {
                const double at = decks[c].lead_in_s + d.start_s;
                if (at + d.length_s > b.seconds - 0.05 && at < b.seconds + 0.3)
                  std::printf(" %c%+.3f/%.1fms", 'A' + static_cast<int>(c), at - b.seconds, d.length_s * 1e3);
              }
            std::printf("\n");
          }
        }
        complete += rep.programs[at].complete;
      }
      for (size_t k = 0; k < rep.programs.size(); ++k) {
        bool ok = false;
        for (const auto& p : progs) ok = ok || FileOf(rep.programs[k]) == test::Z80File(p);
        if (rep.programs[k].complete && !ok) {
          ++wrong;
          const reader::Program& q = rep.programs[k];
          std::printf("  WRONG: level %d tape %d program %zu (clock %d, machine %d, rate %d): '%s' %04X-%04X, %zu blocks, header %d\n",
                      level, t, k, clock, machine, rate, q.name.c_str(), q.load_address, q.end_address, q.blocks.size(),
                      q.has_header);
          // which blocks differ from the program of that name, and how they were read
          for (const auto& pr : progs) {
            if (!q.has_header || q.name.rfind(pr.name, 0) != 0) continue;
            const std::vector<uint8_t> f = test::Z80File(pr);
            for (size_t b = 1; b < q.blocks.size(); ++b) {
              const auto& r = q.blocks[b];
              for (int i = 0; i < 16; ++i) {
                const size_t at = 32 + 32 * (b - 1) + 2 * i;
                const uint16_t w = at + 1 < f.size() ? static_cast<uint16_t>(f[at] | (f[at + 1] << 8)) : 0;
                if (w != r.words[i]) {
                  std::printf("    block %04X at %.3fs wrong: how %d, %d bits changed, p %.7f\n", r.number, r.seconds,
                              static_cast<int>(r.how), r.bits_changed, r.probability);
                  break;
                }
              }
            }
          }
        }
      }
    }
    total_wrong += wrong;
    std::printf("%d\t%d\t%d\t%d\t%d\t%d\n", level, tapes, programs, exact, complete, wrong);
    std::fflush(stdout);
  }
  return total_wrong == 0 ? 0 : 1;
}
