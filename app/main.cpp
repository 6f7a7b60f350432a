// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli.h"
#include "wave/temp_files.h"

// With no argument, or with a single one that OpensInWindow accepts, the run goes to RunWindow.
// Otherwise a CLI11 parser is filled with the commands, and a first argument that IsUnknownCommand
// picks out ends the run before parsing starts.
int main(int argc, char** argv) {
  using namespace velmora::cli;
  // an interrupted write leaves the old file and no temporary file behind
  velmora::RemoveTempFilesOnSignals();
  if (argc <= 1) return RunWindow(argc, argv);
  if (argc == 2 && OpensInWindow(argv[1])) return RunWindow(1, argv, argv[1]);

  CLI::App app{"Velmora: Z1013 cassette recordings to programs and back", "velmora"};
  SetUpHelp(app);
  app.set_version_flag("--version", VersionText());
  app.require_subcommand(1);
  int exit_code = kExitOk;
  AddInfoCommand(app, exit_code);
  AddGuiCommand(app, exit_code);
  AddNormalizeCommand(app, exit_code);
  AddEncodeCommand(app, exit_code);
  AddDecodeCommands(app, exit_code);
  AddPlotCommand(app, exit_code);
  AddScanCommand(app, exit_code);
  AddSoundCommands(app, exit_code);
  AddHelpCommand(app, exit_code);
  FinishHelp(app);
  if (IsUnknownCommand(app, argv[1])) return UnknownCommand(app, argv[1]);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // CLI11 throws for --help and --version too; exit() gives 0 for those, and its other codes
    // become kExitUnreadable.
    int rc = app.exit(e);
    return rc == 0 ? 0 : kExitUnreadable;
  }
  return exit_code;
}
