// SPDX-License-Identifier: GPL-3.0-or-later
// velmora help [COMMAND], the text of --help, and what an unknown command is
// told.
#include <sys/stat.h>

#include <memory>

#include "cli.h"

namespace velmora::cli {

namespace {

// Produces the help texts and the reply to a word that names no command. The top-level help is
// built by CLI11 with the usage line replaced by the formatter below and this text set as its
// footer, while help for one command comes from that command's own subcommand object. One lookup
// serves both the help command and the test for unknown words, so the two agree on what a command
// is. Help goes to standard output, the unknown-command reply to standard error.
constexpr const char* kEntryPoints = R"(
Starting Velmora:
  velmora                      open the window
  velmora FILE                 open the window with FILE (.wav or .z80) loaded, as Load File does
  velmora gui [FILE]           the same; with --screenshot PNG the window is drawn into PNG instead
  velmora COMMAND ...          run one command of the window without it (the list above)
  velmora help [COMMAND]       this text, or the options of one command (as COMMAND --help)

decode, encode, normalize, plot and info take several inputs:
velmora decode *.wav -o out/
  without -o each result is written beside its input under a default name
  (decode: NAME.z80, with --no-header NAME.bin; encode: NAME.wav; normalize:
  NAME.norm.wav; plot: NAME.png), which is not replaced when it exists unless
  --force is given; -o FILE writes that file (one input), replacing it;
  -o FOLDER writes the default names into that folder. The inputs are worked
  on side by side (-j N at most N at once, the machine's cores by default);
  each one is reported on its own line, then a summary.
--json (info, decode, encode) prints one JSON object per input on stdout and
the log on stderr; README.md lists the members.
-q (every command) prints only the messages and each input's closing line
(IN -> OUT: OK); -v prints the whole log with the trace ("Trace" ticked).

Exit codes: 0 done; 1 done, but the result is not right ("File is not OK!!!",
"Missing Header!"); 2 nothing usable: an input that cannot be read, an output
that cannot be written, a refused option. Of several inputs the worst counts.)";

// The top-level usage names the entry points, not "[OPTIONS] SUBCOMMAND".
class Formatter : public CLI::Formatter {
 public:
  std::string make_usage(const CLI::App* app, std::string name) const override {
    // Only the root app has no parent; a subcommand falls through to CLI11's usage line, which
    // shows its own options.
    if (app->get_parent() == nullptr) return "Usage: velmora [FILE | COMMAND [ARGS...] | help [COMMAND]]\n";
    return CLI::Formatter::make_usage(app, std::move(name));
  }
};

std::vector<std::string> CommandNames(const CLI::App& app) {
  std::vector<std::string> names;
  // The filter that accepts everything is needed: without one, CLI11 returns just the subcommands
  // parsed on this command line, not those registered.
  for (const CLI::App* sub : app.get_subcommands([](const CLI::App*) { return true; })) {
    names.push_back(sub->get_name());
  }
  return names;
}

const CLI::App* FindCommand(const CLI::App& app, const std::string& word) {
  for (const CLI::App* sub : app.get_subcommands([](const CLI::App*) { return true; })) {
    // check_name also accepts a subcommand's aliases, which comparing with get_name would miss.
    // The pointer returned belongs to the app.
    if (sub->check_name(word)) return sub;
  }
  return nullptr;
}

}  // namespace

std::string VersionText() {
  return std::string("velmora ") + VELMORA_VERSION +
         "\n"
         "Copyright (C) 2026 The Velmora developers\n"
         "License GPL-3.0-or-later: GNU GPL version 3 or later <https://www.gnu.org/licenses/gpl.html>\n"
         "This is free software: you are free to change and redistribute it.\n"
         "There is NO WARRANTY, to the extent permitted by law.";
}

void SetUpHelp(CLI::App& app) {
  app.formatter(std::make_shared<Formatter>());
}

void AddHelpCommand(CLI::App& app, int& exit_code) {
  auto* cmd = app.add_subcommand("help", "Show this text, or the options of one command");
  auto command = std::make_shared<std::string>();
  cmd->add_option("COMMAND", *command, "the command to explain");
  // The callback runs during parsing, after this function has returned: the shared pointer keeps
  // the option's string alive until then, while app and exit_code are held by reference and must
  // outlive the parse.
  cmd->callback([&app, command, &exit_code] {
    if (command->empty()) {
      // app.help() would describe the command being run, which is this one
      std::cout << app.get_formatter()->make_help(&app, app.get_name(), CLI::AppFormatMode::Normal);
      exit_code = kExitOk;
      return;
    }
    const CLI::App* sub = FindCommand(app, *command);
    if (!sub) {
      exit_code = UnknownCommand(app, *command);
      return;
    }
    // The app's name goes in as prefix, so the usage line shows the command behind the program's
    // name.
    std::cout << sub->help(app.get_name());
    exit_code = kExitOk;
  });
}

void FinishHelp(CLI::App& app) { app.footer(kEntryPoints); }

bool IsUnknownCommand(const CLI::App& app, const std::string& word) {
  // The empty test comes first because front() on an empty string is undefined.
  if (word.empty() || word.front() == '-' || FindCommand(app, word)) return false;
  // a name that could be a file is the window's `velmora FILE`
  if (word.find('.') != std::string::npos || word.find('/') != std::string::npos) return false;
  struct stat st {};
  // A bare word still counts as a file if one of that name exists: "tape" is unknown only when
  // stat finds nothing called that in the current folder.
  return ::stat(word.c_str(), &st) != 0;
}

int UnknownCommand(const CLI::App& app, const std::string& word) {
  std::cerr << "velmora: there is no command " << word << "; the commands are:";
  const std::vector<std::string> names = CommandNames(app);
  for (size_t i = 0; i < names.size(); ++i) std::cerr << (i == 0 ? " " : ", ") << names[i];
  std::cerr << "\n(velmora help COMMAND explains one of them)\n";
  return kExitUnreadable;
}

}  // namespace velmora::cli
