// SPDX-License-Identifier: GPL-3.0-or-later
// Record Z1013 in the window, reading the tape while it plays: the map opens
// and grows, "Stop when complete" ends the recording, Save File writes the
// program read.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QtTest/QTest>

#include "commands/live_recording.h"
#include "gui/main_window.h"
#include "gui/tape_map_view.h"
#include "sound/fake_audio_device.h"
#include "support/tape_sim.h"
#include "support/test_support.h"
#include "support/z80_builder.h"
#include "test_application.h"

namespace velmora::gui {
namespace {

// Plays a simulated stereo tape with two programs into the main window and follows the recording
// to its end. The tape is built first and handed to the session as its audio device, then clicks
// start the recording. A loop plays half a second, waits until the live reading has caught up and
// counts the blocks on the map. Once the first program is complete the recording has to stop by
// itself, and Save File has to write that program.
constexpr int64_t kRate = 44100;

// The end address is inclusive: 8 blocks from 0x0100 are 256 bytes and end at 0x01FF.
test::Z80Program Named(const char* name, uint16_t load, int blocks, uint32_t seed) {
  test::Z80Program p;
  p.name = name;
  p.load = load;
  p.start = load;
  p.end = static_cast<uint16_t>(load + 32 * blocks - 1);
  p.data = test::PatternBytes(static_cast<size_t>(32 * blocks), seed);
  return p;
}

TEST(LiveRecordingView, TheMapGrowsWhileRecordingAndStopWhenCompleteEndsIt) {
  test::TestApplication();
  test::TempDir dir;
  MainWindow window;
  std::vector<std::string> answers{dir.File("read.z80")};
  // No message is expected here, so one that appears fails the test and shows its text.
  window.platform().SetMessageFunction([](const std::string& t) { ADD_FAILURE() << t; });
  window.platform().SetDialogFunction([&answers](const FileDialogRequest&) {
    if (answers.empty()) return FileDialogResult{FileDialogResult::Outcome::Cancelled, "", ""};
    std::string name = answers.front();
    answers.erase(answers.begin());
    return FileDialogResult{FileDialogResult::Outcome::Chosen, name, ""};
  });
  window.show();
  QApplication::processEvents();

  const test::Z80Program first = Named("FIRST", 0x0100, 8, 1), second = Named("SECOND", 0x3000, 4, 2);
  test::TapeAudioDevice device;
  std::vector<test::TapeSegment> segments(2);
  segments[0].blocks = test::ProgramBlocks(first);
  segments[1].blocks = test::ProgramBlocks(second);
  for (test::TapeSegment& seg : segments) {
    seg.timing = test::EncoderTiming(2);
    seg.pause_before_s = 3.0;
  }
  const auto tracks = test::RecordTape(test::TapeHalfWaves(segments), kRate, {}, {test::TapeChannel{}, test::TapeChannel{}});
  // The device's tape holds the two channels interleaved, one sample of each per frame.
  for (size_t i = 0; i < tracks[0].size(); ++i) {
    device.tape.push_back(tracks[0][i]);
    device.tape.push_back(tracks[1][i]);
  }
  Session& s = window.session();
  s.audio = &device;
  s.settings.RecordingFolder = dir.path().string();

  auto* box = window.findChild<QCheckBox*>("StopWhenComplete");
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->text(), "Stop when complete");
  // A QCheckBox reacts only on its box and text, and the widget may be wider than both, so the
  // click goes 8 pixels from the left edge.
  QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));
  EXPECT_EQ(s.form.StopWhenComplete.Value, 1);
  auto* record = window.findChild<QPushButton*>("Save");
  QTest::mouseClick(record, Qt::LeftButton);
  ASSERT_EQ(record->text(), "EndRecord");

  // the deck plays half a second at a time; the window looks on its own
  size_t largest_map = 0;
  bool grew_while_recording = false;
  while (s.state.Recording && device.played < device.Frames()) {
    device.Play(kRate / 2);
    SettleLiveReading(s);
    // The next half second is played only after the reading covers as many samples as the device
    // has played, or the recording has ended. Without this wait the tape could run ahead of the
    // map.
    ASSERT_TRUE(QTest::qWaitFor([&] {
      const TapeReading* r = LiveTapeReading(s);
      return !s.state.Recording || (r && r->report.sample_count == device.played);
    }, 5000));
    SettleLiveReading(s);
    auto* dialog = window.findChild<QDialog*>("LiveTapeMap");
    if (!dialog || !s.state.Recording) continue;
    const TapeMapWidget* map = dialog->findChild<TapeMapWidget*>("TapeMapPicture");
    ASSERT_NE(map, nullptr);
    size_t blocks = 0;
    for (const reader::Program& p : map->reading().report.programs) blocks += p.blocks.size();
    // Growth needs an earlier count above zero: going from 0 to 3 blocks is only the map's first
    // appearance, going from 3 to 6 counts.
    grew_while_recording = grew_while_recording || (blocks > largest_map && largest_map > 0);
    largest_map = std::max(largest_map, blocks);
  }
  EXPECT_TRUE(grew_while_recording);
  // The loop also ends when the tape runs out, with the recording still on; this tells the two
  // endings apart.
  ASSERT_FALSE(s.state.Recording) << "the recording was not ended by the program";
  QTest::qWait(250);  // a tick after the stop shows the reading of all of it
  EXPECT_EQ(record->text(), "RecordZ1013");
  EXPECT_LT(device.played, device.Frames());  // the second program had not come yet
  auto* dialog = window.findChild<QDialog*>("LiveTapeMap");
  ASSERT_NE(dialog, nullptr);
  const TapeMapWidget* map = dialog->findChild<TapeMapWidget*>("TapeMapPicture");
  ASSERT_FALSE(map->reading().report.programs.empty());
  EXPECT_TRUE(map->reading().report.programs.front().complete);
  // The text looked for has no closing quote, so whatever follows FIRST in the status line is left
  // open.
  EXPECT_NE(window.findChild<QPlainTextEdit*>("Status")->toPlainText().indexOf("Read while recording: \"FIRST"), -1);

  // Save File writes the program read
  QTest::mouseClick(window.findChild<QPushButton*>("Speichern"), Qt::LeftButton);
  EXPECT_EQ(test::ReadFile(dir.File("read.z80")), test::Z80File(first));
  dialog->close();
  QApplication::processEvents();
}

}  // namespace
}  // namespace velmora::gui
