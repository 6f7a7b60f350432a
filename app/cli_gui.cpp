// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli.h"

#include <cctype>
#include <memory>

#include "commands/form1_handlers.h"
#include "wave/wave_header.h"

#ifdef VELMORA_WITH_GUI
#include <QApplication>
#include <QPixmap>
#include <QTimer>

#include "gui/main_window.h"
#endif
#ifdef VELMORA_WITH_SOUND
#include "sound/portaudio_device.h"
#endif

namespace velmora::cli {

#ifdef VELMORA_WITH_GUI

namespace {

std::unique_ptr<AudioDevice> MakeSoundCard() {
#ifdef VELMORA_WITH_SOUND
  return MakePortAudioDevice();
#else
  return nullptr;
#endif
}

// Renders the window without a display, after Load File on `file` (a
// recording or a ".z80" program) when given, the name taken as typed.
int Screenshot(const std::string& png, const std::string& file, bool trace) {
  if (auto why = RefuseOutput(png, {file})) {
    std::cerr << "velmora: " << *why << '\n';
    return kExitRefused;
  }
  if (!file.empty() && !NormalFileExists(file)) {
    std::cerr << "velmora: File not found: " << file << '\n';
    return kExitUnreadable;
  }
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  int argc = 1;
  char name[] = "velmora";
  char* argv[] = {name, nullptr};
  QApplication app(argc, argv);
  gui::MainWindow window;
  window.platform().SetMessageFunction([](const std::string& text) {
    std::cerr << "velmora: " << text << '\n';
  });
  window.show();
  QApplication::processEvents();
  Session& s = window.session();
  if (trace) s.form.DebugA.Value = 1;
  const bool read = file.empty() || RunStep(s, [&] { return LoadNamedFile(s, file); });
  window.SyncFromModel();
  QApplication::processEvents();
  if (!WritePng(s, window.grab().toImage(), png)) return kExitUnreadable;
  return read ? kExitOk : kExitUnreadable;
}

}  // namespace

bool OpensInWindow(const std::string& arg) {
  if (arg.size() < 5 || arg[0] == '-') return false;
  std::string ext = arg.substr(arg.size() - 4);
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext == ".wav" || ext == ".z80";
}

void AddGuiCommand(CLI::App& app, int& exit_code) {
  auto* cmd = app.add_subcommand("gui", "Open the window, on FILE when given (--screenshot: render it into a PNG)");
  auto png = std::make_shared<std::string>();
  auto file = std::make_shared<std::string>();
  cmd->add_option("--screenshot", *png, "render the window into this PNG file instead (no display needed)");
  cmd->add_option("FILE", *file, "recording (.wav) or program (.z80) to load as Load File does");
  // the window keeps its log; -q and -v speak of the terminal and of "Trace"
  auto loudness = std::make_shared<Loudness>(Loudness::Normal);
  AddLoudnessOptions(*cmd, *loudness);
  cmd->callback([png, file, loudness, &exit_code] {
    const bool trace = *loudness == Loudness::Verbose;
    if (!png->empty()) {
      exit_code = Screenshot(*png, *file, trace);
      return;
    }
    char name[] = "velmora";
    char* argv[] = {name, nullptr};
    exit_code = RunWindow(1, argv, *file, trace);
  });
}

int RunWindow(int argc, char** argv, const std::string& file, bool trace) {
  // without a display Qt would abort with a core dump; say what to do instead
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY") &&
      qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
    std::cerr << "velmora: no display to open the window on; see velmora --help for the commands\n";
    return kExitUnreadable;
  }
  QApplication app(argc, argv);
  // names the installed desktop entry, whose icon a desktop then shows for the window
  QGuiApplication::setDesktopFileName("velmora");
  // the sound card outlives the window that uses it
  std::unique_ptr<AudioDevice> sound_card = MakeSoundCard();
  gui::MainWindow window;
  window.session().audio = sound_card.get();
  if (trace) {
    window.session().form.DebugA.Value = 1;
    window.SyncFromModel();
  }
  window.show();
  // loaded once the window is up, so that the load is seen as it runs
  if (!file.empty()) QTimer::singleShot(0, &window, [&window, file] { window.OpenFile(file); });
  return app.exec();
}

#else

bool OpensInWindow(const std::string&) { return false; }

void AddGuiCommand(CLI::App&, int&) {}

int RunWindow(int, char**, const std::string&, bool) {
  std::cerr << "velmora: the window is not available in this build\n";
  return kExitUnreadable;
}

#endif

}  // namespace velmora::cli
