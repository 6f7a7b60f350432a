// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include "gui/curve_box.h"
#include "gui/plot_image_platform.h"
#include "commands/form1_handlers.h"
#include "session/session.h"
#include "support/test_support.h"
#include "test_application.h"

namespace velmora {
namespace {

QApplication& App() { return test::TestApplication(); }

bool IsInk(const QImage& image, int x, int y) { return image.pixelColor(x, y) == gui::CurvePenColour(); }

// A square wave: +40 for samples 1 to 500, -40 for 501 to 1000 on channel A,
// the opposite on B. With Amplitude 44.5 a unit is one pixel, so A runs along
// row 5 and then row 85 of the 732 x 90 boxes, B the other way round.
struct SquareWave {
  test::TempDir dir;
  gui::PlotImagePlatform platform{Form1{}};
  Session s{platform};
  SquareWave() {
    App();
    const std::string file = dir.File("square.wav");
    test::WriteFile(file, {0});
    s.form.txtReadF.Text = file;
    s.form.Amplitude.Text = "44.5";
    s.state.WaveInfo.Channels = 2;
    s.state.ChannelA.assign(1001, 0);
    s.state.ChannelB.assign(1001, 0);
    for (int i = 1; i <= 1000; ++i) {
      s.state.ChannelA[i] = i <= 500 ? 40 : -40;
      s.state.ChannelB[i] = static_cast<int16_t>(-s.state.ChannelA[i]);
    }
    s.form.Label2[1].Caption = "1000";
  }
  // column of step k for From 1 To 1000: 15 + 702 / 999 * k
  static int Column(int step) { return qRound(15 + 702.0 / 999.0 * step); }
};

TEST(PlotGui, KnownSignalLandsOnTheExpectedPixelsOfBothBoxes) {
  SquareWave w;
  ASSERT_TRUE(Click(w.s, Command::Plot));
  ASSERT_TRUE(w.platform.messages.empty());
  const QImage& a = w.platform.image(CurveBox::Picture1);
  const QImage& b = w.platform.image(CurveBox::Picture2);
  ASSERT_EQ(a.size(), QSize(732, 90));
  ASSERT_EQ(b.size(), QSize(732, 90));

  for (int step : {2, 100, 250, 499}) {
    SCOPED_TRACE(step);
    const int x = SquareWave::Column(step);
    EXPECT_TRUE(IsInk(a, x, 5));
    EXPECT_FALSE(IsInk(a, x, 85));
    EXPECT_FALSE(IsInk(a, x, 45));
    EXPECT_TRUE(IsInk(b, x, 85));
    EXPECT_FALSE(IsInk(b, x, 5));
  }
  for (int step : {502, 750, 998}) {
    SCOPED_TRACE(step);
    const int x = SquareWave::Column(step);
    EXPECT_TRUE(IsInk(a, x, 85));
    EXPECT_FALSE(IsInk(a, x, 5));
    EXPECT_TRUE(IsInk(b, x, 5));
  }
  // the jump from +40 to -40 crosses the middle row between steps 500 and 501
  bool crossed_a = false, crossed_b = false;
  for (int x = SquareWave::Column(500); x <= SquareWave::Column(501); ++x) {
    crossed_a |= IsInk(a, x, 45);
    crossed_b |= IsInk(b, x, 45);
  }
  EXPECT_TRUE(crossed_a);
  EXPECT_TRUE(crossed_b);
  // nothing left of the first point or right of the point before sample 1000
  for (int y = 0; y < 90; ++y) {
    EXPECT_FALSE(IsInk(a, SquareWave::Column(1) - 1, y));
    EXPECT_FALSE(IsInk(a, SquareWave::Column(999) + 1, y));
  }
}

TEST(PlotGui, LinesAreOnePixelWithoutAntialiasing) {
  SquareWave w;
  ASSERT_TRUE(Click(w.s, Command::Plot));
  for (CurveBox box : {CurveBox::Picture1, CurveBox::Picture2}) {
    const QImage& image = w.platform.image(box);
    const QColor background = gui::CurveBoxBackground(box);
    int ink_in_column = 0;
    for (int y = 0; y < image.height(); ++y) {
      for (int x = 0; x < image.width(); ++x) {
        const QColor c = image.pixelColor(x, y);
        ASSERT_TRUE(c == background || c == gui::CurvePenColour()) << x << "," << y;
      }
      ink_in_column += IsInk(image, SquareWave::Column(300), y);
    }
    EXPECT_EQ(ink_in_column, 1);
  }
}

TEST(PlotGui, PlotAllOfALongRecordingFillsTheColumnsItSweeps) {
  SquareWave w;
  // 200000 samples of a tape-like tone: 10 samples up, 10 down
  w.s.state.ChannelA.assign(200001, 0);
  w.s.state.ChannelB.assign(200001, 0);
  for (int i = 1; i <= 200000; ++i) {
    w.s.state.ChannelA[i] = (i / 10) % 2 ? 40 : -40;
    w.s.state.ChannelB[i] = static_cast<int16_t>(i < 100000 ? 0 : w.s.state.ChannelA[i]);
  }
  w.s.form.Label2[1].Caption = "200000";
  ASSERT_TRUE(Click(w.s, Command::PlotAll));
  const QImage& a = w.platform.image(CurveBox::Picture1);
  const QImage& b = w.platform.image(CurveBox::Picture2);
  for (int y = 5; y <= 85; ++y) {
    EXPECT_TRUE(IsInk(a, 100, y)) << y;
    EXPECT_TRUE(IsInk(b, 600, y)) << y;
  }
  // channel B is silent in its first half: only the middle row
  EXPECT_TRUE(IsInk(b, 100, 45));
  EXPECT_FALSE(IsInk(b, 100, 44));
  EXPECT_FALSE(IsInk(b, 100, 46));
}

TEST(PlotGui, CurveBoxWidgetPaintsItsKeptImage) {
  App();
  gui::CurveBoxWidget box(Qt::white);
  box.resize(200, 60);
  box.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
  const PlotPoint points[] = {{10, 10}, {10, 50}, {150, 50}};
  box.Cls();
  box.Polyline(points, 3);
  box.PSet(190, 5);
  box.RefreshBox();
  const QImage shown = box.grab().toImage();
  ASSERT_EQ(shown.size(), QSize(200, 60));
  EXPECT_EQ(shown.pixelColor(10, 30), QColor(Qt::black));
  EXPECT_EQ(shown.pixelColor(149, 50), QColor(Qt::black));
  EXPECT_EQ(shown.pixelColor(150, 50), QColor(Qt::white));  // the last point is not part of the line
  EXPECT_EQ(shown.pixelColor(190, 5), QColor(Qt::black));
  EXPECT_EQ(shown.pixelColor(100, 30), QColor(Qt::white));
  box.Cls();
  EXPECT_EQ(box.grab().toImage().pixelColor(10, 30), QColor(Qt::white));
}

}  // namespace
}  // namespace velmora
