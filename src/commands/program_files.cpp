// SPDX-License-Identifier: GPL-3.0-or-later
#include "commands/program_files.h"

#include <cmath>
#include <cstdio>
#include <set>

namespace velmora {

namespace {

// Turns the tape reader's programs into file names and file contents. ProgramFileNames takes each
// stem from HeaderNameStem or, when that gives nothing, from PlaceStem, then adds the extension
// and makes the name unique within the report. Names come out in the order of report.programs, so
// a caller can pair the two by index.
bool Kept(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == ' ' || c == '-' ||
         c == '_' || c == '.';
}

}  // namespace

std::string WithoutNamePadding(const std::string& header_name) {
  std::string name = header_name;
  while (!name.empty() && (name.back() == ' ' || name.back() == '\0')) name.pop_back();
  return name;
}

std::string HeaderNameStem(const std::string& header_name) {
  // The padding has to go first: a zero byte at the end would otherwise become '_' and stay in the
  // name.
  std::string name = WithoutNamePadding(header_name);
  for (char& c : name) {
    if (!Kept(static_cast<unsigned char>(c))) c = '_';
  }
  return name;
}

std::string PlaceStem(const std::string& recording_stem, double seconds) {
  // Negative times count as 0 and fractions are cut off, so 75.9 seconds gives "-1m15s".
  const auto whole = static_cast<long long>(std::floor(std::max(seconds, 0.0)));
  char place[48];
  std::snprintf(place, sizeof place, "-%lldm%02llds", whole / 60, whole % 60);
  return recording_stem + place;
}

std::vector<std::string> ProgramFileNames(const reader::TapeReport& report, const std::string& recording_stem) {
  std::vector<std::string> names;
  std::set<std::string> used;
  for (const reader::Program& p : report.programs) {
    const double at = p.blocks.empty() ? static_cast<double>(p.first_sample) / report.sample_rate
                                       : p.blocks.front().seconds;
    std::string stem = p.has_header ? HeaderNameStem(p.name) : std::string();
    if (stem.empty()) stem = PlaceStem(recording_stem, at);
    const std::string extension = p.has_header ? ".z80" : ".bin";
    std::string name = stem + extension;
    // Three programs with the stem GAME give GAME.z80, GAME-2.z80 and GAME-3.z80; used holds
    // finished names, extension included.
    for (int n = 2; used.count(name) != 0; ++n) name = stem + "-" + std::to_string(n) + extension;
    used.insert(name);
    names.push_back(name);
  }
  return names;
}

std::vector<uint8_t> ProgramFileBytes(const reader::Program& p) {
  std::vector<uint8_t> bytes;
  if (p.has_header) bytes.assign(p.header.begin(), p.header.end());
  bytes.insert(bytes.end(), p.data.begin(), p.data.end());
  return bytes;
}

}  // namespace velmora
