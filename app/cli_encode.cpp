// velmora encode IN.z80 -o OUT.wav: Load File, Z1013->Wave and Save File, as
// a user would click them in the window.
#include <filesystem>
#include <memory>

#include "cli.h"
#include "commands/form1_handlers.h"

namespace velmora::cli {

namespace {

struct EncodeArgs {
  std::string input;
  std::string output;
  int clock = 2;
  std::string amplitude = "30000";
  TapeTiming timing = TapeTiming::Classic;
};

bool HasZ1013Name(const std::string& path) {
  std::string lower = path;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower.find(".z80") != std::string::npos;
}

int Encode(const EncodeArgs& a) {
  if (!HasZ1013Name(a.input)) {
    std::cerr << "velmora: not a Z1013 file name (.z80): " << a.input << '\n';
    return kExitUnreadable;
  }
  CliSession cli;
  Session& s = cli.session;
  s.settings.Timing = a.timing;
  const size_t index = a.clock == 1 ? 0 : a.clock == 2 ? 1 : 2;

  cli.platform.QueueFileName(a.input);
  Click(s, Command::LoadFile);
  // the load reports every failure in a message box (missing, too big, unreadable)
  if (!cli.platform.messages.empty() || !s.state.IsZ1013File) return kExitUnreadable;

  SelectOption(s.form.Option3, index);
  s.form.Amplitude.Text = a.amplitude;
  EchoStatus(s);
  Click(s, Command::Z1013ToWave);

  cli.platform.QueueFileName(a.output);
  Click(s, Command::SaveFile);
  // an old file of that name must not pass for the new one: a WAV written
  // from the generated signal has exactly 46 + 4 x SampleCount bytes
  const std::string written = s.form.txtWriteF.Text;
  std::error_code ec;
  const auto size = std::filesystem::file_size(written, ec);
  const auto expected = 46 + 4 * static_cast<uintmax_t>(s.state.WaveInfo.SampleCount);
  if (ec || (!s.state.IsZ1013File && size != expected)) {
    std::cerr << "velmora: the wave was not written to " << written << '\n';
    return kExitNotOk;
  }
  return kExitOk;
}

}  // namespace

void AddEncodeCommand(CLI::App& app, int& exit_code) {
  auto* cmd = app.add_subcommand("encode", "Turn a .z80 program into its tape signal as a WAV file");
  auto args = std::make_shared<EncodeArgs>();
  cmd->add_option("IN", args->input, "Z1013 program (.z80)")->required();
  cmd->add_option("-o,--output", args->output, "WAV file to write")->required();
  cmd->add_option("--clock", args->clock, "clock of the target Z1013 in MHz")
      ->check(CLI::IsMember({1, 2, 4}))
      ->default_val(2);
  cmd->add_option("--amplitude", args->amplitude, "sample amplitude (limited to 32767)")->default_val("30000");
  AddTimingOption(*cmd, args->timing);
  cmd->callback([args, &exit_code] { exit_code = Encode(*args); });
}

}  // namespace velmora::cli
