// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The platform without a window: file dialogs answer from a script, message
// boxes and drawing calls are recorded (and optionally echoed).
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "session/platform.h"

namespace velmora {

class HeadlessPlatform : public Platform {
 public:
  struct DrawCall {
    enum class Kind { Cls, PSet, Polyline, Refresh } kind;
    CurveBox box;
    std::vector<PlotPoint> points;  // PSet: one point
  };

  // Next answers of the file dialog, taken in order; cancelled when empty.
  void QueueDialogAnswer(FileDialogResult answer) { dialog_answers_.push_back(std::move(answer)); }
  void QueueFileName(const std::string& name) {
    QueueDialogAnswer({FileDialogResult::Outcome::Chosen, name, ""});
  }
  void QueueCancel() { QueueDialogAnswer({FileDialogResult::Outcome::Cancelled, "", ""}); }

  // Called for every message box (the command line prints it to stderr).
  std::function<void(const std::string&)> OnMessage;
  // Called on every DoEvents (tests use it to click while a command runs).
  std::function<void()> OnDoEvents;
  // When false, drawing calls are not kept (the command line draws nothing).
  bool RecordDrawing = true;

  void MessageBox(const std::string& text) override;
  void DoEvents() override;
  FileDialogResult ShowFileDialog(const FileDialogRequest& request) override;
  void Cls(CurveBox box) override;
  void PSet(CurveBox box, int x, int y) override;
  void Polyline(CurveBox box, const PlotPoint* points, int count) override;
  void Refresh(CurveBox box) override;
  void ShowAboutBox() override { ++about_shown; }
  void CloseMainWindow() override { ++close_requests; }

  std::vector<std::string> messages;
  std::vector<FileDialogRequest> dialog_requests;
  std::vector<DrawCall> draw_calls;
  int do_events = 0;
  int about_shown = 0;
  int close_requests = 0;

 private:
  std::deque<FileDialogResult> dialog_answers_;
};

}  // namespace velmora
