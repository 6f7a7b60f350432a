// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/about_box.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <filesystem>

#include "commands/headless_platform.h"
#include "session/session.h"
#include "support/test_support.h"
#include "test_application.h"

namespace velmora {
namespace {

// Runs the about box against a session on a headless platform, whose message list takes the place
// of message windows. The tests reach labels by object name and buttons through the box's
// accessors, send it clicks and keys, then look at its visibility, the message list or a file on
// disk. For system info they first fill the session's list of programs, since the click works from
// that list.
QApplication& App() { return test::TestApplication(); }

QString LabelText(const QDialog& box, const char* name) {
  auto* label = box.findChild<QLabel*>(name);
  return label ? label->text() : QString("<missing %1>").arg(name);
}

struct AboutFixture {
  HeadlessPlatform platform;
  Session s{platform};
  // Qt needs its application object before the first widget, so a test sets up this fixture before
  // it builds a box.
  AboutFixture() { App(); }
};

TEST(AboutBox, CaptionsAndButtons) {
  AboutFixture fx;
  gui::AboutBox box(fx.s);
  EXPECT_EQ(box.windowTitle(), "Info zu Velmora");
  EXPECT_EQ(LabelText(box, "lblTitle"), "Velmora");
  EXPECT_EQ(LabelText(box, "lblVersion"), "Version 0.9.0");
  EXPECT_TRUE(LabelText(box, "lblDescription").contains("Z1013"));
  EXPECT_FALSE(LabelText(box, "lblDisclaimer").isEmpty());
  ASSERT_NE(box.findChild<QLabel*>("picIcon"), nullptr);
  EXPECT_EQ(box.findChild<QLabel*>("picIcon")->pixmap().size(), QSize(32, 32));
  EXPECT_EQ(box.okButton()->text(), "OK");
  EXPECT_TRUE(box.okButton()->isDefault());
  EXPECT_EQ(box.sysInfoButton()->text(), "&Systeminfo...");
  EXPECT_FALSE(box.sysInfoButton()->isDefault());
}

TEST(AboutBox, EscapeAndReturnCloseTheBox) {
  for (Qt::Key key : {Qt::Key_Escape, Qt::Key_Return}) {
    SCOPED_TRACE(key == Qt::Key_Escape ? "Escape" : "Return");
    AboutFixture fx;
    gui::AboutBox box(fx.s);
    box.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
    QTest::keyClick(&box, key);
    EXPECT_FALSE(box.isVisible());
    EXPECT_TRUE(fx.platform.messages.empty());
  }
}

TEST(AboutBox, ShowAboutBoxReturnsWhenEscapeIsPressed) {
  AboutFixture fx;
  bool pressed = false;
  // ShowAboutBox blocks until the box closes, so the key press has to be queued before the call;
  // the zero timer fires once the event loop inside it runs.
  QTimer::singleShot(0, [&] {
    QWidget* modal = QApplication::activeModalWidget();
    ASSERT_NE(modal, nullptr);
    EXPECT_EQ(modal->windowTitle(), "Info zu Velmora");
    QTest::keyClick(modal, Qt::Key_Escape);
    pressed = true;
  });
  gui::ShowAboutBox(nullptr, fx.s);
  EXPECT_TRUE(pressed);
}

TEST(AboutBox, SysInfoWithoutAnyToolShowsTheMessage) {
  AboutFixture fx;
  fx.s.settings.SysInfoPrograms = {"velmora-no-such-tool", "/nonexistent/velmora-tool"};
  bool started = false;
  // This start function notes that it was called and reports success. Neither program exists, so
  // it has to stay uncalled and the message appear instead.
  gui::AboutBox box(fx.s, nullptr, [&](const std::string&) { return started = true; });
  QTest::mouseClick(box.sysInfoButton(), Qt::LeftButton);
  EXPECT_FALSE(started);
  EXPECT_EQ(fx.platform.messages, std::vector<std::string>{"Systeminformationen sind momentan nicht verfügbar"});
}

TEST(AboutBox, SysInfoStartsTheToolWithoutWaiting) {
  AboutFixture fx;
  test::TempDir dir;
  const std::string marker = dir.File("started");
  const std::string tool = dir.File("fake-sysinfo");
  // lets go of the test's output first, or whoever reads it waits for the tool
  const std::string script = "#!/bin/sh\nexec </dev/null >/dev/null 2>&1\ntouch '" + marker + "'\nsleep 20\n";
  test::WriteFile(tool, std::vector<uint8_t>(script.begin(), script.end()));
  chmod(tool.c_str(), 0755);
  // The first name cannot be found, so the box has to move on to the second entry to reach the
  // script.
  fx.s.settings.SysInfoPrograms = {"velmora-no-such-tool", tool};

  gui::AboutBox box(fx.s);
  QElapsedTimer clock;
  clock.start();
  QTest::mouseClick(box.sysInfoButton(), Qt::LeftButton);
  EXPECT_LT(clock.elapsed(), 10000);  // the tool runs for 20 s; the button does not wait for it
  EXPECT_TRUE(fx.platform.messages.empty());
  // Waits at most 100 times 50 ms, about 5 s, for the script to create the marker, and keeps the
  // event loop running meanwhile.
  for (int i = 0; i < 100 && !std::filesystem::exists(marker); ++i) QTest::qWait(50);
  EXPECT_TRUE(std::filesystem::exists(marker));
}

}  // namespace
}  // namespace velmora
