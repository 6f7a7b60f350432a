// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QDialog>
#include <QWidget>

#include "commands/sys_info.h"

class QLabel;
class QPushButton;

namespace velmora {
struct Session;
}

namespace velmora::gui {

// frmAbout: title, version, description, a note, OK and "&Systeminfo...".
class AboutBox : public QDialog {
  Q_OBJECT
 public:
  // `start` starts the system-information program; by default without waiting, detached.
  AboutBox(Session& s, QWidget* parent = nullptr, ProgramStarter start = {});

  QPushButton* okButton() const { return cmdOK_; }
  QPushButton* sysInfoButton() const { return cmdSysInfo_; }

 private:
  void cmdSysInfo_Click();

  Session& s_;
  ProgramStarter start_;
  QPushButton* cmdOK_ = nullptr;
  QPushButton* cmdSysInfo_ = nullptr;
};

// Starts a program by its path with no arguments and does not wait for it.
bool StartDetachedProgram(const std::string& path);

// Shows the about box "Info zu Velmora" over the main window and returns once it is closed.
void ShowAboutBox(QWidget* parent, Session& s);

}  // namespace velmora::gui
