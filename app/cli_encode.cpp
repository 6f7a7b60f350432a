// velmora encode IN.z80 -o OUT.wav: Load File, Z1013->Wave and Save File, the
// window's flows with the paths as typed: the input is read as a Z1013
// program and the output written as a WAV, whatever their names.
#include <memory>

#include "cli.h"
#include "commands/form1_handlers.h"
#include "wave/wave_header.h"
#include "z1013/z1013_file.h"

namespace velmora::cli {

namespace {

inline constexpr int kLargestAmplitude = 32767;

struct EncodeArgs {
  std::string input;
  std::string output;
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

int Encode(const EncodeArgs& a) {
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
  // the load reports every failure in a message box (missing, too big, unreadable)
  if (!RunStep(s, [&] { return LoadChosenFile(s, a.input, FileKind::Z1013); })) return kExitUnreadable;
  if (const std::string why = NotAProgram(s, a.input); !why.empty()) {
    std::cerr << "velmora: not a Z1013 program: " << why << '\n';
    return kExitRefused;
  }

  SelectOption(s.form.Option3, ClockIndex(a.clock));
  s.form.Amplitude.Text = std::to_string(a.amplitude);
  Click(s, Command::Z1013ToWave);
  if (s.state.WaveInfo.SampleCount <= 0) return kExitUnreadable;  // the generator has said why
  return RunStep(s, [&] { return SaveChosenFile(s, a.output, FileKind::Wave); }) ? kExitOk : kExitUnreadable;
}

}  // namespace

void AddEncodeCommand(CLI::App& app, int& exit_code) {
  auto* cmd = app.add_subcommand("encode", "Turn a Z1013 program into its tape signal as a WAV file");
  auto args = std::make_shared<EncodeArgs>();
  cmd->add_option("IN", args->input, "Z1013 program (with its 32-byte header)")->required();
  cmd->add_option("-o,--output", args->output, "WAV file to write, whatever its name (- for stdout)")->required();
  cmd->add_option("--clock", args->clock, "clock of the target Z1013 in MHz")
      ->check(CLI::IsMember({1, 2, 4}))
      ->default_val(2);
  cmd->add_option("--amplitude", args->amplitude, "sample amplitude, a whole number from 1 to 32767")
      ->check(CLI::Range(1, kLargestAmplitude))
      ->default_val(30000);
  cmd->callback([args, &exit_code] { exit_code = Encode(*args); });
}

}  // namespace velmora::cli
