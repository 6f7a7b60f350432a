// velmora normalize IN.wav -o OUT.wav [--amplitude N]: Load File, Normalize
// and Save File, the window's flows with the paths as typed.
#include <memory>

#include "cli.h"
#include "commands/form1_handlers.h"
#include "wave/wave_header.h"

namespace velmora::cli {

namespace {

// The scaled samples are limited to +-30000, so a larger target would not be
// the amplitude written.
inline constexpr int kLargestTarget = 30000;

struct NormalizeArgs {
  std::string input;
  std::string output;
  int amplitude = 30000;
};

int Normalize(const NormalizeArgs& a) {
  if (auto why = RefuseOutput(a.output, {a.input})) {
    std::cerr << "velmora: " << *why << '\n';
    return kExitRefused;
  }
  if (!NormalFileExists(a.input)) {
    std::cerr << "velmora: File not found: " << a.input << '\n';
    return kExitUnreadable;
  }
  CliSession cli;
  Session& s = cli.session;
  if (!RunStep(s, [&] { return LoadChosenFile(s, a.input, FileKind::Wave); })) return kExitUnreadable;

  s.form.Amplitude.Text = std::to_string(a.amplitude);
  Click(s, Command::Normalize);
  if (!RunStep(s, [&] { return SaveChosenFile(s, a.output, FileKind::Wave); })) return kExitUnreadable;
  ReportStream(a.output) << "Amplitude: " << s.form.Amplitude.Text << '\n' << "Written: " << a.output << '\n';
  return kExitOk;
}

}  // namespace

void AddNormalizeCommand(CLI::App& app, int& exit_code) {
  auto* cmd = app.add_subcommand("normalize", "Centre a WAV recording on 0 and scale it to an amplitude");
  auto args = std::make_shared<NormalizeArgs>();
  cmd->add_option("IN", args->input, "WAV file to read")->required();
  cmd->add_option("-o,--output", args->output, "WAV file to write, whatever its name (- for stdout)")->required();
  cmd->add_option("--amplitude", args->amplitude, "target amplitude, a whole number from 1 to 30000")
      ->check(CLI::Range(1, kLargestTarget))
      ->default_val(30000);
  cmd->callback([args, &exit_code] { exit_code = Normalize(*args); });
}

}  // namespace velmora::cli
