// SPDX-License-Identifier: GPL-3.0-or-later
// Plot all on a 5-minute stereo recording: from the click to painted boxes.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QVBoxLayout>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "gui/curve_box.h"
#include "gui/plot_image_platform.h"
#include "commands/form1_handlers.h"
#include "commands/headless_platform.h"
#include "session/session.h"

namespace {

using namespace velmora;

// Times the PlotAll command on a synthetic stereo recording of 13,230,000 samples per channel,
// once into offscreen images and once into two widgets. Both benchmarks start Qt through App, fill
// a session with FillRecording and issue the click inside the loop. WidgetPlatform passes the
// drawing calls on to the widgets. Messages gathered by the platform are looked at after the loop,
// and the first one turns the run into an error.
constexpr int kSamples = 44100 * 300;

// Creates the application on the first call and returns the same one later, since Qt allows one
// per process.
QApplication& App() {
  if (!QApplication::instance()) {
    // Has to be set before the constructor runs, which picks the platform plugin; a value already
    // in the environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // QApplication keeps referring to argc and argv for its whole life, hence static storage.
    static int argc = 1;
    static char name[] = "plot_bench";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);
  }
  return *qApp;
}

// A tape-like signal: half-waves of 9 to 22 samples at about +-28000, the
// channels slightly different.
void FillRecording(Session& s, const std::string& file) {
  std::ofstream(file) << "x";
  s.form.txtReadF.Text = file;
  s.state.WaveInfo.Channels = 2;
  // One element more than there are samples, because they are counted from 1; element 0 stays
  // zero.
  s.state.ChannelA.assign(kSamples + 1, 0);
  s.state.ChannelB.assign(kSamples + 1, 0);
  uint32_t seed = 12345;
  int sign = 1;
  for (int i = 1; i <= kSamples;) {
    seed = seed * 1103515245u + 12345u;
    const int length = 9 + static_cast<int>((seed >> 16) % 14);
    for (int k = 0; k < length && i <= kSamples; ++k, ++i) {
      // The level falls within each half-wave: one of 22 samples ends at 28000 - 300 * 21 = 21700
      // here and at 20750 on the other channel.
      s.state.ChannelA[i] = static_cast<int16_t>(sign * (28000 - 300 * k));
      s.state.ChannelB[i] = static_cast<int16_t>(sign * (26000 - 250 * k));
    }
    sign = -sign;
  }
  s.form.Label2[1].Caption = std::to_string(kSamples);
  s.form.Amplitude.Text = "28000";
}

std::string TempFile() { return (std::filesystem::temp_directory_path() / "velmora_plot_bench.wav").string(); }

// The offscreen images the command line saves.
void BM_PlotAllImages(benchmark::State& state) {
  App();
  gui::PlotImagePlatform platform{Form1{}};
  platform.RecordDrawing = false;
  Session s(platform);
  FillRecording(s, TempFile());
  for (auto _ : state) {
    Click(s, Command::PlotAll);
    benchmark::DoNotOptimize(platform.image(CurveBox::Picture2).constBits());
  }
  if (!platform.messages.empty()) state.SkipWithError(platform.messages.front().c_str());
}

// Two curve box widgets in a window, the way the main window forwards the
// drawing calls; the time includes painting the widgets.
class WidgetPlatform : public HeadlessPlatform {
 public:
  explicit WidgetPlatform(QWidget* window) : a(gui::CurveBoxBackground(CurveBox::Picture1), window),
                                             b(gui::CurveBoxBackground(CurveBox::Picture2), window) {}
  gui::CurveBoxWidget& box(CurveBox c) { return c == CurveBox::Picture1 ? a : b; }
  void DoEvents() override { QApplication::processEvents(); }
  void Cls(CurveBox c) override { box(c).Cls(); }
  void PSet(CurveBox c, int x, int y) override { box(c).PSet(x, y); }
  void Polyline(CurveBox c, const PlotPoint* p, int n) override { box(c).Polyline(p, n); }
  void Refresh(CurveBox c) override { box(c).RefreshBox(); }
  gui::CurveBoxWidget a, b;
};

void BM_PlotAllWidgets(benchmark::State& state) {
  App();
  QWidget window;
  WidgetPlatform platform(&window);
  auto* layout = new QVBoxLayout(&window);
  layout->addWidget(&platform.a);
  layout->addWidget(&platform.b);
  platform.a.setFixedSize(732, 90);
  platform.b.setFixedSize(732, 90);
  window.show();
  QApplication::processEvents();
  Session s(platform);
  FillRecording(s, TempFile());
  for (auto _ : state) {
    Click(s, Command::PlotAll);
    // repaint paints at once, where update would only queue the work, so the painting falls inside
    // the timed pass.
    platform.a.repaint();
    platform.b.repaint();
  }
  // The boxes are members of platform, but the layout made them children of the window, and a Qt
  // parent deletes its children; they are detached before either is destroyed.
  layout->removeWidget(&platform.a);
  layout->removeWidget(&platform.b);
  platform.a.setParent(nullptr);
  platform.b.setParent(nullptr);
  if (!platform.messages.empty()) state.SkipWithError(platform.messages.front().c_str());
}

BENCHMARK(BM_PlotAllImages)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3)->Repetitions(7);
BENCHMARK(BM_PlotAllWidgets)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3)->Repetitions(7);

}  // namespace
