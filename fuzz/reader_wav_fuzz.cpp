// SPDX-License-Identifier: GPL-3.0-or-later
// The tape reader on a recording as a user hands it over: the WAV parser
// (every chunk layout, width and format the bytes make up), then the whole
// reading pipeline on whatever Recording that yields.
#include <cstdio>

#include "fuzz_session.h"
#include "reader/tape_reader.h"
#include "recording/wav.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace velmora;
  if (size > (1u << 20)) return 0;
  const std::string path = fuzz::InputPath(".reader.wav");
  if (!fuzz::WriteInput(path, data, size)) return 0;
  const recording::RecordingRead wav = recording::ReadWavFile(path);
  std::remove(path.c_str());
  if (!wav.ok) return 0;
  reader::ReaderOptions options;
  options.threads = 2;  // the threaded stages run, without taking the machine
  options.clock_hint_mhz = size > 0 ? (data[size - 1] % 4 == 3 ? 4 : data[size - 1] % 4) : 0;
  reader::ReadTape(wav.recording, options);
  return 0;
}
