// SPDX-License-Identifier: GPL-3.0-or-later
#include <climits>
#include <memory>
#include <optional>

#include "cli.h"
#include "cli_batch.h"

#ifdef VELMORA_WITH_GUI
#include <QGuiApplication>
#include <QPalette>

#include "gui/plot_image_platform.h"
#include "commands/form1_handlers.h"
#include "wave/wave_header.h"
#endif

namespace velmora::cli {

namespace {

struct PlotOptions {
  BatchArgs batch;
  std::optional<int> from, to, amplitude;
  bool all = false;
};

#ifdef VELMORA_WITH_GUI

// Loads the recording and plots it as a user of the window would, then saves
// both curve boxes as one picture. Each input draws into images of its own,
// which QPainter allows on any thread.
int PlotInput(const PlotOptions& o, InputJob& job) {
  gui::PlotImagePlatform platform{Form1{}};
  platform.RecordDrawing = false;
  std::ostream& err = job.io.err;
  platform.OnMessage = [&err](const std::string& text) { err << "velmora: " << text << '\n'; };
  Session s(platform);
  Form_Load(s);
  if (o.batch.Verbose()) {
    s.form.DebugA.Value = 1;
    EchoStatus(s, err);
  }
  if (auto why = RefuseOutput(job.output, {job.input})) {
    err << "velmora: " << *why << '\n';
    return kExitRefused;
  }
  if (!NormalFileExists(job.input)) {
    err << "velmora: File not found: " << job.input << '\n';
    return kExitUnreadable;
  }
  // the picture needs the samples only
  const bool read = RunStep(s, [&] { return LoadChosenFile(s, job.input, FileKind::Wave, {}, false); });
  CommandButton& button = o.all ? s.form.AllesZeichnen : s.form.CPlot;
  if (!read || !button.Enabled || s.state.WaveInfo.Channels == 0) {
    err << "velmora: " << job.input << " is not a recording that can be plotted\n";
    return kExitUnreadable;
  }

  if (o.amplitude) s.form.Amplitude.Text = std::to_string(*o.amplitude);
  // Load File's header search leaves From and To on the block it read; the
  // command's own defaults are the window's first range
  s.form.Von.Text = std::to_string(o.from.value_or(1));
  s.form.Bis.Text = std::to_string(o.to.value_or(1000));
  const size_t messages_before = platform.messages.size();
  Click(s, o.all ? Command::PlotAll : Command::Plot);
  // a range the plot refused draws nothing worth keeping: the old picture stays
  if (platform.messages.size() != messages_before) {
    err << "velmora: nothing plotted; " << job.output << " is left as it was\n";
    return kExitRefused;
  }
  if (!WritePng(s, platform.Composed(), job.output)) return kExitUnreadable;
  job.io.written = job.output;
  return kExitOk;
}

int RunPlot(const PlotOptions& o) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  int qt_argc = 1;
  char qt_name[] = "velmora";
  char* qt_argv[] = {qt_name, nullptr};
  QGuiApplication app(qt_argc, qt_argv);
  // the palette is set up on first use; that must not happen on several threads at once
  (void)QGuiApplication::palette();
  const OutputKind kind = OutputKind::Picture;
  return RunBatch("plot", o.batch, &kind, [&](InputJob& job) { return PlotInput(o, job); });
}

#else

int RunPlot(const PlotOptions&) {
  std::cerr << "velmora: plotting needs the window, which is not in this build\n";
  return kExitUnreadable;
}

#endif

}  // namespace

void AddPlotCommand(CLI::App& app, int& exit_code) {
  auto* cmd = app.add_subcommand("plot", "Draw both channels of a recording into a PNG, as Plot or Plot all");
  auto o = std::make_shared<PlotOptions>();
  const OutputSpec output{OutputKind::Picture, "PNG to write, whatever its name (- for stdout)"};
  AddBatchOptions(cmd, o->batch, "recording (WAV, or any format libsndfile reads)", &output, false);
  cmd->add_option("--from", o->from, "first sample, a whole number from 1 (default: 1)")
      ->check(CLI::Range(1, INT32_MAX));
  cmd->add_option("--to", o->to, "last sample, a whole number from 2 (default: 1000)")
      ->check(CLI::Range(2, INT32_MAX));
  cmd->add_option("--amplitude", o->amplitude,
                  "amplitude at the top of a curve box, a whole number from 1 to 32767 (default: the measured peak)")
      ->check(CLI::Range(1, 32767));
  cmd->add_flag("--all", o->all, "Plot all: the whole recording (From and To are ignored)");
  cmd->callback([o, &exit_code] { exit_code = RunPlot(*o); });
}

}  // namespace velmora::cli
