#pragma once
// The main window: a thin view of the Form1 model. Every widget mirrors one
// control of the model and carries the control's name as its object name;
// clicks go through Click(), so a click while a command runs is ignored.
#include <QMainWindow>
#include <functional>
#include <vector>

#include "gui/curve_box.h"
#include "gui/qt_platform.h"
#include "commands/form1_handlers.h"
#include "session/session.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QCheckBox;
class QPlainTextEdit;
class QHBoxLayout;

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

 protected:
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // each widget gets one function that copies its control into it
  QLabel* AddLabel(const char* name, Label& model);
  QLineEdit* AddTextBox(const char* name, TextBox& model);
  QPushButton* AddButton(const char* name, CommandButton& model, Command command);
  QCheckBox* AddCheckBox(const char* name, CheckBox& model);
  template <typename Group>
  QRadioButton* AddOption(const char* name, Group& group, size_t index);
  void BuildWidgets();
  void BuildMenus();
  void UpdateCurveScale();

  QtPlatform platform_;
  Session session_;
  std::vector<std::function<void()>> syncs_;
  CurveBoxWidget* picture1_ = nullptr;
  CurveBoxWidget* picture2_ = nullptr;
  QPlainTextEdit* status_ = nullptr;
  bool close_by_command_ = false;
};

}  // namespace velmora::gui
