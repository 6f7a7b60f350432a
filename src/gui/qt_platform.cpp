// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/qt_platform.h"

#include <QCoreApplication>

#include <chrono>
#include <thread>
#include <QEventLoop>
#include <QTimer>
#include <QFileDialog>
#include <QMessageBox>
#include <QRegularExpression>

#include "gui/about_box.h"
#include "gui/main_window.h"

namespace velmora::gui {

// Carries out platform requests on the Qt window. Message boxes and file dialogs go to a
// replacement function if one is set and to Qt otherwise, and drawing calls go to the window's
// curve boxes. RunWork puts long work on a thread of its own and runs a local event loop until it
// ends or is cancelled; threads still running after that are kept in cancelled_work_ and joined by
// the destructor.
QStringList ToQtNameFilters(const std::string& filter) {
  QStringList parts = QString::fromStdString(filter).split('|');
  QStringList filters;
  // Qt takes the patterns from a last "(...)" group; "*.*" there would hide
  // files without an extension, so "all files" becomes "*"
  const QRegularExpression trailing_group(QStringLiteral("\\(([^()]*)\\)\\s*$"));
  // Takes description and pattern in pairs, dropping a last part without a partner. "Wave
  // (*.wav)|*.wav" loses its own group first and comes out as "Wave (*.wav)", not with the pattern
  // twice.
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    QString description = parts[i].trimmed();
    QString patterns = parts[i + 1].trimmed().replace(';', ' ');
    if (patterns == QLatin1String("*.*")) patterns = QStringLiteral("*");
    QRegularExpressionMatch m = trailing_group.match(description);
    if (m.hasMatch()) description = description.left(m.capturedStart()).trimmed();
    if (description.isEmpty()) description = patterns;
    filters << description + QStringLiteral(" (") + patterns + QStringLiteral(")");
  }
  return filters;
}

QString ToQtSuffix(const std::string& default_ext) {
  QString ext = QString::fromStdString(default_ext);
  if (ext.startsWith(QLatin1String("*."))) ext = ext.mid(2);
  // "*.*" has become "*" by now and ends up empty, so no suffix is set.
  if (ext == QLatin1String("*")) ext.clear();
  return ext;
}

void QtPlatform::MessageBox(const std::string& text) {
  if (message_) {
    message_(text);
    return;
  }
  QMessageBox box(QMessageBox::NoIcon, window_.windowTitle(), QString::fromStdString(text), QMessageBox::Ok,
                  &window_);
  box.setWindowModality(Qt::ApplicationModal);
  box.exec();
  window_.SyncFromModel();
}

void QtPlatform::DoEvents() {
  // Mirrored first, so that the events processed next paint the model's present state.
  window_.SyncFromModel();
  QCoreApplication::processEvents();
}

FileDialogResult QtPlatform::ShowFileDialog(const FileDialogRequest& request) {
  if (dialog_) return dialog_(request);
  window_.SyncFromModel();
  QFileDialog dialog(&window_, QString::fromStdString(request.DialogTitle));
  const bool save = request.Action == 2;
  dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
  QStringList filters = ToQtNameFilters(request.Filter);
  if (!filters.isEmpty()) {
    dialog.setNameFilters(filters);
    dialog.selectNameFilter(filters.front());
  }
  dialog.setDefaultSuffix(ToQtSuffix(request.DefaultExt));
  if (!request.FileName.empty()) dialog.selectFile(QString::fromStdString(request.FileName));
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
    return {FileDialogResult::Outcome::Cancelled, "", ""};
  }
  return {FileDialogResult::Outcome::Chosen, dialog.selectedFiles().front().toStdString(), ""};
}

void QtPlatform::Cls(CurveBox box) { window_.curve(box).Cls(); }
void QtPlatform::PSet(CurveBox box, int x, int y) { window_.curve(box).PSet(x, y); }
void QtPlatform::Polyline(CurveBox box, const PlotPoint* points, int count) {
  window_.curve(box).Polyline(points, count);
}
void QtPlatform::Refresh(CurveBox box) { window_.curve(box).RefreshBox(); }

void QtPlatform::ShowAboutBox() { gui::ShowAboutBox(&window_, window_.session()); }

void QtPlatform::CloseMainWindow() { window_.CloseFromCommand(); }

QtPlatform::~QtPlatform() {
  // Destroying a thread that is still joinable would terminate the program, so this waits for each
  // one.
  for (std::thread& t : cancelled_work_) t.join();
}

bool QtPlatform::RunWork(const std::string& what, const std::shared_ptr<Work>& work, bool borrows) {
  auto progress = std::make_shared<WorkProgress>();
  progress->borrowing.store(borrows);
  auto done = std::make_shared<std::atomic<bool>>(false);
  // The thread holds its own shared pointers, because after a cancel it can outlive this call.
  std::thread thread([work, progress, done] {
    (*work)(*progress);
    done->store(true);
  });
  bool cancelled = false;
  QEventLoop loop;
  // cancelled and loop are locals taken by reference, so this callback must not be called once
  // RunWork has returned.
  window_.ShowWork(QString::fromStdString(what), [progress, &cancelled, &loop] {
    progress->cancel.store(true);
    cancelled = true;
    loop.quit();
  });
  // the window's own events run in this loop meanwhile; a click on another
  // command is turned away as while any command runs
  QTimer poll;
  poll.setInterval(15);
  // The worker only sets atomics; looking at them from a timer keeps widgets and loop on the
  // window's thread.
  QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
    if (done->load()) {
      loop.quit();
      return;
    }
    window_.UpdateWork(progress->fraction.load());
  });
  poll.start();
  window_.SyncFromModel();
  // Work that is already done skips the loop; if it ends just after this check, the next tick of
  // the timer quits the loop.
  if (!done->load()) loop.exec();
  poll.stop();
  // a cancelled work that still looks at the session's data is waited for
  // until it has let go (the window answering meanwhile)
  while (cancelled && progress->borrowing.load() && !done->load()) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  window_.HideWork();
  // Finished work joins without a wait. Joining work that still runs would freeze the window, so
  // its thread is put aside.
  if (done->load()) {
    thread.join();
  } else {
    cancelled_work_.push_back(std::move(thread));
  }
  return !cancelled;
}

}  // namespace velmora::gui
