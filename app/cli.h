#pragma once
// The command line: each command drives the window's handlers on a headless
// session, as a scripted user would.
#include <CLI/CLI.hpp>
#include <iostream>
#include <string>

#include "commands/headless_platform.h"
#include "session/session.h"

namespace velmora::cli {

// Exit codes: 0 done, 1 done but the result is not right, 2 input unusable.
inline constexpr int kExitOk = 0;
inline constexpr int kExitNotOk = 1;
inline constexpr int kExitUnreadable = 2;

// A headless session whose message boxes go to stderr as "velmora: TEXT"
// and, when asked, whose status log goes to stderr line by line.
struct CliSession {
  explicit CliSession(bool echo_status = false);
  HeadlessPlatform platform;
  Session session;
};

// Each command file adds its subcommands; the callback sets `exit_code`.
void AddInfoCommand(CLI::App& app, int& exit_code);
void AddGuiCommand(CLI::App& app, int& exit_code);
void AddNormalizeCommand(CLI::App& app, int& exit_code);
void AddEncodeCommand(CLI::App& app, int& exit_code);
void AddDecodeCommands(CLI::App& app, int& exit_code);
void AddPlotCommand(CLI::App& app, int& exit_code);
void AddScanCommand(CLI::App& app, int& exit_code);
void AddSoundCommands(CLI::App& app, int& exit_code);

// Opens the window (no arguments given); returns the exit code.
int RunWindow(int argc, char** argv);

}  // namespace velmora::cli
