// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The options and the run that every command over several inputs shares:
// INPUT..., -o FILE|FOLDER, --force, -j N and --json.
#include <CLI/CLI.hpp>
#include <functional>
#include <string>
#include <vector>

#include "batch_runner.h"
#include "cli.h"
#include "cli_output.h"
#include "json_report.h"
#include "output_names.h"

namespace velmora::cli {

struct BatchArgs {
  std::vector<std::string> inputs;
  std::string output;  // -o as typed; "" for the default names
  bool force = false;
  unsigned jobs = 0;  // 0: the machine's cores
  bool json = false;
  Loudness loudness = Loudness::Normal;
  bool Quiet() const { return loudness == Loudness::Quiet; }
  bool Verbose() const { return loudness == Loudness::Verbose; }
};

// What a command needs to know of its output when it writes one.
struct OutputSpec {
  OutputKind kind;
  std::string help;      // of -o
  std::string defaults = {};  // how the default names are made, when the kind does not tell it all
};

// Adds the inputs and the batch options to `cmd`; -o and --force only when
// the command writes a file, --json only when asked.
void AddBatchOptions(CLI::App* cmd, BatchArgs& args, const std::string& input_help, const OutputSpec* output,
                     bool with_json);

// One input as the command sees it.
struct InputJob {
  const std::string& input;
  const std::string& output;  // where to write (empty for a command that writes nothing)
  Console& io;                // the only place the command prints to
  JsonReport* json;           // the report to fill with --json, else nullptr
  bool named_output = false;  // `output` is the very file named with -o, not a default name
};
using InputCommand = std::function<int(InputJob& job)>;

// Where a command's lines about its result go: when the output file itself is
// on standard output, they go to the log.
inline std::ostream& ReportStream(InputJob& job) { return OnStandardOutput(job.output) ? job.io.err : job.io.out; }

// Decides the outputs (a run that cannot be right is refused as a whole with
// exit 2), then runs `command` on every input and returns the worst exit
// code. With --json each input's report is printed, as one line, after its
// command has run. `kind` is ignored for a command that writes nothing.
int RunBatch(const std::string& command_name, const BatchArgs& args, const OutputKind* kind,
             const InputCommand& command);

}  // namespace velmora::cli
