// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Wave->Z1013 with both decoders: the classic chain first, then, when its
// verdict is not OK, the tape reader on the recording itself (at its full
// precision, read again from the file named in "File to read"). The reader's
// program takes the place of the words when it has more good blocks. Also
// the texts of the reader's report that the command line shows as well.
#include <string>
#include <vector>

#include "display/tape_map.h"
#include "reader/tape_reader.h"
#include "state/decode_values.h"

namespace velmora {
struct Session;

struct TapeReading {
  std::string path;  // the recording read
  bool ok = false;
  std::string error;  // why the recording could not be read, when !ok
  bool cancelled = false;  // the user stopped the reading
  reader::TapeReport report;
  int channels = 0;
  int takes = 1;  // recordings read together
};
// Reads the recording named in "File to read" with the tape reader.
TapeReading ReadTapeOfSession(Session& s, int clock_hint_mhz);

// The last reading of the loaded recording, kept in the session so that the
// map draws from the reading Wave->Z1013 did; null when there is none. Load
// File forgets it.
void KeepTapeReading(Session& s, TapeReading reading);
const TapeReading* KeptTapeReading(const Session& s);
void ForgetTapeReading(Session& s);

// Data blocks of a program read and accepted (the header block not counted).
int GoodDataBlocks(const reader::Program& p);
// "0340 at 12.34 s"
std::string BlockPlace(const reader::BlockReport& b);
// A program in a few words: `"NAME" (C) 0100-08FF at 12.3 s`, or
// `a program without header at 80.0 s`.
std::string ProgramTitle(const reader::Program& p);
// The lines the reader adds to the log about one program: clock and speed
// (and, when `clock_option` is given and differs, that it does), how many blocks were read, repaired or not read, and the repaired ones with
// their places.
std::vector<std::string> ProgramReportLines(const reader::Program& p, int clock_option);
// With several takes: how many blocks each gave and how many were weighed
// from several ("blocks from take 1: 20, take 2: 3, from several takes: 1").
std::string TakesLine(const reader::Program& p, int takes);
// "Missing blocks: 0560 at 15.10 s, ..." or empty when none is missing.
std::string MissingBlocksLine(const reader::Program& p);
// One line per stretch of tape signal that gave no program, with its place.
std::vector<std::string> StrayLines(const reader::TapeReport& report);
// Whether some stretch of block signal gave no program.
bool HasStrayBlocks(const reader::TapeReport& report);

// The map of the loaded recording (see DrawTapeMap), from the kept reading
// when there is one; false, after a message that says why, when there is
// none to draw.
bool TapeMapOfSession(Session& s, RgbImage& image);
// The reading behind the map, for a view that draws it itself; false as
// above (without a message after a Cancel).
bool TapeMapReading(Session& s, TapeReading& t);

// From and To set to the samples of block i of a program, as the loaded
// channels count them (the first sample is 1).
void ShowBlockRange(Session& s, const reader::Program& p, size_t i, double sample_rate);

// The words as Wave->Z1013 leaves them for a program of the tape reader:
// its header block first, then its data; the report lists and the header
// fields follow it. `result` becomes that program's.
void TakeReaderProgram(Session& s, const reader::Program& p, DecodeResult& result);

// Wave->Z1013 with the decoder that Settings::Reader chooses; the result is
// the one whose words stand in the buffer.
DecodeResult EvaluateRecording(Session& s, const DecodeSettings& settings);

}  // namespace velmora
