// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli_batch.h"

#include <iostream>

#include "progress.h"

namespace velmora::cli {

namespace {

constexpr int kRefused = 2;

}  // namespace

// The options keep references to `args`, so it must outlive the parse; decode and encode hold it
// in a shared_ptr that their callback captures.
void AddBatchOptions(CLI::App* cmd, BatchArgs& args, const std::string& input_help, const OutputSpec* output,
                     bool with_json) {
  cmd->add_option("IN", args.inputs, input_help + " (several may be given)")->required();
  if (output) {
    const std::string defaults = output->defaults.empty()
                                     ? DefaultOutputName("NAME.x", output->kind) + " beside each input"
                                     : output->defaults;
    cmd->add_option("-o,--output", args.output,
                    output->help + "; a folder takes the default names (default: " + defaults + ")");
    cmd->add_flag("--force", args.force, "replace a file of the default name that exists already");
  }
  // An explicit 0 is rejected, so `jobs` is 0 only when -j is absent, and RunInputs then picks the
  // number.
  cmd->add_option("-j,--jobs", args.jobs, "inputs worked on at once (default: the machine's cores)")
      ->check(CLI::PositiveNumber);
  if (with_json) cmd->add_flag("--json", args.json, "print one JSON object per input on stdout, the log on stderr");
  AddLoudnessOptions(*cmd, args.loudness);
}

int RunBatch(const std::string& command_name, const BatchArgs& args, const OutputKind* kind,
             const InputCommand& command) {
  // Stays empty when `kind` is null, so each look into its targets below is guarded by `kind`.
  OutputPlan plan;
  if (kind) {
    if (args.json && args.output == "-") {
      std::cerr << "velmora: --json and -o - would both write to standard output\n";
      return kRefused;
    }
    plan = PlanOutputs(args.inputs, args.output, *kind, args.force);
    if (!plan.error.empty()) {
      std::cerr << "velmora: " << plan.error << '\n';
      return kRefused;
    }
  }
  const std::string no_output;
  // May run on several threads at once: it only reads the shared arguments and plan, and has its
  // own report and job. `command` must bear concurrent calls too.
  const InputWork work = [&](size_t index, Console& io) {
    const std::string& input = args.inputs[index];
    JsonReport report(command_name, input);
    int code = kRefused;
    // A refusal here concerns this input alone: the code stays 2, its command is not run, and the
    // others go on.
    if (kind && !plan.targets[index].refusal.empty()) {
      io.err << "velmora: " << plan.targets[index].refusal << '\n';
      report.AddMessage(plan.targets[index].refusal);
    } else {
      InputJob job{input, kind ? plan.targets[index].path : no_output, io, args.json ? &report : nullptr,
                   kind && plan.targets[index].named};
      code = command(job);
    }
    // Done for a refused input too, and through the input's own console, so the objects of several
    // inputs come out in input order.
    if (args.json) {
      if (!io.written.empty()) report.SetOutput(io.written);
      report.Write(io.out, code);
    }
    return code;
  };
  // a long run over several inputs shows how far it is on a terminal
  ProgressReporter bar({"", 0, 1.0});
  const RunProgress progress{
      [&bar](size_t done, size_t count) {
        // 3 of 4 inputs done give the label "3/4 inputs" and the fraction 0.75; `count` is at
        // least 2, as RunInputs reports no progress for fewer.
        bar.SetLabel(std::to_string(done) + "/" + std::to_string(count) + " inputs");
        bar.Update(static_cast<double>(done) / static_cast<double>(count));
      },
      [&bar] { bar.Clear(); },
      [&bar] { bar.Finish(); },
  };
  return RunInputs(args.inputs, args.jobs, work, std::cout, std::cerr, args.Quiet() ? nullptr : &progress,
                   args.Quiet());
}

}  // namespace velmora::cli
