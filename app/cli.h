// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The command line: each command runs the window's flows on a headless
// session, with the paths exactly as typed (the window's file dialog and its
// name rules are not involved).
#include <CLI/CLI.hpp>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "batch_runner.h"
#include "cli_output.h"
#include "commands/headless_platform.h"
#include "json_report.h"
#include "reader/tape_reader.h"
#include "session/session.h"

namespace velmora::cli {

// Exit codes: 0 the requested file was written with the new content; 1 the
// program read is not right ("File is not OK!!!"); 2 the input cannot be
// read, the output cannot be written, or the command was refused (the reason
// is on stderr).
inline constexpr int kExitOk = 0;
inline constexpr int kExitNotOk = 1;
inline constexpr int kExitUnreadable = 2;
inline constexpr int kExitRefused = 2;

// A headless session whose message boxes go to stderr as "velmora: TEXT"
// and, when asked, whose status log goes to stderr line by line.
struct CliSession {
  explicit CliSession(bool echo_status = false);
  // The same for one input of a run: the messages and the log go to its
  // console, and the messages into its JSON report when there is one.
  CliSession(Console& io, bool echo_status, JsonReport* json = nullptr);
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

// A program file as scan writes it (also for record --live).
struct Written {
  std::string path;
  bool written = false;
  std::string note;  // why not
};
// Writes one program unless it would replace one of the recordings `inputs` or,
// without `force`, a file that exists; `exit_code` takes the worse code.
Written WriteProgram(Session& s, const std::vector<std::string>& inputs, bool force, const std::filesystem::path& path,
                     const reader::Program& p, int& exit_code);
// Its lines in scan's report.
void PrintProgram(std::ostream& text, size_t i, const reader::Program& p, const Written& w, int takes = 1,
                  bool trace = false);
// The stem of a program without header's name: the recording's name.
std::string RecordingStem(const std::string& input);
void AddSoundCommands(CLI::App& app, int& exit_code);

// velmora help [COMMAND] and the text of --help: the formatter is set before
// the commands are added, the footer after them (a command copies it).
void SetUpHelp(CLI::App& app);
void AddHelpCommand(CLI::App& app, int& exit_code);
void FinishHelp(CLI::App& app);
// What --version prints: the program, its version and its licence.
std::string VersionText();
// A first argument that is neither a command, an option nor a file name; the
// message names the commands.
bool IsUnknownCommand(const CLI::App& app, const std::string& word);
int UnknownCommand(const CLI::App& app, const std::string& word);

// -q and -v, which every command takes. Quiet: the messages (errors) and each
// input's closing line ("IN -> OUT: OK") only, besides what the command was
// asked to print (a report of info, --json, a file to stdout). Verbose: the
// whole log, with the trace ("Trace" ticked).
enum class Loudness { Normal, Quiet, Verbose };
void AddLoudnessOptions(CLI::App& cmd, Loudness& loudness);

// --timing classic|machine: the half-wave lengths of a generated tape signal.
void AddTimingOption(CLI::App& cmd, TapeTiming& timing);
// From now on the session's status log goes to stderr (or `err`) line by line.
void EchoStatus(Session& s, std::ostream& err = std::cerr);

// Opens the window, with Load File run on `file` when one is named and
// "Trace" ticked when asked; returns the exit code.
int RunWindow(int argc, char** argv, const std::string& file = "", bool trace = false);
// `velmora FILE`: a lone argument naming a .wav or .z80 file opens the window on it.
bool OpensInWindow(const std::string& arg);

}  // namespace velmora::cli
