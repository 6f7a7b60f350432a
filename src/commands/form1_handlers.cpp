// SPDX-License-Identifier: GPL-3.0-or-later
#include "commands/form1_handlers.h"

#include <array>
#include <cctype>
#include <cstdio>
#include <filesystem>

#include "decoder/evaluate.h"
#include "decoder/half_waves.h"
#include "display/plot.h"
#include "encoder/generate.h"
#include "commands/decode_settings.h"
#include "commands/file_dialog.h"
#include "commands/normalize_handler.h"
#include "commands/plot_handlers.h"
#include "commands/program_files.h"
#include "commands/sound_handlers.h"
#include "commands/takes_handler.h"
#include "commands/tape_reading.h"
#include "session/session.h"
#include "session/status_log.h"
#include "sound/sound_commands.h"
#include "wave/normalize.h"
#include "wave/wave_header.h"
#include "wave/wave_samples.h"
#include "wave/wave_writer.h"
#include "z1013/z1013_file.h"

namespace velmora {

namespace {

void Log(Session& s, const char* text) {
  ShowStatus(s, text);
  s.DoEvents();
}

std::string Seconds(int64_t samples, int32_t rate) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", rate > 0 ? static_cast<double>(samples) / rate : 0.0);
  return text;
}

}  // namespace

std::string SuggestedSaveName(const std::string& header_name) {
  // the header pads its 16 characters with blanks (or zero bytes)
  std::string stem = WithoutNamePadding(header_name);
  if (stem.empty()) return "";
  // a slash would point into a folder
  for (char& c : stem) {
    if (c == '/' || c == '\\') c = '_';
  }
  return stem + ".z80";
}

void Form_Load(Session& s) { s.state.Playing = false; }

bool ShowWaveInfo(Session& s) {
  Form1& f = s.form;
  const std::string path = f.txtReadF.Text;
  if (!ReadWaveHeader(s, path)) return false;
  const WaveInfoRecord& w = s.state.WaveInfo;
  std::error_code ec;
  auto file_length = std::filesystem::file_size(path, ec);
  f.Label2[3].Caption = std::to_string(w.DataLength);
  f.Label2[0].Caption = std::to_string(w.Channels);
  f.Label2[1].Caption = std::to_string(w.SampleCount);
  f.Label2[2].Caption = std::to_string(w.BitsPerSample);
  f.Label2[4].Caption = std::to_string(s.state.Riff.Size);
  f.Label2[5].Caption = std::to_string(w.SamplesPerSec);
  f.Label2[6].Caption = std::to_string(w.FmtLength);
  f.Label2[7].Caption = std::to_string(ec ? 0 : file_length);
  if (w.Channels == 1) SelectOption(f.Option1, 0);
  if (w.Channels == 2) SelectOption(f.Option1, 1);
  switch (w.BitsPerSample) {
    case 8:
      SelectOption(f.Option2, 0);
      f.Amplitude.Text = "127";
      break;
    case 16:
      SelectOption(f.Option2, 1);
      f.Amplitude.Text = "10000";
      break;
    case 24:
      SelectOption(f.Option2, 2);
      break;
    case 32:
      SelectOption(f.Option2, 3);
      break;
    default:
      break;
  }
  f.Bis.Text = "1000";
  return true;
}

namespace {

// The commands that work on what Load File read: its samples, or the words
// decoded from them or loaded from a program.
std::array<CommandButton*, 8> LoadedDataCommands(Form1& f) {
  return {&f.CPlot, &f.AllesZeichnen, &f.Auswerten, &f.TestHeader, &f.Normalisieren, &f.AnZ1013, &f.Speichern,
          &f.nachWave};
}

// After Open the format strip and "File to read" speak of the named file
// while the samples are still the loaded one's; a command on them would
// plot, decode or save the old tape under the new name. They wait for Load
// File instead of loading behind the user's back: Open is the cheap look at
// a file's format, and a long recording's load is not.
void ReleaseOpenHold(Form1& f) {
  if (!f.HeldByOpen) return;
  const std::array<CommandButton*, 8> commands = LoadedDataCommands(f);
  for (size_t i = 0; i < commands.size(); ++i) commands[i]->Enabled = f.EnabledBeforeOpen[i];
  f.HeldByOpen = false;
}

void HoldForOpen(Form1& f) {
  if (f.txtReadF.Text == f.LoadedFile) {
    ReleaseOpenHold(f);
    return;
  }
  if (f.HeldByOpen) return;
  const std::array<CommandButton*, 8> commands = LoadedDataCommands(f);
  for (size_t i = 0; i < commands.size(); ++i) {
    f.EnabledBeforeOpen[i] = commands[i]->Enabled;
    commands[i]->Enabled = false;
  }
  f.HeldByOpen = true;
}

// What Load File does before it asks for the name.
void ClearForLoad(Session& s) {
  Form1& f = s.form;
  f.FeldBeginn.Text.clear();
  f.FeldEnde.Text.clear();
  f.FeldStart.Text.clear();
  f.FeldName.Text.clear();
  f.FeldTyp.Text.clear();
  ShowStatus(s, "#CLS");
}

}  // namespace

bool LoadNamedFile(Session& s, const std::string& path) {
  ClearForLoad(s);
  if (!NormalFileExists(path)) {
    s.MsgBox("File not found: " + path);
    return false;
  }
  return LoadChosenFile(s, path, IsZ1013FileName(path) ? FileKind::Z1013 : FileKind::Wave);
}

void cmdReadA_Click(Session& s) {
  ClearForLoad(s);
  std::string path = RequestFileName(s, "Load Wave or Z1013 File", "wav", "", kLoadFilter);
  if (path.empty()) return;
  LoadChosenFile(s, path, s.state.IsZ1013File ? FileKind::Z1013 : FileKind::Wave);
}

bool LoadChosenFile(Session& s, const std::string& path, FileKind kind,
                    const std::function<bool(Session&)>& header_read, bool for_decoding) {
  Form1& f = s.form;
  s.state.IsZ1013File = kind == FileKind::Z1013;
  f.txtReadF.Text = path;
  // another tape: the takes of the last one are not its takes
  s.settings.Takes.clear();
  // the file behind the name may have changed since it was last read
  ForgetTapeReading(s);
  // the commands Open held off come back as they were; the load's own
  // enabling follows
  ReleaseOpenHold(f);
  f.LoadedFile = path;
  f.LoadedRecording = kind == FileKind::Wave;
  f.Save.Enabled = false;
  f.cmdReadA.Enabled = false;
  f.cmdReadA.Caption = "Working ...";
  s.DoEvents();

  bool read = false;
  if (kind == FileKind::Z1013) {
    Log(s, "Reading File!");
    read = LoadZ1013File(s, f.txtReadF.Text);
    if (read) f.NothingDecoded = false;
    Log(s, "Interpreting Header!");
    ParseZ1013Header(s);
    f.nachWave.Enabled = true;
  } else {
    Log(s, "Reading Header!");
    // the flow goes on after a failed step, as the window always did; the
    // result tells whether the recording was read whole
    read = ShowWaveInfo(s);
    if (read && header_read && !header_read(s)) {
      f.cmdReadA.Caption = "Load File";
      f.cmdReadA.Enabled = true;
      return false;
    }
    f.NothingDecoded = true;
    Log(s, "Reading File!");
    read = LoadWaveSamples(s, f.txtReadF.Text) && read;
    Log(s, "Maximum will being defined!");
    s.state.PeakMax = ChannelPeak(s, s.state.WaveInfo.Channels);
    f.Amplitude.Text = std::to_string(s.state.PeakMax);
    for (CommandButton* b : {&f.Auswerten, &f.AllesZeichnen, &f.CPlot, &f.AnZ1013, &f.TestHeader, &f.Save,
                             &f.Normalisieren}) {
      b->Enabled = true;
    }
    if (for_decoding) {
      BuildHalfWaveTables(s);
      ReadHeaderBlock(s, DecodeSettingsOf(f));
    }
  }
  f.cmdReadA.Caption = "Load File";
  f.cmdReadA.Enabled = true;
  f.Speichern.Enabled = true;
  f.Save.Enabled = true;
  ShowStatus(s, "Ready for next step!");
  return read;
}

void mnuOpen_Click(Session& s) {
  std::string path = RequestFileName(s, "Select Wave File", "wav", "", kLoadFilter);
  if (!path.empty()) s.form.txtReadF.Text = path;
  ShowWaveInfo(s);
  HoldForOpen(s.form);
}

namespace {

// Words read from a tape that go out without header: the tape had no header
// block, or "With Header" was unticked. Such a file is no .z80 program; it is
// offered as the recording's name with .bin, as `decode` names it.
bool BareProgramToSave(const Session& s) {
  return !s.form.NothingDecoded && s.state.BlocksFromTape > 0 && s.form.HeaderBox.Value != 1;
}

bool EndsWithBin(const std::string& path) {
  std::string ending = std::filesystem::path(path).extension().string();
  for (char& c : ending) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ending == ".bin";
}

}  // namespace

void Speichern_Click(Session& s) {
  Form1& f = s.form;
  f.Speichern.Enabled = false;
  const bool bare = BareProgramToSave(s);
  const std::string stem = std::filesystem::path(f.txtReadF.Text).stem().string();
  const std::string suggested = !bare ? SuggestedSaveName(f.FeldName.Text) : stem.empty() ? "" : stem + ".bin";
  std::string path = RequestFileName(s, "Save Wave or Z1013 File", bare ? "bin" : "z80", suggested, kSaveFilter);
  const bool program = s.state.IsZ1013File || (bare && EndsWithBin(path));
  if (!path.empty()) SaveChosenFile(s, path, program ? FileKind::Z1013 : FileKind::Wave);
  f.Speichern.Enabled = true;
}

bool SaveChosenFile(Session& s, const std::string& path, FileKind kind) {
  s.state.IsZ1013File = kind == FileKind::Z1013;
  s.form.txtWriteF.Text = path;
  if (kind == FileKind::Z1013) {
    if (s.form.NothingDecoded) {
      s.MsgBox(kNothingDecodedMessage);
      return false;
    }
    return SaveZ1013File(s, path);
  }
  if (!SaveWave(s, path)) return false;
  const WaveInfoRecord& w = s.state.WaveInfo;
  ShowStatus(s, "Wave saved: " + std::to_string(kWaveHeaderBytes + WrittenFormatOf(w).DataBytes) + " Bytes, " +
                    std::to_string(w.SampleCount) + " samples per channel");
  return true;
}

void Auswerten_Click(Session& s) { WaveToZ1013(s, DecodeSettingsOf(s.form)); }

DecodeResult WaveToZ1013(Session& s, const DecodeSettings& settings) {
  Form1& f = s.form;
  f.Auswerten.Enabled = false;
  f.TestHeader.Enabled = false;
  f.nachWave.Enabled = false;
  DecodeResult result = EvaluateRecording(s, settings);
  f.NothingDecoded = false;
  f.TestHeader.Enabled = true;
  f.Auswerten.Enabled = true;
  f.nachWave.Enabled = true;
  return result;
}

void TestHeader_Click(Session& s) { TestZHeader(s, DecodeSettingsOf(s.form)); }

int16_t TestZHeader(Session& s, const DecodeSettings& settings) {
  Form1& f = s.form;
  f.TestHeader.Enabled = false;
  f.Auswerten.Enabled = false;
  const int16_t code = ReadHeaderBlock(s, settings);
  // the header search starts the word buffer afresh
  f.NothingDecoded = true;
  f.Auswerten.Enabled = true;
  f.TestHeader.Enabled = true;
  return code;
}

void nachWave_Click(Session& s) {
  Form1& f = s.form;
  f.nachWave.Enabled = false;
  GenerateWave(s);
  // the samples are the generated signal now, no longer the loaded file's
  f.LoadedRecording = false;
  const WaveInfoRecord& w = s.state.WaveInfo;
  ShowStatus(s, "Wave generated: " + std::to_string(w.SampleCount) + " samples per channel (" +
                    Seconds(w.SampleCount, w.SamplesPerSec) + " s) for " + std::to_string(ClockMHz(f)) + " MHz");
  f.nachWave.Enabled = true;
  f.CPlot.Enabled = true;
}

void Exit_Click(Session& s) { s.platform.CloseMainWindow(); }
void mnuExit_Click(Session& s) { s.platform.CloseMainWindow(); }
void mnuInfo_Click(Session& s) { s.platform.ShowAboutBox(); }

bool Click(Session& s, Command command) {
  return RunCommand(s, [&] {
    switch (command) {
      case Command::LoadFile: cmdReadA_Click(s); break;
      case Command::Open: mnuOpen_Click(s); break;
      case Command::SaveFile: Speichern_Click(s); break;
      case Command::WaveToZ1013: Auswerten_Click(s); break;
      case Command::TestHeader: TestHeader_Click(s); break;
      case Command::Z1013ToWave: nachWave_Click(s); break;
      case Command::Plot: CPlot_Click(s); break;
      case Command::PlotAll: AllesZeichnen_Click(s); break;
      case Command::Normalize: Normalisieren_Click(s); break;
      case Command::PlayZ1013: AnZ1013_Click(s); break;
      case Command::RecordZ1013: Save_Click(s); break;
      case Command::Exit: Exit_Click(s); break;
      case Command::MenuExit: mnuExit_Click(s); break;
      case Command::MenuInfo: mnuInfo_Click(s); break;
      case Command::AddTake: mnuAddTake_Click(s); break;
    }
  });
}

}  // namespace velmora
