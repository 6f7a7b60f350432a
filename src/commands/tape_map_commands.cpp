// SPDX-License-Identifier: GPL-3.0-or-later
#include "commands/tape_map_commands.h"

#include <filesystem>
#include <vector>

#include "commands/program_files.h"
#include "commands/tape_reading.h"
#include "commands/plot_handlers.h"
#include "display/plot.h"
#include "session/session.h"
#include "session/status_log.h"
#include "wave/output_file.h"

namespace velmora {

namespace fs = std::filesystem;

// Carries out a click on the tape map and Save All. For a click, ShowBlockRange must fill the
// range boxes before CPlot_Click, which draws from them. Save All gets its reading from
// TapeMapReading, names all programs at once and writes them one by one; a file that is skipped or
// cannot be written does not stop the rest.
bool ShowTapeBlock(Session& s, const std::string& recording, const reader::Program& p, size_t i,
                   double sample_rate) {
  if (!s.form.LoadedRecording || s.form.LoadedFile != recording) {
    s.MsgBox("The samples loaded are no longer those of this map: Load File " + recording + " first!");
    return false;
  }
  ShowBlockRange(s, p, i, sample_rate);
  CPlot_Click(s);
  return true;
}

int SaveAllPrograms(Session& s, const std::string& folder) {
  TapeReading t;
  if (!TapeMapReading(s, t)) {
    // Only a cancel is logged here: for its other failures TapeMapReading has already shown a
    // message.
    if (t.cancelled) ShowStatus(s, "Save All: cancelled, nothing written");
    return 0;
  }
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) fs::create_directories(folder, ec);
  // With ec these calls report errors instead of throwing, and this second look decides: whatever
  // kept the folder from being made ends in the one message below.
  if (!fs::is_directory(folder, ec)) {
    s.MsgBox("Cannot use " + folder + " as the folder for the programs!");
    return 0;
  }
  const reader::TapeReport& report = t.report;
  if (report.programs.empty()) {
    ShowStatus(s, "Save All: no program found on the tape");
    return 0;
  }
  // The names depend on the report alone, not on the folder: a second GAME is GAME-2.z80 even when
  // the first one is skipped below.
  const std::vector<std::string> names =
      ProgramFileNames(report, fs::path(s.form.LoadedFile).stem().string());
  int written = 0;
  for (size_t i = 0; i < report.programs.size(); ++i) {
    const reader::Program& p = report.programs[i];
    const std::string path = (fs::path(folder) / names[i]).string();
    const std::string verdict = p.complete ? "" : " (not complete)";
    if (SameFile(path, s.form.LoadedFile)) {
      ShowStatus(s, path + " is the recording itself; not written");
      continue;
    }
    // as scan without --force: what is there stays
    if (fs::exists(fs::symlink_status(path, ec))) {
      // symlink_status does not follow links, so a link whose target is gone counts as existing
      // too and is kept.
      ShowStatus(s, path + " exists; kept");
      continue;
    }
    const std::vector<uint8_t> bytes = ProgramFileBytes(p);
    if (!WriteOutputFile(s, path, bytes.data(), bytes.size())) continue;
    ++written;
    ShowStatus(s, "Saved " + path + ": " + ProgramTitle(p) + verdict);
  }
  ShowStatus(s, "Save All: " + std::to_string(written) + " of " + std::to_string(report.programs.size()) +
                    " programs written into " + folder);
  return written;
}

}  // namespace velmora
