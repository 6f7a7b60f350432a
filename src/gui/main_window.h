// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The main window: a thin view of the Form1 model. Every widget mirrors one
// control of the model and carries the control's name as its object name;
// clicks go through Click(), so a click while a command runs is ignored.
#include <QMainWindow>
#include <QPointer>
#include <QString>
#include <functional>
#include <string>
#include <vector>

#include "gui/curve_box.h"
#include "gui/tape_map_view.h"
#include "gui/qt_platform.h"
#include "commands/form1_handlers.h"
#include "session/session.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QCheckBox;
class QPlainTextEdit;
class QProgressBar;
class QHBoxLayout;
class QGridLayout;
class QDragEnterEvent;
class QDropEvent;
class QTimer;

namespace velmora::gui {

class MainWindow : public QMainWindow {
  Q_OBJECT
 public:
  explicit MainWindow(QWidget* parent = nullptr);
  ~MainWindow() override;

  Session& session() { return session_; }
  QtPlatform& platform() { return platform_; }
  CurveBoxWidget& curve(CurveBox box) { return box == CurveBox::Picture1 ? *picture1_ : *picture2_; }

  // Model -> widgets: text, caption, enabled, value and tool tip of each control.
  void SyncFromModel();
  // Runs a command as a click does; false when another command is running.
  bool RunClick(Command command);
  // Closes the window even while the command that asked for it runs.
  void CloseFromCommand();
  // Load File on `path` as if the user had chosen it in the dialog; false
  // when another command is running.
  bool OpenFile(const std::string& path);
  // File > Save All Programs... once the folder is chosen; false when
  // another command is running.
  bool SaveAllInto(const std::string& folder);

  // The row that shows work running off the window's thread, with its Cancel.
  void ShowWork(const QString& what, std::function<void()> cancel);
  void UpdateWork(double fraction);
  void HideWork();

 protected:
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  // each widget gets one function that copies its control into it
  QLabel* AddLabel(const char* name, Label& model);
  QLineEdit* AddTextBox(const char* name, TextBox& model);
  QPushButton* AddButton(const char* name, CommandButton& model, Command command);
  QCheckBox* AddCheckBox(const char* name, CheckBox& model);
  template <typename Group>
  std::vector<QRadioButton*> AddOptionGroup(const char* prefix, Group& group);
  void BuildWidgets();
  void BuildMenus();
  void FixButtonColumns();
  // Runs a command (`run` guards it) with the boxes' size handed in before
  // and the widgets mirrored after; the result is run's.
  bool RunInWindow(const std::function<bool()>& run);
  void FitStrip();
  void UpdateCurveScale();
  void ScheduleRedraw();
  void RedrawCurves();
  // Disabling the focused widget would make Qt pass the focus on to the
  // next one; it waits on the central widget instead and comes back.
  void SetEnabledKeepingFocus(QWidget* w, bool enabled);
  void RestoreFocus();
  // after a command: a widget it left off hands the waiting focus on
  void SettleFocus();
  bool MoveWithinGroup(QObject* watched, int key);

  // an exclusive group: one Tab stop, the arrow keys move and select
  struct OptionGroupView {
    std::vector<QRadioButton*> buttons;
    std::function<bool(size_t)> selected;
    std::function<bool(size_t)> enabled;
    std::function<void(size_t)> select;
  };

  QtPlatform platform_;
  Session session_;
  std::vector<std::function<void()>> syncs_;
  CurveBoxWidget* picture1_ = nullptr;
  CurveBoxWidget* picture2_ = nullptr;
  QPlainTextEdit* status_ = nullptr;
  QGridLayout* files_ = nullptr;
  QWidget* strip_ = nullptr;
  std::vector<QLabel*> strip_labels_;
  double strip_point_size_ = 0;
  QString strip_fitted_for_;
  int strip_fitted_width_ = -1;
  bool close_by_command_ = false;
  QPointer<QWidget> focus_to_restore_;
  std::vector<OptionGroupView> option_groups_;
  QWidget* work_row_ = nullptr;
  QLabel* work_label_ = nullptr;
  QProgressBar* work_bar_ = nullptr;
  QPushButton* work_cancel_ = nullptr;
  std::function<void()> cancel_work_;
  // Record Z1013 reading the tape: a look at what was recorded, and the map
  // of it while it grows
  void LiveTick();
  QTimer* live_timer_ = nullptr;
  QPointer<TapeMapWidget> live_map_;
  bool live_was_running_ = false;
  bool redraw_queued_ = false;
  bool redraw_after_command_ = false;
};

}  // namespace velmora::gui
