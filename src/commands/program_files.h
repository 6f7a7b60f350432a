// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Names of the files `velmora scan` writes, one per program found on a tape:
// a program with a header is named after its header name, one without after
// the recording and the place on it.
#include <string>
#include <vector>

#include "reader/tape_reader.h"

namespace velmora {

// The header name without the blanks (and zero bytes) that pad its end.
std::string WithoutNamePadding(const std::string& header_name);

// The header name as a file name: letters, digits, blanks, '-', '_' and '.'
// kept, every other character '_', the blanks (and zero bytes) that pad it
// removed from its end. Empty when nothing is left.
std::string HeaderNameStem(const std::string& header_name);

// "tape-0m12s": the recording's name and the minute and second where the
// program begins.
std::string PlaceStem(const std::string& recording_stem, double seconds);

// The file name (no folder) for every program of the report, in its order:
// STEM.z80 for a program with a header, STEM.bin without; a name that comes
// again gets "-2", "-3", ... before its extension. `recording_stem` is the
// recording's file name without its extension.
std::vector<std::string> ProgramFileNames(const reader::TapeReport& report, const std::string& recording_stem);

// The bytes of the file: the header block's 32 bytes and the data, or the
// data alone for a program without header.
std::vector<uint8_t> ProgramFileBytes(const reader::Program& p);

}  // namespace velmora
