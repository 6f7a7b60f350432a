#include "cli.h"
#include "wave/temp_files.h"

int main(int argc, char** argv) {
  using namespace velmora::cli;
  // an interrupted write leaves the old file and no temporary file behind
  velmora::RemoveTempFilesOnSignals();
  if (argc <= 1) return RunWindow(argc, argv);
  if (argc == 2 && OpensInWindow(argv[1])) return RunWindow(1, argv, argv[1]);

  CLI::App app{"Velmora: Z1013 cassette recordings to programs and back"};
  app.set_version_flag("--version", std::string(VELMORA_VERSION));
  app.require_subcommand(1);
  app.footer("Without a command velmora opens the window; velmora FILE (.wav or .z80) opens it on that file.");
  int exit_code = kExitOk;
  AddInfoCommand(app, exit_code);
  AddGuiCommand(app, exit_code);
  AddNormalizeCommand(app, exit_code);
  AddEncodeCommand(app, exit_code);
  AddDecodeCommands(app, exit_code);
  AddPlotCommand(app, exit_code);
  AddScanCommand(app, exit_code);
  AddSoundCommands(app, exit_code);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    int rc = app.exit(e);
    return rc == 0 ? 0 : kExitUnreadable;
  }
  return exit_code;
}
