// SPDX-License-Identifier: GPL-3.0-or-later
// The tape map window, Save All Programs and work on a worker thread, driven
// as a user drives them.
#include "gui/tape_map_view.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <QtTest/QTest>
#include <atomic>
#include <filesystem>
#include <thread>

#include "commands/background_work.h"
#include "commands/file_dialog.h"
#include "commands/program_files.h"
#include "gui/main_window.h"
#include "state/numbers.h"
#include "support/tape_sim.h"
#include "support/test_support.h"
#include "support/wav_builder.h"
#include "support/z80_builder.h"
#include "test_application.h"

namespace velmora::gui {
namespace {

namespace fs = std::filesystem;

// Only the size and the seed go into the data, so the two ALPHA entries of the Save All test, made
// with equal arguments, stand for one program recorded twice.
test::Z80Program Named(const char* name, uint16_t load, size_t bytes, uint32_t seed) {
  test::Z80Program p;
  p.name = name;
  p.load = load;
  p.start = load;
  // The end is the address of the last byte, not one past it: load 0x0100 with 256 bytes gives
  // 0x01FF. A size of 0 would put the end below the load address.
  p.end = static_cast<uint16_t>(load + bytes - 1);
  p.data = test::PatternBytes(bytes, seed);
  return p;
}

// A stereo recording of the programs one after the other, `repeat` times.
std::string RecordPrograms(const test::TempDir& dir, const std::vector<test::Z80Program>& programs,
                           const std::string& name, int repeat = 1) {
  std::vector<test::TapeSegment> segments;
  for (const test::Z80Program& p : programs) {
    test::TapeSegment segment;
    segment.blocks = test::ProgramBlocks(p);
    segment.timing = test::EncoderTiming(2);
    // Each program gets this pause in front of it, the first one included.
    segment.pause_before_s = 0.4;
    segments.push_back(segment);
  }
  const auto tracks =
      test::RecordTape(test::TapeHalfWaves(segments), 44100, {}, {test::TapeChannel{}, test::TapeChannel{}});
  std::vector<int64_t> frames = test::Interleave(tracks[0], tracks[1]);
  // The length of one pass, taken before the vector grows, so every round below appends the first
  // pass and nothing more. The first pass is already there, hence the count from 1: repeat 3
  // appends twice and ends with 3 * once values.
  const size_t once = frames.size();
  frames.reserve(once * static_cast<size_t>(repeat));
  for (int r = 1; r < repeat; ++r) frames.insert(frames.end(), frames.begin(), frames.begin() + static_cast<std::ptrdiff_t>(once));
  const std::string path = dir.File(name);
  test::WriteFile(path, test::BuildWav({}, frames));
  return path;
}

// Drives a real main window without any box that would wait for a person. Messages are collected
// for the tests to check, and file dialogs take their answers from a queue.
class TapeMapViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Qt allows no widget before the application object exists, so this comes ahead of the window.
    test::TestApplication();
    window = std::make_unique<MainWindow>();
    window->platform().SetMessageFunction([this](const std::string& t) { messages.push_back(t); });
    // Answers are used up in the order they were queued. With none left the dialog counts as
    // cancelled, so an unexpected dialog cannot hang the test.
    window->platform().SetDialogFunction([this](const FileDialogRequest&) {
      if (answers.empty()) return FileDialogResult{FileDialogResult::Outcome::Cancelled, "", ""};
      std::string name = answers.front();
      answers.erase(answers.begin());
      return FileDialogResult{FileDialogResult::Outcome::Chosen, name, ""};
    });
    window->show();
    QApplication::processEvents();
  }
  void TearDown() override {
    for (QDialog* d : window->findChildren<QDialog*>("TapeMap")) d->close();
    QApplication::processEvents();
  }

  // The answer is queued before the click because the button's handler runs inside mouseClick and
  // may ask for the file there. A failed ASSERT leaves only this helper; the calling test goes on.
  void Click(const char* button, const std::string& answer = "") {
    if (!answer.empty()) answers.push_back(answer);
    auto* b = window->findChild<QPushButton*>(button);
    ASSERT_NE(b, nullptr) << button;
    ASSERT_TRUE(b->isEnabled()) << button;
    QTest::mouseClick(b, Qt::LeftButton);
  }
  // Returns null when no map dialog came up, so callers assert on the result before using it.
  TapeMapWidget* OpenMap() {
    window->findChild<QAction*>("mnuTapeMap")->trigger();
    QApplication::processEvents();
    auto* dialog = window->findChild<QDialog*>("TapeMap");
    return dialog ? dialog->findChild<TapeMapWidget*>("TapeMapPicture") : nullptr;
  }

  // Members are destroyed in reverse order, so the window goes before the folder object its
  // recordings came from.
  test::TempDir dir;
  std::unique_ptr<MainWindow> window;
  std::vector<std::string> messages;
  std::vector<std::string> answers;
};

TEST_F(TapeMapViewTest, ZoomAndScrollMoveAlongTheTapeAndAClickPlotsTheBlock) {
  const std::string wav =
      RecordPrograms(dir, {Named("FIRST", 0x0100, 256, 1), Named("SECOND", 0x0200, 128, 2)}, "two.wav");
  Click("cmdReadA", wav);
  TapeMapWidget* map = OpenMap();
  ASSERT_NE(map, nullptr);
  ASSERT_EQ(map->reading().report.programs.size(), 2u);
  const int64_t samples = map->reading().report.sample_count;
  auto* bar = window->findChild<QDialog*>("TapeMap")->findChild<QScrollBar*>("TapeMapScroll");
  ASSERT_NE(bar, nullptr);

  // the whole tape at first; zoomed in, a part of it, and the bar moves along
  TapeMapLayout layout = map->Layout();
  EXPECT_EQ(layout.ViewFirst(samples), 0);
  EXPECT_EQ(layout.ViewLast(samples), samples);
  EXPECT_FALSE(bar->isEnabled());
  QTest::mouseClick(window->findChild<QDialog*>("TapeMap")->findChild<QPushButton*>("ZoomIn"), Qt::LeftButton);
  QTest::mouseClick(window->findChild<QDialog*>("TapeMap")->findChild<QPushButton*>("ZoomIn"), Qt::LeftButton);
  layout = map->Layout();
  EXPECT_DOUBLE_EQ(map->Zoom(), 4.0);
  // Four times zoomed, a quarter of the tape is in view; the tolerance of two samples allows for
  // rounding at both ends.
  EXPECT_NEAR(static_cast<double>(layout.ViewLast(samples) - layout.ViewFirst(samples)), samples / 4.0, 2.0);
  EXPECT_TRUE(bar->isEnabled());
  bar->setValue(bar->maximum());
  layout = map->Layout();
  EXPECT_EQ(layout.ViewLast(samples), samples);
  // With a quarter in view at the far end, the first visible sample lies near three quarters of
  // the tape, well past the half.
  EXPECT_GT(layout.ViewFirst(samples), samples / 2);

  // zoomed onto the second program's third block, a click on it
  const reader::Program& second = map->reading().report.programs[1];
  const SampleSpan span = BlockSpan(second, 2, map->reading().report.sample_rate);
  // Back to the whole tape first, so that the column handed to ZoomBy is measured in the same
  // layout the zoom starts from.
  map->ShowWholeTape();
  const int x_whole = map->Layout().Column(span.first, samples);
  map->ZoomBy(8.0, x_whole);
  layout = map->Layout();
  // The layout has changed with the zoom, so the columns are worked out anew; halfway between the
  // block's ends keeps the click clear of its neighbours.
  const int x = (layout.Column(span.first, samples) + layout.Column(span.last, samples)) / 2;
  // A block found on track A is clicked in the upper row, even if B has it too; otherwise the
  // second row is used.
  const int row = second.blocks[2].tracks & reader::kTrackA ? 0 : 1;
  QTest::mouseClick(map, Qt::LeftButton, {}, QPoint(x, layout.row_top[row] + layout.row_height / 2));
  const Form1& f = window->session().form;
  // The span counts from 0 and its last is one past the end, while the form counts from 1 with
  // both ends included. A span of 1000 to 1500 therefore becomes From 1001 To 1500, 500 samples
  // either way.
  EXPECT_EQ(f.Von.Text, std::to_string(span.first + 1));
  EXPECT_EQ(f.Bis.Text, std::to_string(span.last));
  EXPECT_TRUE(f.LastPlot.Shown);
  EXPECT_EQ(f.LastPlot.From, span.first + 1);
  EXPECT_EQ(f.LastPlot.To, span.last);
  EXPECT_TRUE(messages.empty());

  // a click beside the rows plots nothing new
  QTest::mouseClick(map, Qt::LeftButton, {}, QPoint(x, layout.axis_top + 8));
  EXPECT_EQ(f.Von.Text, std::to_string(span.first + 1));
}

TEST_F(TapeMapViewTest, TheMapOfTheLoadedRecordingStillOpensAfterSaveFile) {
  const std::string wav = RecordPrograms(dir, {Named("KEEP", 0x0100, 96, 5)}, "keep.wav");
  Click("cmdReadA", wav);
  Click("Auswerten");
  Click("Speichern", dir.File("keep.z80"));
  ASSERT_TRUE(fs::exists(dir.File("keep.z80")));
  TapeMapWidget* map = OpenMap();
  ASSERT_NE(map, nullptr);
  // The streamed text is evaluated only when the check fails, which means there is a message, so
  // front() is not called on an empty list.
  EXPECT_TRUE(messages.empty()) << messages.front();
  EXPECT_EQ(map->reading().report.programs.size(), 1u);
}

TEST_F(TapeMapViewTest, SaveAllWritesEveryProgramUnderScansNamesAndKeepsWhatIsThere) {
  // The third program repeats the first, which forces a second file for the same name; it must
  // come out as ALPHA-2 and not replace ALPHA.
  const std::vector<test::Z80Program> programs = {Named("ALPHA", 0x0100, 128, 7), Named("BETA", 0x0300, 64, 8),
                                                  Named("ALPHA", 0x0100, 128, 7)};
  const std::string wav = RecordPrograms(dir, programs, "three.wav");
  Click("cmdReadA", wav);
  const std::string folder = dir.File("all");
  ASSERT_TRUE(window->SaveAllInto(folder));

  // the names scan gives the same tape
  const std::vector<std::string> expected = {"ALPHA.z80", "BETA.z80", "ALPHA-2.z80"};
  for (size_t i = 0; i < programs.size(); ++i) {
    SCOPED_TRACE(expected[i]);
    ASSERT_TRUE(fs::exists(fs::path(folder) / expected[i]));
    EXPECT_EQ(test::ReadFile((fs::path(folder) / expected[i]).string()), test::Z80File(programs[i]));
  }
  // again: nothing is replaced, and the log says so
  test::WriteFile((fs::path(folder) / "BETA.z80").string(), {1, 2, 3});
  ASSERT_TRUE(window->SaveAllInto(folder));
  EXPECT_EQ(test::ReadFile((fs::path(folder) / "BETA.z80").string()), (std::vector<uint8_t>{1, 2, 3}));
  EXPECT_NE(window->session().form.Status.Text.find("BETA.z80 exists; kept"), std::string::npos);
  EXPECT_TRUE(messages.empty());
}

TEST_F(TapeMapViewTest, CancelEndsTheWaitAndGivesTheCommandsBack) {
  const std::string wav = RecordPrograms(dir, {Named("ONE", 0x0100, 64, 3)}, "one.wav");
  Click("cmdReadA", wav);
  Session& s = window->session();
  const bool load_before = s.form.cmdReadA.Enabled;
  // Shared and not a plain local, because the wait may end before the worker has noticed the
  // cancel; the flag has to live as long as the work does.
  auto saw_cancel = std::make_shared<std::atomic<bool>>(false);
  auto work = std::make_shared<Work>([saw_cancel](WorkProgress& progress) {
    progress.fraction = 0.25;
    while (!progress.Cancelled()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    saw_cancel->store(true);
  });
  bool off_meanwhile = true;
  // RunInBackground blocks this function, so the check is set up beforehand and fires from the
  // event loop that runs during the wait. The locals it refers to are still alive then.
  QTimer::singleShot(50, window.get(), [&] {
    // while it runs the commands that would change its input are off
    off_meanwhile = !window->findChild<QPushButton*>("cmdReadA")->isEnabled() &&
                    !window->findChild<QPushButton*>("Normalisieren")->isEnabled() &&
                    window->findChild<QWidget*>("WorkRow")->isVisible();
    // The work loops until it is cancelled, so this click is what lets the test end.
    QTest::mouseClick(window->findChild<QPushButton*>("CancelWork"), Qt::LeftButton);
  });
  // Starts as true so that the false expected below can only come from RunInBackground.
  bool finished = true;
  RunCommand(s, [&] { finished = RunInBackground(s, "Waiting", work); });
  EXPECT_FALSE(finished);
  EXPECT_TRUE(off_meanwhile);
  EXPECT_EQ(s.form.cmdReadA.Enabled, load_before);
  EXPECT_FALSE(window->findChild<QWidget*>("WorkRow")->isVisible());
  // The worker polls every 2 ms and may stop a little after the wait is over; it is given at least
  // a second, 500 rounds of 2 ms.
  for (int i = 0; i < 500 && !saw_cancel->load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  EXPECT_TRUE(saw_cancel->load());
}

TEST_F(TapeMapViewTest, TheWindowAnswersThroughoutTheReadingOfATwentyMinuteTape) {
  // one program's signal over and over, twenty minutes of it
  const test::Z80Program p = Named("LONG", 0x0100, 1024, 11);
  const std::string once = RecordPrograms(dir, {p}, "once.wav");
  // 44 header bytes are taken off, then 4 bytes a frame, two channels of 16 bits. A file of
  // 1764044 bytes gives 1764000 / 176400 = 10 seconds.
  const double seconds_once = static_cast<double>(fs::file_size(once) - 44) / (44100.0 * 4);
  // The cast drops the fraction, so one more pass keeps the tape from falling short of twenty
  // minutes: 10 seconds a pass gives 121 passes.
  const int repeat = static_cast<int>(20 * 60 / seconds_once) + 1;
  fs::remove(once);
  const std::string wav = RecordPrograms(dir, {p}, "long.wav", repeat);
  Click("cmdReadA", wav);

  // a ping every 10 ms; the longest time between two is what the user waits
  QElapsedTimer clock;
  qint64 last = 0, longest = 0;
  int pings = 0;
  QTimer ping;
  ping.setInterval(10);
  QObject::connect(&ping, &QTimer::timeout, [&] {
    const qint64 now = clock.elapsed();
    // last starts at 0 together with the clock, so the delay before the first ping counts as a gap
    // too.
    longest = std::max(longest, now - last);
    last = now;
    ++pings;
  });
  clock.start();
  ping.start();
  TapeMapWidget* map = OpenMap();
  ping.stop();
  ASSERT_NE(map, nullptr);
  // One program fewer than recorded is accepted.
  EXPECT_GE(map->reading().report.programs.size(), static_cast<size_t>(repeat - 1));
  // Without this a window that never ran its event loop would pass, since longest would still be
  // 0.
  EXPECT_GT(pings, 0);
  EXPECT_LT(longest, 100) << pings << " pings";
  RecordProperty("longest_gap_ms", static_cast<int>(longest));
  RecordProperty("pings", pings);

  // Plot all of the twenty minutes: the points are made beside the window
  last = 0;
  longest = 0;
  pings = 0;
  clock.restart();
  ping.start();
  // The click returns only after the handler does, so pings counted here show that events were
  // handled while the command ran.
  Click("AllesZeichnen");
  ping.stop();
  EXPECT_GT(pings, 0);
  EXPECT_LT(longest, 100) << pings << " pings during Plot all";
  EXPECT_EQ(window->session().form.Bis.Text, window->session().form.Label2[1].Caption);
  RecordProperty("plot_all_longest_gap_ms", static_cast<int>(longest));
  fs::remove(wav);
}

}  // namespace
}  // namespace velmora::gui
