// SPDX-License-Identifier: GPL-3.0-or-later
#include "display/plot.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "commands/form1_handlers.h"
#include "commands/headless_platform.h"
#include "display/raster.h"
#include "session/session.h"
#include "support/test_support.h"

namespace velmora {
namespace {

using Kind = HeadlessPlatform::DrawCall::Kind;

// Box of the model's default size: 732 x 90 pixels, so OffsetX 15 (2 % of
// 732 rounded), OffsetY 45, a vertical margin of 1 and 702 pixels of width.
constexpr int kOffsetX = 15, kOffsetY = 45, kPlotWidth = 702, kPlotHeight = 89;

// Multiplying by 7 modulo 81 runs through every value from -40 to 40 before repeating, so
// neighbouring samples differ and a shift by one sample shows up as a wrong row. Sample 1 gives 7
// - 40 = -33, which at one pixel per unit lands on row 45 + 33 = 78.
int16_t SampleA(int i) { return static_cast<int16_t>((i * 7) % 81 - 40); }

// A session ready to plot without any decoding: the buffers, the sample count and the form texts
// are set directly, and the tests then click Plot and read the calls the headless platform
// recorded. Tests that leave Von and Bis alone rely on the form's own default range.
struct PlotFixture {
  test::TempDir dir;
  HeadlessPlatform platform;
  Session s{platform};

  PlotFixture(int samples, int channels) {
    const std::string file = dir.File("rec.wav");
    // One byte is enough: plotting wants the named file to exist, but takes its samples from the
    // buffers below.
    test::WriteFile(file, {0});
    s.form.txtReadF.Text = file;
    s.state.WaveInfo.Channels = static_cast<int16_t>(channels);
    // Samples count from 1, so a recording of n samples needs n + 1 cells and cell 0 stays unused.
    s.state.ChannelA.assign(samples + 1, 0);
    s.state.ChannelB.assign(samples + 1, 0);
    for (int i = 1; i <= samples; ++i) {
      s.state.ChannelA[i] = SampleA(i);
      // Channel B mirrors channel A, so a box drawn from the wrong channel gives wrong rows. In a
      // mono recording B stays at zero.
      if (channels == 2) s.state.ChannelB[i] = static_cast<int16_t>(-SampleA(i));
    }
    // This caption is where the program keeps the number of samples; Plot all takes the end of its
    // range from it.
    s.form.Label2[1].Caption = std::to_string(samples);
    s.form.Amplitude.Text = "44.5";  // a = 89: one pixel per unit, rows are 45 - sample
  }

  // Picks the calls of one kind for one box and keeps their order, so the Polyline calls come back
  // piece by piece as they were drawn.
  std::vector<HeadlessPlatform::DrawCall> Calls(CurveBox box, Kind kind) const {
    std::vector<HeadlessPlatform::DrawCall> out;
    for (const auto& c : platform.draw_calls)
      if (c.box == box && c.kind == kind) out.push_back(c);
    return out;
  }
};

// One plot with the scale and the polylines it must give. The count follows the typed range while
// the pieces follow the samples that exist: from 0 to 1000 the scale divides by 1000, yet only
// samples 1 to 999 are points.
struct PlotCase {
  const char* name;
  int samples;
  int channels;
  const char* from_text;
  const char* to_text;
  const char* amplitude;
  bool plot_all;
  int plot_count;                         // PlotCount from the text values
  int first_sample;                       // sample of point 0
  std::vector<std::pair<int, int>> pieces;  // (start index, points) of each Polyline call
  int amplitude_divisor;                  // the a of the vertical scale
};

// GoogleTest finds this overload by the argument's type and prints the case name in failure
// messages instead of the raw bytes of the struct. It must stay in the same namespace as the
// struct.
void PrintTo(const PlotCase& c, std::ostream* os) { *os << c.name; }

class PlotCases : public ::testing::TestWithParam<PlotCase> {};

// Recomputes each checked pixel from the scale the form reports, after checking that scale against
// the box size. An error in the scale is thus reported apart from an error in the points.
TEST_P(PlotCases, ScaleAndPointsOfBothBoxes) {
  const PlotCase& c = GetParam();
  PlotFixture fx(c.samples, c.channels);
  Form1& f = fx.s.form;
  f.Von.Text = c.from_text;
  f.Bis.Text = c.to_text;
  f.Amplitude.Text = c.amplitude;
  ASSERT_TRUE(Click(fx.s, c.plot_all ? Command::PlotAll : Command::Plot));

  EXPECT_TRUE(fx.platform.messages.empty());
  EXPECT_EQ(f.PlotCount, c.plot_count);
  EXPECT_EQ(f.OffsetX, kOffsetX);
  EXPECT_EQ(f.OffsetY, kOffsetY);
  EXPECT_FLOAT_EQ(f.ScaleX, static_cast<float>(kPlotWidth) / c.plot_count);
  EXPECT_FLOAT_EQ(f.ScaleY, static_cast<float>(kPlotHeight) / c.amplitude_divisor);
  EXPECT_TRUE(f.CPlot.Enabled);
  if (c.plot_all) {
    EXPECT_TRUE(f.AllesZeichnen.Enabled);
  }

  // the first call of each box clears it; the single point of step 5 comes next
  ASSERT_GE(fx.platform.draw_calls.size(), 4u);
  EXPECT_EQ(fx.platform.draw_calls[0].kind, Kind::Cls);
  EXPECT_EQ(fx.platform.draw_calls[1].kind, Kind::Cls);
  // Point 0 stands one step to the right of the offset, not on it. For 999 steps that is 15 + 702
  // / 999 = 15.7, so column 16.
  const int first_x = static_cast<int>(std::nearbyint(kOffsetX + static_cast<double>(f.ScaleX)));

  for (CurveBox box : {CurveBox::Picture1, CurveBox::Picture2}) {
    SCOPED_TRACE(box == CurveBox::Picture1 ? "Picture1" : "Picture2");
    const bool drawn = box == CurveBox::Picture1 || c.channels == 2;
    // The factor that turns SampleA into the expected sample of this box: 1 for channel A, -1 for
    // the mirrored channel B, and 0 for mono, where the single point of the second box sits on the
    // middle row.
    const double sign = box == CurveBox::Picture1 ? 1 : (c.channels == 2 ? -1 : 0);
    auto expected_y = [&](int sample) {
      return static_cast<int>(std::nearbyint(kOffsetY - static_cast<double>(f.ScaleY) * sign * SampleA(sample)));
    };

    auto points = fx.Calls(box, Kind::PSet);
    // In stereo the second box gets its first point twice, and the loop below wants both on the
    // same pixel.
    ASSERT_EQ(points.size(), box == CurveBox::Picture2 && drawn ? 2u : 1u);
    for (const auto& p : points) {
      EXPECT_EQ(p.points[0].x, first_x);
      EXPECT_EQ(p.points[0].y, expected_y(c.first_sample));
    }
    EXPECT_EQ(fx.Calls(box, Kind::Refresh).size(), box == CurveBox::Picture2 && drawn ? 1u : 0u);

    auto lines = fx.Calls(box, Kind::Polyline);
    if (!drawn) {
      EXPECT_TRUE(lines.empty());
      continue;
    }
    ASSERT_EQ(lines.size(), c.pieces.size());
    for (size_t k = 0; k < lines.size(); ++k) {
      // Start counts from 0 within the whole curve, not within the piece, so the columns carry on
      // from one piece to the next.
      const auto [start, count] = c.pieces[k];
      // many points to a pixel column are drawn as the few that make the same pixels
      ASSERT_LE(static_cast<int>(lines[k].points.size()), count) << "piece " << k;
      // With a pixel or more per step no column holds a crowd of points, so none may be dropped.
      // Among these cases only FromInside gets here, with 702 / 199 = 3.5 pixels per step.
      if (f.ScaleX >= 1) {
        ASSERT_EQ(static_cast<int>(lines[k].points.size()), count) << "piece " << k;
      }
      // the first and the last point of each piece, at their steps and samples
      for (int j : {0, count - 1}) {
        // Step and sample are offset differently: index 0 is drawn at step 1 and shows
        // first_sample. In FromInside the last index, 198, is drawn at step 199 and shows sample
        // 101 + 198 = 299.
        const int index = start + j;
        const PlotPoint p = j == 0 ? lines[k].points.front() : lines[k].points.back();
        EXPECT_EQ(p.x, static_cast<int>(std::nearbyint(kOffsetX + static_cast<double>(f.ScaleX) * (index + 1))))
            << "piece " << k << " point " << j;
        EXPECT_EQ(p.y, expected_y(c.first_sample + index)) << "piece " << k << " point " << j;
      }
    }
  }
}

// The line of each box ends one point before sample `to`.
INSTANTIATE_TEST_SUITE_P(
    Plot, PlotCases,
    ::testing::Values(
        PlotCase{"PlotAllAfterNSamples", 5000, 2, "7", "9", "44.5", true, 5000, 1, {{0, 4999}}, 89},
        PlotCase{"From1To1000", 5000, 2, "1", "1000", "44.5", false, 999, 1, {{0, 999}}, 89},
        PlotCase{"Count16383OneCall", 20000, 2, "1", "16384", "44.5", false, 16383, 1, {{0, 16383}}, 89},
        PlotCase{"Count16384TwoPieces", 20000, 2, "1", "16385", "44.5", false, 16384, 1,
                 {{0, 16000}, {16000, 384}}, 89},
        PlotCase{"TwoPiecesOf16000AndRest", 40000, 2, "1", "32008", "44.5", false, 32007, 1,
                 {{0, 16000}, {16000, 16000}, {32000, 7}}, 89},
        PlotCase{"ExactlyTwoPieces", 40000, 2, "1", "32001", "44.5", false, 32000, 1,
                 {{0, 16000}, {16000, 16000}}, 89},
        PlotCase{"ToBeyondBuffer", 500, 2, "1", "1000", "44.5", false, 999, 1, {{0, 499}}, 89},
        PlotCase{"FromZero", 5000, 2, "0", "1000", "44.5", false, 1000, 1, {{0, 999}}, 89},
        PlotCase{"FromNegative", 5000, 2, "-20", "1000", "44.5", false, 1020, 1, {{0, 999}}, 89},
        PlotCase{"FromInside", 5000, 2, "101", "300", "44.5", false, 199, 101, {{0, 199}}, 89},
        PlotCase{"Mono", 5000, 1, "1", "1000", "44.5", false, 999, 1, {{0, 999}}, 89},
        PlotCase{"AmplitudeZero", 5000, 2, "1", "1000", "0", false, 999, 1, {{0, 999}}, 1000},
        PlotCase{"AmplitudeEmpty", 5000, 2, "1", "1000", "", false, 999, 1, {{0, 999}}, 1000},
        PlotCase{"AmplitudeNegative", 5000, 2, "1", "1000", "-44.5", false, 999, 1, {{0, 999}}, -89}),
    [](const auto& info) { return std::string(info.param.name); });

// Samples 1 to 999 take steps 1 to 999 of 999, so the last one lands on 15 + 702 = 717, the full
// offset away from the right edge.
TEST(Plot, From1To1000EndsAtTheRightMargin) {
  PlotFixture fx(5000, 2);
  ASSERT_TRUE(Click(fx.s, Command::Plot));
  auto lines = fx.Calls(CurveBox::Picture1, Kind::Polyline);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].points.front().x, kOffsetX + 1);
  EXPECT_EQ(lines[0].points.back().x, 732 - kOffsetX);
}

// Plot all writes its range into the texts, so a later Plot starts from the same range. The 0
// counts as a step of the scale but not as a sample, as there is no sample 0.
TEST(Plot, PlotAllPutsTheWholeRecordingIntoTheRangeBoxes) {
  PlotFixture fx(1234, 2);
  ASSERT_TRUE(Click(fx.s, Command::PlotAll));
  EXPECT_EQ(fx.s.form.Von.Text, "0");
  EXPECT_EQ(fx.s.form.Bis.Text, "1234");
}

// Rounding halves upwards would give 45, 44, 46, 47, 44 here. The odd samples fall exactly between
// two rows, which makes the two ways of rounding distinguishable.
TEST(Plot, RowsRoundHalvesToEven) {
  PlotFixture fx(10, 2);
  fx.s.form.Amplitude.Text = "89";  // a = 178, so half a pixel per unit
  const int16_t samples[] = {1, 3, -1, -3, 2};
  for (int i = 0; i < 5; ++i) fx.s.state.ChannelA[i + 1] = samples[i];
  // The end sample itself is not a point, so 6 is needed to draw the five samples set above.
  fx.s.form.Bis.Text = "6";
  ASSERT_TRUE(Click(fx.s, Command::Plot));
  auto lines = fx.Calls(CurveBox::Picture1, Kind::Polyline);
  ASSERT_EQ(lines.size(), 1u);
  std::vector<int> rows;
  for (const PlotPoint& p : lines[0].points) rows.push_back(p.y);
  EXPECT_EQ(rows, (std::vector<int>{44, 44, 46, 46, 44}));  // 44.5, 43.5, 45.5, 46.5, 44
}

// A reversed range is reported but, unlike the refused plots further down, still draws: the single
// first point at its proper row and, in each box, a line of ten points that all lie at 0, 0.
TEST(Plot, EndSmallerThanStartDrawsOnlyTheFirstPoints) {
  PlotFixture fx(5000, 2);
  fx.s.form.Von.Text = "500";
  fx.s.form.Bis.Text = "100";
  ASSERT_TRUE(Click(fx.s, Command::Plot));
  EXPECT_EQ(fx.platform.messages, std::vector<std::string>{"Error: end smaller than start"});
  for (CurveBox box : {CurveBox::Picture1, CurveBox::Picture2}) {
    auto lines = fx.Calls(box, Kind::Polyline);
    ASSERT_EQ(lines.size(), 1u);
    ASSERT_EQ(lines[0].points.size(), 10u);
    for (const PlotPoint& p : lines[0].points) EXPECT_TRUE(p.x == 0 && p.y == 0);
  }
  auto first = fx.Calls(CurveBox::Picture1, Kind::PSet);
  ASSERT_EQ(first.size(), 1u);
  // Sample 500 is 3500 % 81 - 40 = -23, so the point is on row 68: the start of the range still
  // counts although the end lies before it.
  EXPECT_EQ(first[0].points[0].y, kOffsetY - SampleA(500));
}

// For mono the second box is still cleared and given its one point, but gets neither a line nor a
// refresh. Checking all its calls, not just one kind, is what shows this.
TEST(Plot, MonoLeavesTheSinglePointOnTheMiddleRowOfChannelB) {
  PlotFixture fx(3000, 1);
  ASSERT_TRUE(Click(fx.s, Command::Plot));
  std::vector<HeadlessPlatform::DrawCall> b;
  for (const auto& c : fx.platform.draw_calls)
    if (c.box == CurveBox::Picture2) b.push_back(c);
  ASSERT_EQ(b.size(), 2u);
  EXPECT_EQ(b[0].kind, Kind::Cls);
  EXPECT_EQ(b[1].kind, Kind::PSet);
  EXPECT_EQ(b[1].points[0].y, kOffsetY);
}

// A plot that must be turned down before the boxes are cleared. Each case has a single reason for
// the refusal, so exactly one message is expected.
struct RefusedCase {
  const char* name;
  int samples;
  const char* from_text;
  const char* to_text;
  bool file_exists;
  const char* message;
};

void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }

class RefusedPlots : public ::testing::TestWithParam<RefusedCase> {};

// These leave the boxes untouched: the earlier drawing stays.
TEST_P(RefusedPlots, ShowOneMessageAndDrawNothing) {
  const RefusedCase& c = GetParam();
  PlotFixture fx(c.samples, 2);
  if (!c.file_exists) fx.s.form.txtReadF.Text = fx.dir.File("gone.wav");
  fx.s.form.Von.Text = c.from_text;
  fx.s.form.Bis.Text = c.to_text;
  ASSERT_TRUE(Click(fx.s, Command::Plot));
  EXPECT_EQ(fx.platform.messages, std::vector<std::string>{c.message});
  EXPECT_TRUE(fx.platform.draw_calls.empty());
  EXPECT_TRUE(fx.s.form.CPlot.Enabled);
}

// The largest start that exists is the last sample: with 100 samples, 101 is the first start
// refused. In NothingLoaded the buffers hold only the unused cell 0.
INSTANTIATE_TEST_SUITE_P(
    Plot, RefusedPlots,
    ::testing::Values(RefusedCase{"FileMissing", 100, "1", "50", false, "File does not exist!"},
                      RefusedCase{"FromEqualsTo", 100, "20", "20", true, "Error: end equal to start"},
                      RefusedCase{"FromBeyondLastSample", 100, "101", "300", true,
                                  "Error: start beyond the last sample (100)"},
                      RefusedCase{"NothingLoaded", 0, "1", "1000", true,
                                  "Error: start beyond the last sample (0)"}),
    [](const auto& info) { return std::string(info.param.name); });

// Goes further than NothingLoaded: the buffers lack even cell 0, so a read made before the range
// check would be out of bounds.
TEST(Plot, EmptyBuffersAreNotRead) {
  PlotFixture fx(0, 2);
  fx.s.state.ChannelA.clear();
  fx.s.state.ChannelB.clear();
  ASSERT_TRUE(Click(fx.s, Command::Plot));
  EXPECT_EQ(fx.platform.messages, std::vector<std::string>{"Error: start beyond the last sample (0)"});
  EXPECT_TRUE(fx.platform.draw_calls.empty());
}

// Channel A has samples 1 to 100, channel B only 1 to 49 after the resize. The line of B keeps the
// full length of the range and runs along the middle row where B has no samples.
TEST(Plot, ShorterChannelBReadsAsSilence) {
  PlotFixture fx(100, 2);
  fx.s.state.ChannelB.resize(50);
  fx.s.form.Bis.Text = "100";
  ASSERT_TRUE(Click(fx.s, Command::Plot));
  auto lines = fx.Calls(CurveBox::Picture2, Kind::Polyline);
  ASSERT_EQ(lines.size(), 1u);
  ASSERT_EQ(lines[0].points.size(), 99u);
  // Point k shows sample k + 1, so point 48 is the last sample B has, and point 49 the first one
  // it lacks. The plus sign comes from B being the negative of A.
  EXPECT_EQ(lines[0].points[48].y, kOffsetY + SampleA(49));
  EXPECT_EQ(lines[0].points[49].y, kOffsetY);
  EXPECT_EQ(lines[0].points[98].y, kOffsetY);
}

// The points of every drawing call, for comparing two runs.
std::vector<std::vector<std::pair<int, int>>> Drawn(const HeadlessPlatform& p) {
  std::vector<std::vector<std::pair<int, int>>> out;
  for (const auto& c : p.draw_calls) {
    out.emplace_back();
    // The kind and the box go in front of the points as a pair of their own, so two runs compare
    // equal only if the calls match in type, box and order as well as in pixels.
    out.back().emplace_back(static_cast<int>(c.kind), static_cast<int>(c.box));
    for (const PlotPoint& q : c.points) out.back().emplace_back(q.x, q.y);
  }
  return out;
}

// A redraw must keep the range and amplitude of the last plot but work out offsets and scales anew
// from the present box size. The texts are changed in between to catch a redraw that reads them
// again.
TEST(Plot, ARedrawAtANewSizeDrawsWhatAPlotAtThatSizeDraws) {
  PlotFixture fx(300, 2);
  EXPECT_FALSE(RedrawPlot(fx.s)) << "nothing plotted yet";
  fx.s.form.Von.Text = "20";
  fx.s.form.Bis.Text = "260";
  ASSERT_TRUE(Click(fx.s, Command::Plot));
  // what the boxes show stays, whatever the boxes say meanwhile
  fx.s.form.Von.Text = "5";
  fx.s.form.Bis.Text = "77";
  fx.s.form.Amplitude.Text = "3000";
  fx.s.form.Picture1.ScaleWidth = 1200;
  fx.s.form.Picture1.ScaleHeight = 160;
  fx.platform.draw_calls.clear();
  const int events = fx.platform.do_events;
  ASSERT_TRUE(RedrawPlot(fx.s));
  EXPECT_EQ(fx.platform.do_events, events) << "a redraw lets no events run";
  const auto redrawn = Drawn(fx.platform);
  const auto lines = fx.Calls(CurveBox::Picture1, Kind::Polyline);
  ASSERT_EQ(lines.size(), 1u);
  // OffsetX 24 of 1200 pixels, then 240 steps of 4.8 pixels
  EXPECT_EQ(lines[0].points.back().x, 24 + 1152) << "the curve spans the wider box";

  // The reference is a first plot at the new size with the original range and the fixture's
  // amplitude, so it shares no state with the redraw.
  PlotFixture fresh(300, 2);
  fresh.s.form.Von.Text = "20";
  fresh.s.form.Bis.Text = "260";
  fresh.s.form.Picture1.ScaleWidth = 1200;
  fresh.s.form.Picture1.ScaleHeight = 160;
  ASSERT_TRUE(Click(fresh.s, Command::Plot));
  EXPECT_EQ(redrawn, Drawn(fresh.platform));
  EXPECT_TRUE(fresh.platform.messages.empty());
}

// The redraw has to go by the buffer as it is now: the caption still says 300 samples after the
// buffer has been cut.
TEST(Plot, ARedrawAfterTheSamplesShrankDrawsOnlyWhatIsThere) {
  PlotFixture fx(300, 1);
  fx.s.form.Von.Text = "10";
  fx.s.form.Bis.Text = "300";
  ASSERT_TRUE(Click(fx.s, Command::Plot));
  fx.s.state.ChannelA.resize(101);
  fx.platform.draw_calls.clear();
  ASSERT_TRUE(RedrawPlot(fx.s));
  const auto lines = fx.Calls(CurveBox::Picture1, Kind::Polyline);
  ASSERT_EQ(lines.size(), 1u);
  // With 101 cells the last sample is 100, and the line ends one before it: samples 10 to 99 are
  // 90 points.
  EXPECT_EQ(lines[0].points.size(), 90u);
  // Now the last sample, 4, lies before the remembered start, 10. The redraw must give up before
  // clearing, so that not a single call is recorded.
  fx.s.state.ChannelA.resize(5);
  fx.platform.draw_calls.clear();
  EXPECT_FALSE(RedrawPlot(fx.s));
  EXPECT_TRUE(fx.platform.draw_calls.empty());
}

// The pixels of every Polyline call of `box`, drawn one after the other.
std::vector<uint32_t> Picture(const std::vector<std::vector<PlotPoint>>& lines, int width, int height) {
  std::vector<uint32_t> pixels(static_cast<size_t>(width) * height, 0);
  PixelCanvas canvas{pixels.data(), width, height, width};
  // Pieces are drawn separately, with no line joining the end of one to the start of the next,
  // just as separate Polyline calls would leave them.
  for (const auto& line : lines) DrawPolyline(canvas, line.data(), static_cast<int>(line.size()), 1);
  return pixels;
}

// A recording, a box size and a vertical scale for comparing the reduced curve with the full one,
// pixel by pixel. The signal is a function of the sample number, so both sides can be rebuilt
// exactly.
struct PictureCase {
  const char* name;
  int samples;
  int channels;
  int width;
  int height;
  const char* amplitude;
  int16_t (*signal)(int);
  int channel_b_cells;  // 0: as many as channel A
};

void PrintTo(const PictureCase& c, std::ostream* os) { *os << c.name; }

// The product is unsigned, so it wraps in a defined way, and the upper 16 bits jump about the
// whole sample range. Every column then has its own extremes, yet each run gives the same samples.
int16_t Noise(int i) { return static_cast<int16_t>((static_cast<uint32_t>(i) * 2654435761u) >> 16); }
int16_t SlowWave(int i) { return static_cast<int16_t>(20000 * std::sin(i / 900.0)); }
int16_t Square(int i) { return static_cast<int16_t>((i / 23) % 2 == 0 ? -9000 : 9000); }
// Lone peaks on a flat line: keeping only every nth sample of a column would lose most of them.
int16_t Spikes(int i) { return static_cast<int16_t>(i % 4099 == 0 ? 30000 : (i % 3001 == 0 ? -30000 : 100)); }
// Long flat stretches with a rise of 3 every 5000 samples: -40 up to sample 4999, then -37. The
// few places where the level changes must survive the reduction.
int16_t Steps(int i) { return static_cast<int16_t>((i / 5000) * 3 - 40); }

class PlotPictures : public ::testing::TestWithParam<PictureCase> {};

// Whatever points stand for the curve, the picture is the one every sample
// drawn as a point, in pieces of the same lengths, gives.
TEST_P(PlotPictures, AreThoseOfEverySampleDrawn) {
  const PictureCase& c = GetParam();
  PlotFixture fx(0, c.channels);
  for (auto* channel : {&fx.s.state.ChannelA, &fx.s.state.ChannelB}) {
    const bool b = channel == &fx.s.state.ChannelB;
    // The number of cells includes the unused cell 0, so 30001 leaves channel B with samples 1 to
    // 30000.
    const int cells = b && c.channel_b_cells > 0 ? c.channel_b_cells : c.samples + 1;
    channel->assign(static_cast<size_t>(cells), 0);
    if (b && c.channels == 1) continue;
    for (int i = 1; i < cells; ++i) (*channel)[static_cast<size_t>(i)] = static_cast<int16_t>(c.signal(i) * (b ? -1 : 1));
  }
  fx.s.form.Label2[1].Caption = std::to_string(c.samples);
  fx.s.form.Amplitude.Text = c.amplitude;
  fx.s.form.Picture1.ScaleWidth = c.width;
  fx.s.form.Picture1.ScaleHeight = c.height;
  ASSERT_TRUE(Click(fx.s, Command::PlotAll));
  ASSERT_TRUE(fx.platform.messages.empty());
  const Form1& f = fx.s.form;
  const int64_t count = c.samples - 1;  // Plot all: from sample 1 to the last, which is never a point
  for (CurveBox box : {CurveBox::Picture1, CurveBox::Picture2}) {
    SCOPED_TRACE(box == CurveBox::Picture1 ? "Picture1" : "Picture2");
    if (box == CurveBox::Picture2 && c.channels == 1) continue;
    const std::vector<int16_t>& channel = box == CurveBox::Picture1 ? fx.s.state.ChannelA : fx.s.state.ChannelB;
    std::vector<std::vector<PlotPoint>> drawn;
    for (const auto& call : fx.Calls(box, Kind::Polyline)) drawn.push_back(call.points);
    // every sample a point, cut as the limits of one call say
    std::vector<std::vector<PlotPoint>> every;
    // Has to cut where the program cuts. Since pieces are not joined, a different cut would leave
    // its gaps elsewhere and change pixels even with all points right.
    const int64_t piece = count < kPolylineLimit ? count : kPolylinePiece;
    for (int64_t k = 0; k < count; k += piece) {
      every.emplace_back();
      for (int64_t j = k; j < std::min(count, k + piece); ++j) {
        const size_t at = static_cast<size_t>(j + 1);
        // Past the end of a shorter channel the reference draws silence, as the plot does.
        const int16_t v = at < channel.size() ? channel[at] : 0;
        every.back().push_back({static_cast<int>(std::nearbyint(f.OffsetX + static_cast<double>(f.ScaleX) * (j + 1))),
                                static_cast<int>(std::nearbyint(f.OffsetY - static_cast<double>(f.ScaleY) * v))});
      }
    }
    ASSERT_EQ(drawn.size(), every.size());
    size_t points = 0;
    for (const auto& line : drawn) points += line.size();
    // Without this the comparison would prove nothing: a plot that sent every sample would match
    // the reference trivially.
    EXPECT_LT(points, static_cast<size_t>(count)) << "the points are reduced";
    const auto got = Picture(drawn, c.width, c.height);
    const auto want = Picture(every, c.width, c.height);
    size_t differ = 0;
    for (size_t i = 0; i < got.size(); ++i) differ += got[i] != want[i];
    EXPECT_EQ(differ, 0u) << "pixels differ";
  }
}

// The cases range from about five samples per pixel column (3500 over 702) to well over a thousand
// (90000 in a box 50 wide), and include peaks far outside the box, a negative scale and a channel
// that ends early.
INSTANTIATE_TEST_SUITE_P(
    Plot, PlotPictures,
    ::testing::Values(PictureCase{"NoiseFewPointsPerColumn", 3500, 2, 732, 90, "33000", Noise, 0},
                      PictureCase{"NoiseInManyPieces", 200000, 2, 732, 90, "33000", Noise, 0},
                      PictureCase{"SlowWave", 150000, 2, 732, 90, "20000", SlowWave, 0},
                      PictureCase{"SquareInANarrowBox", 90000, 2, 50, 40, "9000", Square, 0},
                      PictureCase{"SpikesClippedByASmallAmplitude", 120000, 2, 732, 90, "300", Spikes, 0},
                      PictureCase{"StepsUpsideDown", 100000, 2, 732, 90, "-50", Steps, 0},
                      PictureCase{"StepsAtOneUnitPerRow", 60000, 1, 1200, 160, "44.5", Steps, 0},
                      PictureCase{"ShortChannelBEndsInSilence", 80000, 2, 732, 90, "20000", SlowWave, 30001},
                      PictureCase{"SilenceAtTheEdgeOfAColumn", 70001, 2, 333, 61, "1", Steps, 0}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velmora
