// SPDX-License-Identifier: GPL-3.0-or-later
#include <filesystem>

#include "cli.h"
#include "cli_batch.h"
#include "commands/file_dialog.h"
#include "commands/form1_handlers.h"
#include "wave/wave_header.h"
#include "wave/wave_samples.h"
#include "z1013/z1013_file.h"

namespace velmora::cli {

namespace {

std::string Caption(const std::string& label) {
  return label.ends_with(':') ? label.substr(0, label.size() - 1) : label;
}

// Of several inputs, each report begins with the input it is about; the
// lines are the same for every input otherwise.
void NameInput(InputJob& job, bool several) {
  if (several && !job.json) job.io.out << "Input: " << job.input << '\n';
}

int InfoZ1013(InputJob& job, bool several, bool verbose) {
  const std::string& path = job.input;
  CliSession cli(job.io, verbose, job.json);
  Session& s = cli.session;
  if (!NormalFileExists(path)) {
    cli.platform.MessageBox("File not found: " + path);
    return kExitUnreadable;
  }
  LoadZ1013File(s, path);
  // a load that failed has said why in a message box; its words are not this file's
  if (!cli.platform.messages.empty()) return kExitUnreadable;
  NameInput(job, several);
  if (!ParseZ1013Header(s)) {
    if (job.json) job.json->SetNoHeader();
    else job.io.out << "Missing Header!\n";
    return kExitNotOk;
  }
  if (job.json) {
    job.json->SetHeader(s.state.Header);
    return kExitOk;
  }
  const Form1& f = s.form;
  job.io.out << f.Label7.Caption << ": " << f.FeldBeginn.Text << '\n'
            << f.Label8.Caption << ": " << f.FeldEnde.Text << '\n'
            << f.Label9.Caption << ": " << f.FeldStart.Text << '\n'
            << f.Label11.Caption << ": " << ShownName(f.FeldTyp.Text) << '\n'
            << f.Label10.Caption << ": " << ShownName(f.FeldName.Text) << '\n';
  return kExitOk;
}

int InfoWave(InputJob& job, bool several, bool verbose) {
  const std::string& path = job.input;
  CliSession cli(job.io, verbose, job.json);
  Session& s = cli.session;
  if (verbose) s.form.DebugA.Value = 1;
  s.form.txtReadF.Text = path;
  ShowWaveInfo(s);
  if (s.state.WaveInfo.Channels == 0) return kExitUnreadable;  // the header reader has said why
  // the peak is found without holding a sample; a file whose samples cannot
  // be read is refused here as every other command refuses it
  if (!StreamedPeak(s, path)) return kExitUnreadable;
  const Form1& f = s.form;
  NameInput(job, several);
  const std::string& container = s.state.Parsed.format.container;
  if (!job.json) {
    job.io.out << "Format: " << container << '\n';
    for (int i = 0; i < 8; ++i) job.io.out << Caption(f.Label1[i].Caption) << ": " << f.Label2[i].Caption << '\n';
  }
  if (job.json) {
    job.json->SetWaveFormat(s.state.WaveInfo);
    job.json->Set("container", container);
    job.json->Set("amplitude", s.state.PeakMax);
  } else {
    job.io.out << "Amplitude: " << s.state.PeakMax << '\n';
  }
  return kExitOk;
}

}  // namespace

void AddInfoCommand(CLI::App& app, int& exit_code) {
  auto* cmd = app.add_subcommand("info", "Show the format of a recording (WAV, FLAC, Ogg, MP3, ...) or the header of a .z80 file");
  auto args = std::make_shared<BatchArgs>();
  AddBatchOptions(cmd, *args, "recording (WAV, FLAC, Ogg, MP3, ...), or Z1013 program (a name ending in .z80)", nullptr, true);
  cmd->callback([args, &exit_code] {
    const bool several = args->inputs.size() > 1;
    const bool verbose = args->Verbose();
    exit_code = RunBatch("info", *args, nullptr, [several, verbose](InputJob& job) {
      return IsZ1013FileName(job.input) ? InfoZ1013(job, several, verbose) : InfoWave(job, several, verbose);
    });
  });
}

}  // namespace velmora::cli
