// velmora encode IN.z80... [-o OUT.wav|DIR]: Load File, Z1013->Wave and Save File, the
// window's flows with the paths as typed: the input is read as a Z1013
// program and the output written as a WAV, whatever their names.
#include <memory>

#include "cli.h"
#include "cli_batch.h"
#include "commands/form1_handlers.h"
#include "wave/wave_header.h"
#include "z1013/z1013_file.h"

namespace velmora::cli {

namespace {

inline constexpr int kLargestAmplitude = 32767;

struct EncodeArgs {
  BatchArgs batch;
  int clock = 2;
  int amplitude = 30000;
};

// Why the loaded file is no program to put on tape, or "" when it is one: the
// tape carries the header block first, and a file without one would be sent
// with whatever its first 32 bytes are.
std::string NotAProgram(const Session& s, const std::string& input) {
  if (s.state.WordCount < kHeaderWords) return input + " is shorter than the 32-byte Z1013 header";
  if (s.form.HeaderBox.Value != 1) return input + " has no Z1013 header (Missing Header!)";
  return "";
}

int Encode(const EncodeArgs& a, InputJob& job) {
  CliSession cli(job.io, false, job.json);
  Session& s = cli.session;
  if (auto why = RefuseOutput(job.output, {job.input})) {
    cli.platform.MessageBox(*why);
    return kExitRefused;
  }
  if (!NormalFileExists(job.input)) {
    cli.platform.MessageBox("File not found: " + job.input);
    return kExitUnreadable;
  }
  // the load reports every failure in a message box (missing, too big, unreadable)
  if (!RunStep(s, [&] { return LoadChosenFile(s, job.input, FileKind::Z1013); })) return kExitUnreadable;
  if (const std::string why = NotAProgram(s, job.input); !why.empty()) {
    cli.platform.MessageBox("not a Z1013 program: " + why);
    return kExitRefused;
  }
  if (job.json) job.json->SetHeader(s.state.Header);

  SelectOption(s.form.Option3, ClockIndex(a.clock));
  s.form.Amplitude.Text = std::to_string(a.amplitude);
  Click(s, Command::Z1013ToWave);
  if (s.state.WaveInfo.SampleCount <= 0) return kExitUnreadable;  // the generator has said why
  if (job.json) job.json->SetWaveFormat(s.state.WaveInfo, false);
  if (!RunStep(s, [&] { return SaveChosenFile(s, job.output, FileKind::Wave); })) return kExitUnreadable;
  job.io.written = job.output;
  return kExitOk;
}

}  // namespace

void AddEncodeCommand(CLI::App& app, int& exit_code) {
  auto* cmd = app.add_subcommand("encode", "Turn a Z1013 program into its tape signal as a WAV file");
  auto args = std::make_shared<EncodeArgs>();
  const OutputSpec output{OutputKind::Wave, "WAV file to write, whatever its name (- for stdout)"};
  AddBatchOptions(cmd, args->batch, "Z1013 program (with its 32-byte header)", &output, true);
  cmd->add_option("--clock", args->clock, "clock of the target Z1013 in MHz")
      ->check(CLI::IsMember({1, 2, 4}))
      ->default_val(2);
  cmd->add_option("--amplitude", args->amplitude, "sample amplitude, a whole number from 1 to 32767")
      ->check(CLI::Range(1, kLargestAmplitude))
      ->default_val(30000);
  cmd->callback([args, &exit_code] {
    const OutputKind kind = OutputKind::Wave;
    exit_code = RunBatch("encode", args->batch, &kind, [&](InputJob& job) { return Encode(*args, job); });
  });
}

}  // namespace velmora::cli
