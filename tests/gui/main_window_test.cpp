#include "gui/main_window.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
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

void EnsureApplication() { test::TestApplication(); }

class MainWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureApplication();
    window = std::make_unique<MainWindow>();
    window->platform().SetMessageFunction([this](const std::string& t) { messages.push_back(t); });
    window->platform().SetDialogFunction([this](const FileDialogRequest& r) {
      requests.push_back(r);
      if (during_dialog) during_dialog();
      if (answers.empty()) return FileDialogResult{FileDialogResult::Outcome::Cancelled, "", ""};
      std::string name = answers.front();
      answers.erase(answers.begin());
      return FileDialogResult{FileDialogResult::Outcome::Chosen, name, ""};
    });
    window->show();
    QApplication::processEvents();
  }

  template <typename W>
  W* Widget(const char* name) {
    W* w = window->findChild<W*>(name);
    EXPECT_NE(w, nullptr) << name;
    return w;
  }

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
  EXPECT_TRUE(Widget<QRadioButton>("Option3_1")->isChecked());
  EXPECT_FALSE(Widget<QRadioButton>("Option2_2")->isEnabled());
  EXPECT_TRUE(Widget<QCheckBox>("HeaderBox")->isChecked());
  EXPECT_EQ(Widget<QLineEdit>("Amplitude")->toolTip().toStdString(),
            "Maximale Amplitude des Wave-Files bzw. Wert für die Normaliserung.");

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

TEST_F(MainWindowTest, ClickingLoadFileLoadsTheChosenWaveAndUpdatesTheWidgets) {
  std::string path = Tape(700);
  answers = {path};
  int ignored_clicks = 0;
  during_dialog = [&] {
    // a second Load File and closing the window are refused while the first runs
    QTest::mouseClick(Widget<QPushButton>("cmdReadA"), Qt::LeftButton);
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
  EXPECT_EQ(Widget<QLabel>("Label2_1")->text(), "700");
  EXPECT_EQ(Widget<QLabel>("Label2_0")->text(), "2");
  EXPECT_EQ(Widget<QLabel>("Label2_3")->text(), "2800");
  EXPECT_EQ(Widget<QLabel>("Label2_6")->text(), "16");
  for (const char* name : {"CPlot", "AllesZeichnen", "Auswerten", "TestHeader", "Speichern", "cmdReadA"}) {
    EXPECT_TRUE(Widget<QPushButton>(name)->isEnabled()) << name;
  }
  EXPECT_EQ(Widget<QPushButton>("cmdReadA")->text(), "Load File");
  EXPECT_FALSE(Widget<QPushButton>("nachWave")->isEnabled());
  EXPECT_FALSE(window->session().CommandRunning);
}

TEST_F(MainWindowTest, UserEditsFlowBackIntoTheModel) {
  const Form1& f = window->session().form;
  QLineEdit* von = Widget<QLineEdit>("Von");
  von->setFocus();
  von->selectAll();
  QTest::keyClicks(von, "250");
  EXPECT_EQ(f.Von.Text, "250");

  QCheckBox* trace = Widget<QCheckBox>("DebugA");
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
  EXPECT_EQ(Widget<QLineEdit>("txtReadF")->text(), "File to read");
  EXPECT_FALSE(Widget<QPushButton>("CPlot")->isEnabled());
}

// File > Tape Map reads the loaded recording with the tape reader and shows
// the map in a window of its own; without a recording it says so.
TEST_F(MainWindowTest, TheTapeMapOfTheLoadedRecording) {
  QAction* map = Widget<QAction>("mnuTapeMap");
  ASSERT_NE(map, nullptr);
  map->trigger();
  EXPECT_EQ(messages, std::vector<std::string>{"Load a recording first!"});

  test::Z80Program p;
  p.data = test::PatternBytes(64, 3);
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
  QLabel* picture = dialog->findChild<QLabel*>("TapeMapPicture");
  ASSERT_NE(picture, nullptr);
  const QImage image = picture->pixmap().toImage();
  ASSERT_FALSE(image.isNull());
  // somewhere on channel A's row a block read as it is
  const TapeMapLayout layout;
  bool green = false;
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

TEST(QtFileDialog, TheFilterListBecomesQtNameFilters) {
  EXPECT_EQ(ToQtNameFilters(kLoadFilter),
            (QStringList{"Wave Files (*.wav)", "Z1013 Files (*.z80)", "All Files (*)"}));
  EXPECT_EQ(ToQtNameFilters("Tapes|*.wav;*.WAV|Odd"), (QStringList{"Tapes (*.wav *.WAV)"}));
  EXPECT_EQ(ToQtSuffix("*.z80"), "z80");
  EXPECT_EQ(ToQtSuffix(""), "");
}

}  // namespace
}  // namespace velmora::gui
