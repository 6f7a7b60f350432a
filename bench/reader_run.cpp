// SPDX-License-Identifier: GPL-3.0-or-later
// Reads one recording with the tape reader, as a whole process, so that its
// time and memory can be measured beside other tools on the same file
// (/usr/bin/time -v reader_run TAPE.wav; sox TAPE.wav -n stat).
//
//   reader_run TAPE.wav [--threads N]
#include <cstdio>
#include <string>

#include "reader/tape_reader.h"
#include "recording/recording_file.h"

using namespace velmora::reader;

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  ReaderOptions opt;
  if (argc > 3 && std::string(argv[2]) == "--threads") opt.threads = std::stoi(argv[3]);
  velmora::recording::RecordingRead w = velmora::recording::ReadRecordingFile(argv[1]);
  if (!w.ok) {
    std::fprintf(stderr, "%s\n", w.error.c_str());
    return 1;
  }
  const TapeReport rep = ReadTape(w.recording, opt);
  int complete = 0;
  for (const Program& p : rep.programs) {
    int missing = 0;
    for (const BlockReport& b : p.blocks) missing += b.how == BlockHow::Missing;
    std::printf("%8.2fs %-16s %04X-%04X %3zu blocks, %d missing, %s\n", p.first_sample / rep.sample_rate,
                p.name.c_str(), p.load_address, p.end_address, p.blocks.size(), missing,
                p.complete ? "complete" : "not complete");
    complete += p.complete;
  }
  std::printf("%zu programs, %d complete\n", rep.programs.size(), complete);
  return 0;
}
