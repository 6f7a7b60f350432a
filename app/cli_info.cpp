#include <filesystem>

#include "cli.h"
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

int InfoZ1013(const std::string& path) {
  CliSession cli;
  Session& s = cli.session;
  if (!NormalFileExists(path)) {
    std::cerr << "velmora: File not found: " << path << '\n';
    return kExitUnreadable;
  }
  LoadZ1013File(s, path);
  // a load that failed has said why in a message box; its words are not this file's
  if (!cli.platform.messages.empty()) return kExitUnreadable;
  if (!ParseZ1013Header(s)) {
    std::cout << "Missing Header!\n";
    return kExitNotOk;
  }
  const Form1& f = s.form;
  std::cout << f.Label7.Caption << ": " << f.FeldBeginn.Text << '\n'
            << f.Label8.Caption << ": " << f.FeldEnde.Text << '\n'
            << f.Label9.Caption << ": " << f.FeldStart.Text << '\n'
            << f.Label11.Caption << ": " << f.FeldTyp.Text << '\n'
            << f.Label10.Caption << ": " << f.FeldName.Text << '\n';
  return kExitOk;
}

int InfoWave(const std::string& path) {
  CliSession cli;
  Session& s = cli.session;
  s.form.txtReadF.Text = path;
  ShowWaveInfo(s);
  if (s.state.WaveInfo.Channels == 0) return kExitUnreadable;  // the header reader has said why
  const Form1& f = s.form;
  for (int i = 0; i < 8; ++i) std::cout << Caption(f.Label1[i].Caption) << ": " << f.Label2[i].Caption << '\n';
  LoadWaveSamples(s, path);
  s.state.PeakMax = ChannelPeak(s, s.state.WaveInfo.Channels);
  std::cout << "Amplitude: " << s.state.PeakMax << '\n';
  return kExitOk;
}

}  // namespace

void AddInfoCommand(CLI::App& app, int& exit_code) {
  auto* cmd = app.add_subcommand("info", "Show the format of a WAV file or the header of a .z80 file");
  auto path = std::make_shared<std::string>();
  cmd->add_option("FILE", *path, "WAV file, or Z1013 program (a name ending in .z80)")->required();
  cmd->callback([path, &exit_code] { exit_code = IsZ1013FileName(*path) ? InfoZ1013(*path) : InfoWave(*path); });
}

}  // namespace velmora::cli
