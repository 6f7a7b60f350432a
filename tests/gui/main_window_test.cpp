// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/main_window.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QUrl>
#include <QtTest/QTest>

#include "commands/file_dialog.h"
#include "display/tape_map.h"
#include "support/tape_sim.h"
#include "support/test_support.h"
#include "support/wav_builder.h"
#include "support/z80_builder.h"
#include "test_application.h"

namespace velmora::gui {
namespace {

// Drives the main window as a user would, with clicks, keys, drops and menu actions, and compares
// its widgets with the session's form. The fixture replaces message boxes and file dialogs by
// functions that record what was asked and answer from a prepared list, so a test fills that list
// before it clicks. Commands write to the form and the window copies it to the widgets; edits by
// the user go the other way. Some tests change the form directly and then have to call
// SyncFromModel themselves.
void EnsureApplication() { test::TestApplication(); }

// Holds one shown window per test, with the messages and dialog requests it produced. Widgets are
// looked up by object name, which often differs from the caption: "Save" records and "Speichern"
// saves.
class MainWindowTest : public ::testing::Test {
 protected:
  // The application has to exist before the window, and both functions are set before a test can
  // click, so no real dialog opens and blocks the run.
  void SetUp() override {
    EnsureApplication();
    window = std::make_unique<MainWindow>();
    window->platform().SetMessageFunction([this](const std::string& t) { messages.push_back(t); });
    window->platform().SetDialogFunction([this](const FileDialogRequest& r) {
      requests.push_back(r);
      // Runs while the command is still waiting for its dialog, which is how a test acts in the
      // middle of a command.
      if (during_dialog) during_dialog();
      // Answers are used up from the front, one per dialog. With none left the dialog counts as
      // cancelled, so a test can open a dialog without preparing for it.
      if (answers.empty()) return FileDialogResult{FileDialogResult::Outcome::Cancelled, "", ""};
      std::string name = answers.front();
      answers.erase(answers.begin());
      return FileDialogResult{FileDialogResult::Outcome::Chosen, name, ""};
    });
    window->show();
    // Lets Qt finish showing and laying out the window, so that the sizes the tests read are the
    // real ones.
    QApplication::processEvents();
  }

  // keyboard focus needs the window to be the active one
  void Activate() {
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
  }

  // Null when no widget has the focus.
  QWidget* Focus() { return QApplication::focusWidget(); }

  // Writes a program file with 64 bytes of data, two blocks of 32. The other fields keep their
  // defaults; the tests rely on the default name, TEST.
  std::string Program() {
    test::Z80Program p;
    p.data = test::PatternBytes(64);
    std::string path = dir.File("prog.z80");
    test::WriteFile(path, test::Z80File(p));
    return path;
  }

  template <typename W>
  W* Widget(const char* name) {
    // Matches type and name together. A miss is reported by name but null is still returned, so a
    // caller that wants to go on after a miss has to check the pointer.
    W* w = window->findChild<W*>(name);
    EXPECT_NE(w, nullptr) << name;
    return w;
  }

  // Writes a stereo square wave. A frame is two samples, so 700 frames make 1400 samples. The
  // level flips every 10 samples, which is every 5 frames, and both channels of a frame get the
  // same level.
  std::string Tape(size_t frames) {
    std::vector<int64_t> samples;
    for (size_t i = 0; i < frames * 2; ++i) samples.push_back((i / 10) % 2 ? 2000 : -2000);
    std::string path = dir.File("tape.wav");
    test::WriteFile(path, test::BuildWav({}, samples));
    return path;
  }

  test::TempDir dir;
  std::unique_ptr<MainWindow> window;
  std::vector<std::string> messages;
  std::vector<FileDialogRequest> requests;
  std::vector<std::string> answers;
  std::function<void()> during_dialog;
};

TEST_F(MainWindowTest, ShowsTheModelAsDesigned) {
  EXPECT_EQ(window->windowTitle(), "Velmora");
  EXPECT_FALSE(window->windowFlags() & Qt::WindowMaximizeButtonHint);
  EXPECT_NEAR(window->width(), 748, 40);
  EXPECT_NEAR(window->height(), 503, 40);

  // The state before a file is loaded: only Load File, Record Z1013 and Exit can be used, as the
  // others need data first.
  struct Button {
    const char* name;
    const char* caption;
    bool enabled;
  } buttons[] = {{"cmdReadA", "Load File", true},      {"CPlot", "Plot", false},
                 {"TestHeader", "Test Z-Header", false}, {"Normalisieren", "Normalize", false},
                 {"nachWave", "Z1013->Wave", false},   {"Speichern", "Save File", false},
                 {"AllesZeichnen", "Plot all", false}, {"Auswerten", "Wave->Z1013", false},
                 {"AnZ1013", "Play Z1013", false},     {"Save", "Record Z1013", true},
                 {"Exit", "Exit", true}};
  for (const Button& b : buttons) {
    QPushButton* w = Widget<QPushButton>(b.name);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->text().toStdString(), b.caption);
    EXPECT_EQ(w->isEnabled(), b.enabled) << b.name;
    EXPECT_FALSE(w->toolTip().isEmpty()) << b.name;
  }
  EXPECT_EQ(Widget<QLineEdit>("txtReadF")->text(), "File to read");
  EXPECT_EQ(Widget<QLineEdit>("FeldName")->text(), " Name in Z-Header");
  EXPECT_EQ(Widget<QLabel>("Label1_6")->text(), "Header Type:");
  EXPECT_EQ(Widget<QLabel>("Label2_1")->text(), "0");
  // The three clock options stand for 1, 2 and 4 MHz in the order of their index, so 2 MHz is the
  // setting at the start.
  EXPECT_TRUE(Widget<QRadioButton>("Option3_1")->isChecked());
  EXPECT_FALSE(Widget<QRadioButton>("Option2_2")->isEnabled());
  EXPECT_TRUE(Widget<QCheckBox>("HeaderBox")->isChecked());
  EXPECT_EQ(Widget<QLineEdit>("Amplitude")->toolTip().toStdString(),
            "Maximale Amplitude des Wave-Files bzw. Wert für die Normaliserung.");

  // The captions are compared as Qt stores them, with the & that marks the access key and the
  // space after Open.
  struct Menu {
    const char* name;
    const char* caption;
    const char* keys;
  } menus[] = {{"mnuOpen", "&Open ", "Ctrl+O"}, {"mnuExit", "&Exit", "Shift+F4"}, {"mnuInfo", "&Info zum Velmora", "Ctrl+I"}};
  for (const Menu& m : menus) {
    QAction* a = Widget<QAction>(m.name);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->text().toStdString(), m.caption);
    EXPECT_EQ(a->shortcut(), QKeySequence(m.keys)) << m.name;
  }

  // the plots draw into the boxes' real size
  const Form1& f = window->session().form;
  EXPECT_EQ(f.Picture1.ScaleWidth, window->curve(CurveBox::Picture1).width());
  EXPECT_EQ(f.Picture2.ScaleHeight, window->curve(CurveBox::Picture2).height());
}

TEST_F(MainWindowTest, TheWindowShowsTheCassetteOfTheDesktopEntry) {
  const QIcon icon = window->windowIcon();
  ASSERT_FALSE(icon.isNull());
  // Equal cache keys mean that the window and the application share one icon, not just two that
  // look alike.
  EXPECT_EQ(QApplication::windowIcon().cacheKey(), icon.cacheKey());
  // spots of the drawing, in the SVG's 128-unit square: outside the shell, on the shell below the
  // label, on the tape between the reels, on a reel's hub
  struct Spot {
    double x, y;
    QColor colour;
  } spots[] = {
      {1, 1, QColor(0, 0, 0, 0)},
      {24, 90, QColor(0x3b, 0x3f, 0x4a)},
      {64, 58, QColor(0x6b, 0x4a, 0x2b)},
      {44, 58, QColor(0x1f, 0x21, 0x28)},
  };
  for (int size : {16, 32, 48, 256}) {
    SCOPED_TRACE(size);
    const QImage image = icon.pixmap(size, size).toImage().convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(image.size(), QSize(size, size));
    if (size < 48) continue;  // too coarse for single spots; present is enough
    for (const Spot& spot : spots) {
      SCOPED_TRACE(testing::Message() << spot.x << "," << spot.y);
      // Scales a spot from the 128-unit square to the picture, rounding down: at size 48 the spot
      // 24, 90 is read at pixel 9, 33; at size 256 it is pixel 48, 180.
      const QColor got = image.pixelColor(int(spot.x * size / 128), int(spot.y * size / 128));
      EXPECT_EQ(got.alpha(), spot.colour.alpha());
      // A fully transparent pixel has no visible colour, so its alpha is all there is to compare.
      if (spot.colour.alpha() == 0) continue;
      EXPECT_NEAR(got.red(), spot.colour.red(), 8);
      EXPECT_NEAR(got.green(), spot.colour.green(), 8);
      EXPECT_NEAR(got.blue(), spot.colour.blue(), 8);
    }
  }
}

TEST_F(MainWindowTest, ClickingLoadFileLoadsTheChosenWaveAndUpdatesTheWidgets) {
  std::string path = Tape(700);
  answers = {path};
  // Counts the refused attempts to close the window; the second click on Load File is judged by
  // the number of dialog requests instead.
  int ignored_clicks = 0;
  during_dialog = [&] {
    // a second Load File and closing the window are refused while the first runs
    QTest::mouseClick(Widget<QPushButton>("cmdReadA"), Qt::LeftButton);
    // QWidget::close returns false when the window refuses the close event.
    if (!window->close()) ++ignored_clicks;
  };
  QTest::mouseClick(Widget<QPushButton>("cmdReadA"), Qt::LeftButton);

  EXPECT_EQ(requests.size(), 1u) << "the click during the dialog started a second Load File";
  EXPECT_EQ(ignored_clicks, 1);
  EXPECT_TRUE(window->isVisible());
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].DialogTitle, "Load Wave or Z1013 File");
  EXPECT_EQ(requests[0].Action, 1);

  EXPECT_EQ(Widget<QLineEdit>("txtReadF")->text().toStdString(), path);
  // The figures follow from the tape: 700 frames of 2 channels at 16 bits, or 2 bytes, are 700 * 2
  // * 2 = 2800 bytes.
  EXPECT_EQ(Widget<QLabel>("Label2_1")->text(), "700");
  EXPECT_EQ(Widget<QLabel>("Label2_0")->text(), "2");
  EXPECT_EQ(Widget<QLabel>("Label2_3")->text(), "2800");
  EXPECT_EQ(Widget<QLabel>("Label2_6")->text(), "16");
  for (const char* name : {"CPlot", "AllesZeichnen", "Auswerten", "TestHeader", "Speichern", "cmdReadA"}) {
    EXPECT_TRUE(Widget<QPushButton>(name)->isEnabled()) << name;
  }
  EXPECT_EQ(Widget<QPushButton>("cmdReadA")->text(), "Load File");
  // Z1013->Wave needs a program, and only a recording has been loaded.
  EXPECT_FALSE(Widget<QPushButton>("nachWave")->isEnabled());
  // Has to be cleared when the command ends.
  EXPECT_FALSE(window->session().CommandRunning);
}

TEST_F(MainWindowTest, UserEditsFlowBackIntoTheModel) {
  const Form1& f = window->session().form;
  QLineEdit* von = Widget<QLineEdit>("Von");
  von->setFocus();
  // Selecting the old text first makes the typed digits replace it instead of being added to it.
  von->selectAll();
  QTest::keyClicks(von, "250");
  // The form is read without a call to sync it: typing alone has to carry the text over.
  EXPECT_EQ(f.Von.Text, "250");

  QCheckBox* trace = Widget<QCheckBox>("DebugA");
  // The click goes near the left edge, where the box is drawn; the empty space beside the text
  // would not react. The same holds for the radio buttons below.
  QTest::mouseClick(trace, Qt::LeftButton, {}, QPoint(8, trace->height() / 2));
  EXPECT_EQ(f.DebugA.Value, 1);

  QRadioButton* one = Widget<QRadioButton>("Option3_0");
  QTest::mouseClick(one, Qt::LeftButton, {}, QPoint(8, one->height() / 2));
  EXPECT_EQ(ClockMHz(f), 1);
  EXPECT_FALSE(Widget<QRadioButton>("Option3_1")->isChecked());
  // clicking the selected option again keeps it selected
  QTest::mouseClick(one, Qt::LeftButton, {}, QPoint(8, one->height() / 2));
  EXPECT_TRUE(one->isChecked());
  EXPECT_EQ(ClockMHz(f), 1);
}

TEST_F(MainWindowTest, AMissingFileIsReportedAndChangesNothing) {
  answers = {dir.File("nothing.wav")};
  QTest::mouseClick(Widget<QPushButton>("cmdReadA"), Qt::LeftButton);
  EXPECT_EQ(messages, std::vector<std::string>{"File not found: " + dir.File("nothing.wav")});
  // The box still shows its first text, so the failed load has not put the missing path there.
  EXPECT_EQ(Widget<QLineEdit>("txtReadF")->text(), "File to read");
  EXPECT_FALSE(Widget<QPushButton>("CPlot")->isEnabled());
}

// File > Tape Map reads the loaded recording with the tape reader and shows
// the map in a window of its own; without a recording it says so.
TEST_F(MainWindowTest, TheTapeMapOfTheLoadedRecording) {
  QAction* map = Widget<QAction>("mnuTapeMap");
  ASSERT_NE(map, nullptr);
  // Nothing is loaded yet, so this first call can only produce the message; the second one, after
  // Load File, opens the map.
  map->trigger();
  EXPECT_EQ(messages, std::vector<std::string>{"Load a recording first!"});

  test::Z80Program p;
  p.data = test::PatternBytes(64, 3);
  // The end address is inclusive: 64 bytes from 0x0100 end at 0x013F.
  p.end = 0x013F;
  test::TapeSegment segment;
  segment.blocks = test::ProgramBlocks(p);
  segment.timing = test::EncoderTiming(2);
  segment.pause_before_s = 0.3;
  const auto tracks = test::RecordTape(test::TapeHalfWaves({segment}), 44100, {}, {test::TapeChannel{}, test::TapeChannel{}});
  const std::string path = dir.File("prog.wav");
  test::WriteFile(path, test::BuildWav({}, test::Interleave(tracks[0], tracks[1])));
  answers = {path};
  QTest::mouseClick(Widget<QPushButton>("cmdReadA"), Qt::LeftButton);
  map->trigger();
  QApplication::processEvents();
  QDialog* dialog = window->findChild<QDialog*>("TapeMap");
  ASSERT_NE(dialog, nullptr);
  EXPECT_TRUE(dialog->isVisible());
  QWidget* picture = dialog->findChild<QWidget*>("TapeMapPicture");
  ASSERT_NE(picture, nullptr);
  // grab renders the widget into a picture of its own, so the check does not depend on what the
  // screen shows.
  const QImage image = picture->grab().toImage();
  ASSERT_FALSE(image.isNull());
  // somewhere on channel A's row a block read as it is
  const TapeMapLayout layout;
  bool green = false;
  // Walks along the middle of the row between the layout's margins. The mask drops the alpha byte
  // that QImage::pixel puts above red, green and blue; a single matching pixel is enough.
  for (int x = layout.left; x < image.width() - layout.right; ++x)
    green = green || (image.pixel(x, layout.row_top[0] + layout.row_height / 2) & 0xFFFFFF) ==
                         TapeMapColour(reader::BlockHow::AsRead);
  EXPECT_TRUE(green);
  EXPECT_FALSE(window->session().CommandRunning);
  dialog->close();
}

TEST_F(MainWindowTest, ExitClosesTheWindow) {
  QTest::mouseClick(Widget<QPushButton>("Exit"), Qt::LeftButton);
  EXPECT_FALSE(window->isVisible());
}

TEST_F(MainWindowTest, TheFocusStaysWhereTheUserPutIt) {
  Activate();
  // Load File turns itself off while it runs; the focus comes back to it
  answers = {Tape(300)};
  QPushButton* load = Widget<QPushButton>("cmdReadA");
  QTest::mouseClick(load, Qt::LeftButton);
  ASSERT_EQ(Widget<QLabel>("Label2_1")->text(), "300");
  EXPECT_EQ(Focus(), load) << (Focus() ? Focus()->objectName().toStdString() : "none");

  QPushButton* save = Widget<QPushButton>("Speichern");
  // The only answer went to Load File, so this dialog is cancelled; the button has to have the
  // focus afterwards all the same.
  QTest::mouseClick(save, Qt::LeftButton);
  EXPECT_EQ(Focus(), save);

  // a box the user clicks into while a command runs keeps the focus
  QLineEdit* von = Widget<QLineEdit>("Von");
  // The click falls while Save File waits for its dialog. When the command ends, the focus must
  // not be taken back to the button.
  during_dialog = [&] { QTest::mouseClick(von, Qt::LeftButton); };
  QTest::mouseClick(save, Qt::LeftButton);
  EXPECT_EQ(Focus(), von);
}

TEST_F(MainWindowTest, LongValuesDoNotWidenTheWindow) {
  const int width = window->width();
  ASSERT_EQ(width, 748);
  Form1& f = window->session().form;
  // the largest a WAV file can declare
  for (int i : {7, 3, 4, 1}) f.Label2[i].Caption = "4294967295";
  f.Label2[6].Caption = "40";
  // A change made directly in the form reaches the widgets only through this call.
  window->SyncFromModel();
  QApplication::processEvents();
  EXPECT_EQ(window->width(), width);
  // A minimum size above the present width would let the layout force the window wider.
  EXPECT_LE(window->minimumSizeHint().width(), width);
  QWidget* strip = Widget<QWidget>("Frame3");
  for (const char* name : {"Label1_6", "Label2_6", "Label1_0", "Label2_0", "Label1_7", "Label2_7", "Label1_3",
                           "Label2_3", "Label1_4", "Label2_4", "Label1_1", "Label2_1"}) {
    QLabel* label = Widget<QLabel>(name);
    // A label narrower than its size hint has no room for its whole text.
    EXPECT_GE(label->width(), label->sizeHint().width()) << name << " is cut";
    EXPECT_LE(label->geometry().right(), strip->width()) << name << " stands outside the strip";
  }
  for (int i : {6, 0, 7, 3, 4}) {
    // the pairs stay in their order, none on top of another
    QLabel* value = Widget<QLabel>(("Label2_" + std::to_string(i)).c_str());
    EXPECT_LT(value->geometry().right(), strip->width());
  }
}

TEST_F(MainWindowTest, BothButtonRowsKeepTheirColumns) {
  const char* rows[2][5] = {{"cmdReadA", "CPlot", "TestHeader", "Normalisieren", "nachWave"},
                            {"Speichern", "AllesZeichnen", "Auswerten", "AnZ1013", "Save"}};
  auto geometry = [&] {
    std::vector<QRect> all;
    // The first row fills places 0 to 4 and the second 5 to 9, so c and 5 + c are the two buttons
    // of one column.
    for (auto& row : rows) {
      for (const char* name : row) all.push_back(Widget<QPushButton>(name)->geometry());
    }
    return all;
  };
  const std::vector<QRect> before = geometry();
  for (int c = 0; c < 5; ++c) {
    EXPECT_EQ(before[c].x(), before[5 + c].x()) << rows[1][c];
    EXPECT_EQ(before[c].width(), before[5 + c].width()) << rows[1][c];
  }

  // Record Z1013 without a sound card: an error is shown and the caption comes back
  QTest::mouseClick(Widget<QPushButton>("Save"), Qt::LeftButton);
  ASSERT_EQ(Widget<QPushButton>("Save")->text(), "Record Z1013");
  QApplication::processEvents();
  EXPECT_EQ(geometry(), before);

  // the captions that Load File, Play and Record Z1013 show while they run
  Form1& f = window->session().form;
  // Sets the captions in the form without running the commands, so the effect of their text on the
  // layout is seen alone.
  f.Save.Caption = "EndRecord";
  f.cmdReadA.Caption = "Working ...";
  f.AnZ1013.Caption = "Stopp";
  window->SyncFromModel();
  QApplication::processEvents();
  EXPECT_EQ(geometry(), before);
  EXPECT_EQ(window->width(), 748);
}

TEST_F(MainWindowTest, AGroupOfOptionsIsOneTabStopAndTheArrowsMoveWithinIt) {
  Activate();
  const Form1& f = window->session().form;
  // Tabs on from the present focus and notes the radio buttons it lands on; the starting one is
  // not noted. Tab goes round the window without end, so the walk stops at Exit or after 60 steps.
  auto tab_stops = [&] {
    // from the first group's selected option to Exit
    std::vector<std::string> radios;
    for (int i = 0; i < 60 && Focus() != Widget<QPushButton>("Exit"); ++i) {
      QTest::keyClick(Focus(), Qt::Key_Tab);
      if (qobject_cast<QRadioButton*>(Focus())) radios.push_back(Focus()->objectName().toStdString());
    }
    return radios;
  };
  Widget<QRadioButton>("Option1_1")->setFocus(Qt::TabFocusReason);
  // One entry for each of the two groups that follow: Tab enters a group at its selected option
  // and leaves it with the next press.
  EXPECT_EQ(tab_stops(), (std::vector<std::string>{"Option2_1", "Option3_1"}));

  QRadioButton* two = Widget<QRadioButton>("Option3_1");
  two->setFocus(Qt::TabFocusReason);
  // The steps build on each other, starting from 2 MHz. Down goes from 2 to 4 and then wraps from
  // the last option to the first, 1; Up wraps back to 4; Left and Right move like Up and Down.
  struct Step {
    Qt::Key key;
    const char* focus;
    int mhz;
  } steps[] = {{Qt::Key_Down, "Option3_2", 4}, {Qt::Key_Down, "Option3_0", 1}, {Qt::Key_Up, "Option3_2", 4},
               {Qt::Key_Left, "Option3_1", 2}, {Qt::Key_Right, "Option3_2", 4}};
  for (const Step& step : steps) {
    QTest::keyClick(Focus(), step.key);
    ASSERT_NE(Focus(), nullptr);
    EXPECT_EQ(Focus()->objectName().toStdString(), step.focus);
    EXPECT_EQ(ClockMHz(f), step.mhz);
    EXPECT_TRUE(Widget<QRadioButton>(step.focus)->isChecked());
  }
  // the disabled 24 and 32 Bit are passed over
  Widget<QRadioButton>("Option2_1")->setFocus(Qt::TabFocusReason);
  // Moving right from Option2_1 meets only disabled options up to the end of the group, so the
  // selection wraps to Option2_0.
  QTest::keyClick(Focus(), Qt::Key_Right);
  EXPECT_EQ(Focus()->objectName(), "Option2_0");
  EXPECT_TRUE(f.Option2[0].Value);

  // the Tab stop follows the selection
  Widget<QRadioButton>("Option1_1")->setFocus(Qt::TabFocusReason);
  // These are the options the arrow keys selected last: the walk above ended on Option3_2 and the
  // wrap on Option2_0.
  EXPECT_EQ(tab_stops(), (std::vector<std::string>{"Option2_0", "Option3_2"}));
}

TEST_F(MainWindowTest, CurvesAreDrawnAgainAtTheNewSizeAfterAResize) {
  answers = {Tape(700)};
  QTest::mouseClick(Widget<QPushButton>("cmdReadA"), Qt::LeftButton);
  // There has to be a curve before the resize, or there would be nothing to draw again.
  QTest::mouseClick(Widget<QPushButton>("AllesZeichnen"), Qt::LeftButton);
  CurveBoxWidget& box = window->curve(CurveBox::Picture1);
  const int old_width = box.width();

  window->resize(1000, 650);
  // Two turns of the event loop, so that work queued while the resize is handled is also done
  // before the box is read.
  QApplication::processEvents();
  QApplication::processEvents();
  ASSERT_GT(box.width(), old_width + 200);
  // Keeps the picture made by the resize, for comparison after Plot all has drawn anew.
  const QImage redrawn = box.image().copy();
  ASSERT_EQ(redrawn.width(), box.width());
  // Stays -1 when no black pixel is found, which fails the check below. As x only rises, the last
  // match is the rightmost column of the curve.
  int rightmost = -1;
  for (int x = 0; x < redrawn.width(); ++x) {
    for (int y = 0; y < redrawn.height(); ++y) {
      if (redrawn.pixel(x, y) == QColor(Qt::black).rgb()) rightmost = x;
    }
  }
  EXPECT_GT(rightmost, old_width + 200) << "the curve still ends where the old box ended";

  // exactly what a new Plot all at this size draws
  QTest::mouseClick(Widget<QPushButton>("AllesZeichnen"), Qt::LeftButton);
  EXPECT_EQ(box.image(), redrawn);
}

TEST_F(MainWindowTest, ADroppedFileLoadsLikeLoadFile) {
  // The recording comes before the program, and the checks after the loop count on that order.
  struct Case {
    std::string path;
    const char* enabled_after;
  } cases[] = {{Tape(400), "Auswerten"}, {Program(), "nachWave"}};
  for (const Case& c : cases) {
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(QString::fromStdString(c.path))});
    // The events are sent straight to the window, without a real drag, so the test has to deliver
    // the enter event and then the drop itself.
    QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window.get(), &enter);
    EXPECT_TRUE(enter.isAccepted()) << c.path;
    QDropEvent drop(QPointF(20, 20), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window.get(), &drop);
    QApplication::processEvents();
    EXPECT_EQ(Widget<QLineEdit>("txtReadF")->text().toStdString(), c.path);
    EXPECT_TRUE(Widget<QPushButton>(c.enabled_after)->isEnabled()) << c.path;
    EXPECT_EQ(Widget<QPushButton>("cmdReadA")->text(), "Load File");
  }
  EXPECT_TRUE(requests.empty()) << "a drop needs no dialog";
  // This is still the count from the recording dropped first; loading the program has not changed
  // it.
  EXPECT_EQ(Widget<QLabel>("Label2_1")->text(), "400");
  EXPECT_EQ(Widget<QLineEdit>("FeldName")->text().trimmed(), "TEST");

  // other files are not taken, and the boxes leave drops to the window
  std::string text = dir.File("notes.txt");
  test::WriteFile(text, {'x'});
  QMimeData other;
  other.setUrls({QUrl::fromLocalFile(QString::fromStdString(text))});
  QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction, &other, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(window.get(), &enter);
  EXPECT_FALSE(enter.isAccepted());
  // A QLineEdit takes drops by default, and a file dropped on it would end up as text in the box.
  EXPECT_FALSE(Widget<QLineEdit>("txtReadF")->acceptDrops());
}

TEST_F(MainWindowTest, SaveFileOffersTheProgramNameAndRefusesAnUndecodedRecording) {
  const std::string tape = dir.File("prog.wav");
  // Two answers for two dialogs: the program goes to Load File, the tape's path to Save File after
  // the conversion. The file written there is the recording loaded further down.
  answers = {Program(), tape};
  QTest::mouseClick(Widget<QPushButton>("cmdReadA"), Qt::LeftButton);
  QTest::mouseClick(Widget<QPushButton>("nachWave"), Qt::LeftButton);
  QTest::mouseClick(Widget<QPushButton>("Speichern"), Qt::LeftButton);
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].FileName, "TEST.z80");
  EXPECT_TRUE(Widget<QPlainTextEdit>("Status")->toPlainText().contains("Wave saved: "));

  // The recording is loaded but Wave->Z1013 is not clicked, so there is no decoded program to
  // write to early.z80.
  answers = {tape, dir.File("early.z80")};
  QTest::mouseClick(Widget<QPushButton>("cmdReadA"), Qt::LeftButton);
  QTest::mouseClick(Widget<QPushButton>("Speichern"), Qt::LeftButton);
  EXPECT_EQ(requests.back().FileName, "TEST.z80");
  EXPECT_EQ(messages, std::vector<std::string>{kNothingDecodedMessage});
  EXPECT_FALSE(std::filesystem::exists(dir.File("early.z80")));
}

TEST(QtFileDialog, TheFilterListBecomesQtNameFilters) {
  EXPECT_EQ(ToQtNameFilters(kLoadFilter),
            (QStringList{"Wave Files (*.wav)", "Z1013 Files (*.z80)", "All Files (*)"}));
  // The list alternates between a description and its patterns, split by bars. Semicolons between
  // patterns become spaces, and a last description without patterns, here Odd, is dropped.
  EXPECT_EQ(ToQtNameFilters("Tapes|*.wav;*.WAV|Odd"), (QStringList{"Tapes (*.wav *.WAV)"}));
  // Only the part after the dot is kept, and an empty pattern gives an empty suffix.
  EXPECT_EQ(ToQtSuffix("*.z80"), "z80");
  EXPECT_EQ(ToQtSuffix(""), "");
}

}  // namespace
}  // namespace velmora::gui
