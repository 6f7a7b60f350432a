// SPDX-License-Identifier: GPL-3.0-or-later
// Runs the tape reader on every recording of a corpus folder and compares
// the programs it finds with the expected files beside them: CASE.z80 (or
// CASE.1.z80, CASE.2.z80, ... in tape order) holding the header block's 32
// bytes and the data up to the end address, or CASE.bin, a plain save's
// bytes. Prints one line per case, then per level and variant how many came
// out exact and how many were reported complete while wrong.
//
//   reader_corpus CORPUS_DIR [--threads N] [--quiet] [--segments]
//
// --segments reads each recording as a stream does, segment by segment.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "reader/stream.h"
#include "reader/tape_reader.h"
#include "recording/wav.h"

namespace fs = std::filesystem;
using namespace velmora::reader;

namespace {

// Scores the tape reader against a corpus whose programs are known. main walks the manifest row by
// row: it loads the expected bytes, reads the WAV file whole or in segments, compares the programs
// by their position on the tape and adds the outcome to the group of the row and to the total.
// Slurp and AsFile bring both sides to plain bytes, so that comparing is a vector equality. The
// tables come last, when all rows are done.
std::vector<uint8_t> Slurp(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  // A file that cannot be opened gives an empty vector, as the iterators are then at their end
  // from the start.
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

std::vector<uint8_t> AsFile(const Program& p) {
  std::vector<uint8_t> out;
  // The header goes in front only when one was read; without it the result is the data alone,
  // which cannot equal a .z80 file that begins with the header.
  if (p.has_header) out.assign(p.header.begin(), p.header.end());
  out.insert(out.end(), p.data.begin(), p.data.end());
  return out;
}

const char* HowName(BlockHow h) {
  switch (h) {
    case BlockHow::AsRead: return "read";
    case BlockHow::Combined: return "combined";
    case BlockHow::Repaired: return "repaired";
    case BlockHow::Backwards: return "backwards";
    case BlockHow::Missing: return "MISSING";
  }
  return "?";
}

// cases, exact and complete count recordings, judged by their first program; wrong and
// programs_exact count programs at any position. programs is the number expected, not the number
// found.
struct Group {
  int cases = 0, exact = 0, complete = 0, wrong = 0, programs = 0, programs_exact = 0;
};

}  // namespace

// Returns 2 without a folder and 0 after a run, whatever the scores; the tables carry the result.
int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: reader_corpus CORPUS_DIR [--threads N] [--quiet] [--case NAME] [--blocks] [--segments]\n";
    return 2;
  }
  const fs::path dir = argv[1];
  ReaderOptions opt;
  bool quiet = false, blocks = false, segments = false;
  std::string only;
  for (int i = 2; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--segments") segments = true;
    // The value is consumed by ++i, so it is not looked at as an option itself. An option at the
    // very end without its value has no effect.
    if (a == "--threads" && i + 1 < argc) opt.threads = std::stoi(argv[++i]);
    if (a == "--quiet") quiet = true;
    if (a == "--blocks") blocks = true;
    if (a == "--case" && i + 1 < argc) only = argv[++i];
  }
  std::ifstream manifest(dir / "manifest.tsv");
  std::string line;
  // The first row is read and dropped, so the loop starts with the second.
  std::getline(manifest, line);
  // The map sorts groups by name; this list keeps the order in which the manifest first mentions
  // them.
  std::vector<std::string> order;
  std::map<std::string, Group> groups;
  Group all;
  double seconds = 0;
  while (std::getline(manifest, line)) {
    std::istringstream in(line);
    std::string name, clock, level, seed, variant, programs, bytes;
    std::getline(in, name, '\t');
    std::getline(in, clock, '\t');
    std::getline(in, level, '\t');
    std::getline(in, seed, '\t');
    std::getline(in, variant, '\t');
    std::getline(in, programs, '\t');
    if (!only.empty() && name != only) continue;
    std::vector<std::vector<uint8_t>> expected;
    bool plain = false;
    // A single .z80 wins over a .bin, and numbered files are looked for only without either.
    // Numbering starts at 1 and stops at the first gap: with .1 and .3 present only .1 is loaded.
    if (fs::exists(dir / (name + ".z80"))) {
      expected.push_back(Slurp(dir / (name + ".z80")));
    } else if (fs::exists(dir / (name + ".bin"))) {
      expected.push_back(Slurp(dir / (name + ".bin")));
      plain = true;
    } else {
      for (int k = 1; fs::exists(dir / (name + "." + std::to_string(k) + ".z80")); ++k)
        expected.push_back(Slurp(dir / (name + "." + std::to_string(k) + ".z80")));
    }
    // The time taken includes loading the WAV file, not the reader alone.
    const auto t0 = std::chrono::steady_clock::now();
    const velmora::recording::RecordingRead wav = velmora::recording::ReadWavFile((dir / (name + ".wav")).string());
    // Stays empty when the WAV file cannot be read; the case is still counted, with nothing exact
    // or complete.
    TapeReport rep;
    if (wav.ok) {
      StreamOptions so;
      so.reader = opt;
      rep = segments ? ReadTapeInSegments(wav.recording, so) : ReadTape(wav.recording, opt);
    }
    const double dt = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    seconds += dt;

    int wrong = 0, exact_programs = 0;
    bool first_exact = false, first_complete = false;
    for (size_t k = 0; k < rep.programs.size(); ++k) {
      const Program& p = rep.programs[k];
      const std::vector<uint8_t> got = plain ? p.data : AsFile(p);
      // Programs are matched by index alone. If the first of three is missed, the second is held
      // against the first expected file, and so on, so none may match. A program beyond the
      // expected ones is not exact either.
      const bool ok = k < expected.size() && got == expected[k];
      exact_programs += ok;
      if (k == 0) {
        first_exact = ok;
        first_complete = p.complete;
      }
      // The worst outcome: the reader reports a whole program although its bytes differ from those
      // expected.
      if (p.complete && !ok) ++wrong;
    }
    // A dash in the variant column stands for none: level 4 at clock 2 becomes "level 4, 2 MHz".
    const std::string g = variant == "-" ? "level " + level + ", " + clock + " MHz"
                                         : "variant " + variant + ", level " + level + ", " + clock + " MHz";
    // Has to come before groups[g] below, which creates the entry and would make every group look
    // known already.
    if (!groups.count(g)) order.push_back(g);
    for (Group* gr : {&groups[g], &all}) {
      gr->cases++;
      gr->exact += first_exact;
      gr->complete += first_complete;
      gr->wrong += wrong;
      gr->programs += static_cast<int>(expected.size());
      gr->programs_exact += exact_programs;
    }
    if (!quiet) {
      // These three describe the blocks of the first program only, like the name printed beside
      // them.
      int missing = 0, repaired = 0, combined = 0;
      if (!rep.programs.empty())
        for (const BlockReport& b : rep.programs[0].blocks) {
          missing += b.how == BlockHow::Missing;
          repaired += b.how == BlockHow::Repaired;
          combined += b.how == BlockHow::Combined;
        }
      std::printf("%-16s %s %-8s progs %zu/%zu exact %d/%zu wrong %d  first: %s%s missing %d comb %d rep %d  %.2fs%s\n",
                  name.c_str(), first_exact ? "EXACT" : "-----", first_complete ? "complete" : "", rep.programs.size(),
                  expected.size(), exact_programs, expected.size(), wrong,
                  rep.programs.empty() ? "none" : (rep.programs[0].has_header ? rep.programs[0].name.c_str() : "(plain)"),
                  "", missing, combined, repaired, dt, wav.ok ? "" : (" " + wav.error).c_str());
      // Sits inside the quiet test, so --quiet suppresses the block listing too. Blocks simply
      // read are left out of it.
      if (blocks) {
        for (const Program& p : rep.programs) {
          std::printf("  program %s load %04X end %04X clock %d speed %.3f blocks %zu %s\n", p.name.c_str(),
                      p.load_address, p.end_address, p.clock_mhz, p.speed, p.blocks.size(),
                      p.complete ? "complete" : "incomplete");
          for (const BlockReport& b : p.blocks)
            if (b.how != BlockHow::AsRead)
              std::printf("    %04X at %.3fs %s tracks %d bits %d p %.6f\n", b.number, b.seconds, HowName(b.how),
                          b.tracks, b.bits_changed, b.probability);
        }
      }
    }
  }
  std::printf("\ngroup\tcases\texact\tcomplete\twrongly_complete\tprograms_exact\n");
  for (const std::string& g : order) {
    const Group& x = groups[g];
    std::printf("%s\t%d\t%d\t%d\t%d\t%d/%d\n", g.c_str(), x.cases, x.exact, x.complete, x.wrong, x.programs_exact,
                x.programs);
  }
  std::printf("all\t%d\t%d\t%d\t%d\t%d/%d\n", all.cases, all.exact, all.complete, all.wrong, all.programs_exact,
              all.programs);
  // The sum of the times of the cases, without the comparing and printing between them.
  std::printf("time %.2f s\n", seconds);
  return 0;
}
