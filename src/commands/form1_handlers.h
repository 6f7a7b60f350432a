// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The event handlers of the main window that the shell owns, and the one
// entry through which the window and the command line click.

#include <cstdint>
#include <functional>
#include <string>

#include "state/decode_values.h"

namespace velmora {
struct Session;

void Form_Load(Session& s);
void cmdReadA_Click(Session& s);
void mnuOpen_Click(Session& s);
void Speichern_Click(Session& s);
void Auswerten_Click(Session& s);
void TestHeader_Click(Session& s);
void nachWave_Click(Session& s);
void Exit_Click(Session& s);
void mnuExit_Click(Session& s);
void mnuInfo_Click(Session& s);
// Wave->Z1013 and Test Z-Header with the settings given, the buttons as
// the window's handlers leave them: the window takes the settings from its
// controls, the command line from its options. Wave->Z1013 gives the result
// whose words stand in the buffer, Test Z-Header ReadHeaderBlock's code.
DecodeResult WaveToZ1013(Session& s, const DecodeSettings& settings);
int16_t TestZHeader(Session& s, const DecodeSettings& settings);

// Reads the header of the wave named in txtReadF and shows it; false (after
// a message) when the file holds no usable wave.
bool ShowWaveInfo(Session& s);

// What a chosen file is read or written as.
enum class FileKind { Wave, Z1013 };

// Load File and Save File once the name is chosen: the window asks its file
// dialog first, the command line passes the path as typed. Load is true when
// the file was read whole; Save when the file was written with the content.
// `header_read`, when given, is asked after a recording's header has been
// read and before its samples are: false ends the load there (after it has
// said why), and the load returns false. `for_decoding` false: a recording's
// samples only, without the half-wave tables and the header search that only
// Wave->Z1013 and Test Z-Header need (the command line's plot).
bool LoadChosenFile(Session& s, const std::string& path, FileKind kind,
                    const std::function<bool(Session&)>& header_read = {}, bool for_decoding = true);
bool SaveChosenFile(Session& s, const std::string& path, FileKind kind);
// Load File on a file named without the dialog (dropped on the window or
// given on the command line), taken as named; a ".z80" name is a program.
bool LoadNamedFile(Session& s, const std::string& path);

// The name Save File offers for a program called `header_name` in its
// header: without the padding, with ".z80", empty when there is no name.
std::string SuggestedSaveName(const std::string& header_name);
inline constexpr const char* kNothingDecodedMessage =
    "Nothing decoded yet: run Wave->Z1013 before saving a Z1013 file!";

enum class Command {
  LoadFile,      // cmdReadA
  Open,          // mnuOpen
  SaveFile,      // Speichern
  WaveToZ1013,   // Auswerten
  TestHeader,    // TestHeader
  Z1013ToWave,   // nachWave
  Plot,          // CPlot
  PlotAll,       // AllesZeichnen
  Normalize,     // Normalisieren
  PlayZ1013,     // AnZ1013
  RecordZ1013,   // Save
  Exit,          // Exit
  MenuExit,      // mnuExit
  MenuInfo,      // mnuInfo
  AddTake,       // File > Add Take...
};

// Runs the handler of a command unless another command is running (the
// window lets events run inside long commands); false when ignored.
bool Click(Session& s, Command command);

}  // namespace velmora
