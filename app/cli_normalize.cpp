// velmora normalize IN.wav -o OUT.wav [--amplitude N]: Load File, Normalize
// and Save File, as a user would click them in the window.
#include <sys/stat.h>

#include <memory>

#include "cli.h"
#include "commands/form1_handlers.h"

namespace velmora::cli {

namespace {

struct NormalizeArgs {
  std::string input;
  std::string output;
  std::string amplitude = "30000";
};

bool HasZ1013Name(const std::string& path) {
  std::string lower = path;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower.find(".z80") != std::string::npos;
}

// The saved wave replaces the file of that name as a whole, so a new inode
// there tells a written file from an old one that was left in place.
bool Replaced(const std::string& path, const struct stat& before, bool existed) {
  struct stat now {};
  if (::stat(path.c_str(), &now) != 0) return false;
  return !existed || now.st_ino != before.st_ino || now.st_dev != before.st_dev;
}

int Normalize(const NormalizeArgs& a) {
  if (HasZ1013Name(a.input)) {
    std::cerr << "velmora: not a wave file: " << a.input << '\n';
    return kExitUnreadable;
  }
  if (HasZ1013Name(a.output)) {
    std::cerr << "velmora: the output would be saved as a Z1013 file: " << a.output << '\n';
    return kExitUnreadable;
  }
  CliSession cli;
  Session& s = cli.session;

  cli.platform.QueueFileName(a.input);
  Click(s, Command::LoadFile);
  const WaveInfoRecord& info = s.state.WaveInfo;
  if (s.form.txtReadF.Text.empty() || info.Channels == 0 || info.SampleCount <= 0 ||
      s.state.ChannelA.size() <= 1) {
    return kExitUnreadable;  // the load has said why
  }

  s.form.Amplitude.Text = a.amplitude;
  Click(s, Command::Normalize);

  struct stat before {};
  const bool existed = ::stat(a.output.c_str(), &before) == 0;
  cli.platform.QueueFileName(a.output);
  Click(s, Command::SaveFile);
  const std::string written = s.form.txtWriteF.Text;
  if (written.empty() || !Replaced(written, before, existed && written == a.output)) {
    std::cerr << "velmora: the wave was not written to " << (written.empty() ? a.output : written) << '\n';
    return kExitNotOk;
  }
  std::cout << "Amplitude: " << s.form.Amplitude.Text << '\n' << "Written: " << written << '\n';
  return kExitOk;
}

}  // namespace

void AddNormalizeCommand(CLI::App& app, int& exit_code) {
  auto* cmd = app.add_subcommand("normalize", "Centre a WAV recording on 0 and scale it to an amplitude");
  auto args = std::make_shared<NormalizeArgs>();
  cmd->add_option("IN", args->input, "WAV file to read")->required();
  cmd->add_option("-o,--output", args->output, "WAV file to write")->required();
  cmd->add_option("--amplitude", args->amplitude, "target amplitude, as typed into the Amplitude box")
      ->check(CLI::Number)
      ->capture_default_str();
  cmd->callback([args, &exit_code] { exit_code = Normalize(*args); });
}

}  // namespace velmora::cli
