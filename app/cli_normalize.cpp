// SPDX-License-Identifier: GPL-3.0-or-later
// velmora normalize IN.wav... [-o OUT.wav|DIR] [--amplitude N]: Load File, Normalize
// and Save File, the window's flows with the paths as typed.
#include <memory>

#include "cli.h"
#include "cli_batch.h"
#include "commands/form1_handlers.h"
#include "wave/wave_header.h"
#include "wave/wave_writer.h"

namespace velmora::cli {

namespace {

// The scaled samples are limited to +-30000, so a larger target would not be
// the amplitude written.
inline constexpr int kLargestTarget = 30000;

struct NormalizeArgs {
  BatchArgs batch;
  int amplitude = 30000;
};

int Normalize(const NormalizeArgs& a, InputJob& job) {
  CliSession cli(job.io, a.batch.Verbose());
  Session& s = cli.session;
  if (a.batch.Verbose()) s.form.DebugA.Value = 1;
  if (auto why = RefuseOutput(job.output, {job.input})) {
    cli.platform.MessageBox(*why);
    return kExitRefused;
  }
  if (!NormalFileExists(job.input)) {
    cli.platform.MessageBox("File not found: " + job.input);
    return kExitUnreadable;
  }
  // a result too long for a WAV file is known from the header: refused
  // before a sample is read, in the writer's words
  const auto fits = [](Session& session) {
    const int64_t bytes = WrittenFormatOf(session.state.WaveInfo).DataBytes;
    if (bytes <= kLargestWaveData) return true;
    session.MsgBox(WaveTooLongMessage(bytes));
    return false;
  };
  if (!RunStep(s, [&] { return LoadChosenFile(s, job.input, FileKind::Wave, fits); })) return kExitUnreadable;

  s.form.Amplitude.Text = std::to_string(a.amplitude);
  Click(s, Command::Normalize);
  if (!RunStep(s, [&] { return SaveChosenFile(s, job.output, FileKind::Wave); })) return kExitUnreadable;
  job.io.written = job.output;
  if (!a.batch.Quiet()) {
    ReportStream(job) << "Amplitude: " << s.form.Amplitude.Text << '\n' << "Written: " << job.output << '\n';
  }
  return kExitOk;
}

}  // namespace

void AddNormalizeCommand(CLI::App& app, int& exit_code) {
  auto* cmd = app.add_subcommand("normalize", "Centre a WAV recording on 0 and scale it to an amplitude");
  auto args = std::make_shared<NormalizeArgs>();
  const OutputSpec output{OutputKind::NormalizedWave, "WAV file to write, whatever its name (- for stdout)"};
  AddBatchOptions(cmd, args->batch, "WAV file to read", &output, false);
  cmd->add_option("--amplitude", args->amplitude, "target amplitude, a whole number from 1 to 30000")
      ->check(CLI::Range(1, kLargestTarget))
      ->default_val(30000);
  cmd->callback([args, &exit_code] {
    const OutputKind kind = OutputKind::NormalizedWave;
    exit_code = RunBatch("normalize", args->batch, &kind, [&](InputJob& job) { return Normalize(*args, job); });
  });
}

}  // namespace velmora::cli
