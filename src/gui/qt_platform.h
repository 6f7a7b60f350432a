// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The platform services on top of the Qt window: modal message boxes, the
// file dialog, letting events run and the drawing calls of the curve boxes.
#include <QStringList>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "session/platform.h"

namespace velmora::gui {

class MainWindow;

// "Desc|pattern|Desc|pattern" as Qt's name filters "Desc (pattern)".
QStringList ToQtNameFilters(const std::string& filter);
// "*.wav" -> "wav"; Qt wants the suffix without the wildcard.
QString ToQtSuffix(const std::string& default_ext);

class QtPlatform : public Platform {
 public:
  using DialogFunction = std::function<FileDialogResult(const FileDialogRequest&)>;
  using MessageFunction = std::function<void(const std::string&)>;

  explicit QtPlatform(MainWindow& window) : window_(window) {}

  // Tests and the screenshot answer the dialog and take the messages
  // themselves; unset, the real QFileDialog and QMessageBox are shown.
  void SetDialogFunction(DialogFunction fn) { dialog_ = std::move(fn); }
  void SetMessageFunction(MessageFunction fn) { message_ = std::move(fn); }

  void MessageBox(const std::string& text) override;
  void DoEvents() override;
  FileDialogResult ShowFileDialog(const FileDialogRequest& request) override;
  void Cls(CurveBox box) override;
  void PSet(CurveBox box, int x, int y) override;
  void Polyline(CurveBox box, const PlotPoint* points, int count) override;
  void Refresh(CurveBox box) override;
  void ShowAboutBox() override;
  void CloseMainWindow() override;
  bool RunWork(const std::string& what, const std::shared_ptr<Work>& work, bool borrows = false) override;
  bool WorkOutlivesCancel() const override { return true; }

  QtPlatform(const QtPlatform&) = delete;
  QtPlatform& operator=(const QtPlatform&) = delete;
  ~QtPlatform() override;

 private:
  MainWindow& window_;
  // work the user cancelled that had not stopped yet; it ends on its own
  std::vector<std::thread> cancelled_work_;
  DialogFunction dialog_;
  MessageFunction message_;
};

}  // namespace velmora::gui
