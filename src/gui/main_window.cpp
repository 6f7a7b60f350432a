// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/main_window.h"

#include <QAction>
#include <QApplication>
#include <algorithm>
#include <cmath>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QFileDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSpacerItem>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include "commands/live_recording.h"
#include "commands/tape_map_commands.h"
#include "display/plot.h"
#include "gui/tape_map_view.h"
#include "gui/window_icon.h"

namespace velmora::gui {

namespace {

QString Q(const std::string& text) { return QString::fromStdString(text); }

void SetBold(QWidget* w) {
  QFont font = w->font();
  font.setBold(true);
  w->setFont(font);
}

void SyncToolTip(QWidget* w, const std::string& tip) {
  QString q = Q(tip);
  // The tip is set only when it differs, because this runs for every widget at each sync.
  if (w->toolTip() != q) w->setToolTip(q);
}

// The first local .wav or .z80 file of a drag, empty when there is none.
QString LoadableFile(const QMimeData* mime) {
  if (!mime || !mime->hasUrls()) return {};
  for (const QUrl& url : mime->urls()) {
    if (!url.isLocalFile()) continue;
    // The suffix is compared in lower case, so TAPE.WAV counts as well. With several files in one
    // drag, the first that fits wins and the rest are ignored.
    const QString suffix = QFileInfo(url.toLocalFile()).suffix().toLower();
    if (suffix == QLatin1String("wav") || suffix == QLatin1String("z80")) return url.toLocalFile();
  }
  return {};
}

// Captions that commands give these buttons while they run; a column is as
// wide as the widest caption it can show, so no caption moves the others.
struct ButtonCaptions {
  // Matched against the button's object name, not its caption, which changes while commands run.
  const char* name;
  std::vector<const char*> others;
};

}  // namespace

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent), platform_(*this), session_(platform_) {
  // a fixed working surface: it can be closed and minimised, not maximised
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
  // The window itself takes the drops; the text boxes and the status field switch theirs off, so
  // that a drag over them reaches this window.
  setAcceptDrops(true);
  const QIcon icon = ProgramWindowIcon();
  setWindowIcon(icon);
  // the About box and the message boxes take the application's
  if (qApp) QApplication::setWindowIcon(icon);
  // The order matters from here on. BuildWidgets registers the sync functions, Form_Load fills the
  // model, SyncFromModel copies it into the widgets, and only then do the buttons carry the
  // captions that FixButtonColumns measures.
  BuildWidgets();
  BuildMenus();
  resize(748, 503);
  Form_Load(session_);
  SyncFromModel();
  FixButtonColumns();
  // a tenth of a second keeps a block's showing within half a second of its passing
  live_timer_ = new QTimer(this);
  live_timer_->setInterval(100);
  connect(live_timer_, &QTimer::timeout, this, [this] { LiveTick(); });
  live_timer_->start();
}

void MainWindow::LiveTick() {
  // The timer can fire while a command processes events. Such a tick is dropped whole;
  // live_was_running_ stays as it is, so an end of the recording that falls into this time is
  // noticed by a later tick.
  if (session_.CommandRunning) return;
  bool changed = false;
  if (LiveReadingRuns(session_)) {
    live_was_running_ = true;
    // RunInWindow also brings the widgets up to date after the reading's step. The lambda hands
    // its result out through `changed`, which decides below whether the map needs the new reading.
    RunInWindow([this, &changed] { return changed = LiveReadingTick(session_); });
  } else if (live_was_running_) {
    // the recording has ended: the map shows the reading of all of it
    live_was_running_ = false;
    // Forced, so that the final reading reaches the map even if the last tick found nothing new.
    changed = true;
  } else {
    return;
  }
  const TapeReading* reading = LiveTapeReading(session_);
  // Without a map window an unchanged reading is still reason enough to open one; with a window,
  // only a change is passed on.
  if (!reading || (!changed && live_map_)) return;
  if (!live_map_) {
    live_map_ = ShowTapeMapWindow(this, session_, *reading, reading->path, "LiveTapeMap",
                                  [this](const std::function<void()>& run) {
                                    // What the map window runs goes through RunInWindow too, so
                                    // the main window shows its effects. `run` returns nothing,
                                    // hence the fixed true.
                                    RunInWindow([&run] {
                                      run();
                                      return true;
                                    });
                                  });
  } else {
    live_map_->SetReading(*reading);
  }
}

void MainWindow::FixButtonColumns() {
  const ButtonCaptions running_captions[] = {
      {"cmdReadA", {"Working ..."}}, {"AnZ1013", {"AnZ1013", "Stopp"}}, {"Save", {"RecordZ1013", "EndRecord"}}};
  // Column 0 holds the file name boxes and takes the free width, so only the button columns from 1
  // on are measured.
  for (int c = 1; c < files_->columnCount(); ++c) {
    int width = 0;
    for (int r = 0; r < files_->rowCount(); ++r) {
      QLayoutItem* item = files_->itemAtPosition(r, c);
      auto* b = item ? qobject_cast<QPushButton*>(item->widget()) : nullptr;
      if (!b) continue;
      width = std::max(width, b->sizeHint().width());
      for (const ButtonCaptions& other : running_captions) {
        if (b->objectName() != QLatin1String(other.name)) continue;
        // The button is measured by really wearing each caption in turn, since sizeHint depends on
        // the text, font and style. Its present caption is put back afterwards. The button named
        // Save, for example, is measured with RecordZ1013 and EndRecord, and the widest result of
        // both rows becomes the column's minimum.
        const QString shown = b->text();
        for (const char* caption : other.others) {
          b->setText(QString::fromUtf8(caption));
          width = std::max(width, b->sizeHint().width());
        }
        b->setText(shown);
      }
    }
    files_->setColumnMinimumWidth(c, width);
  }
}

MainWindow::~MainWindow() = default;

QLabel* MainWindow::AddLabel(const char* name, Label& model) {
  auto* w = new QLabel;
  w->setObjectName(name);
  // The sync function holds the model by reference, so the model must live as long as the window;
  // the callers pass parts of session_.form. The label gets its parent later, from the layout it
  // is added to.
  syncs_.push_back([w, &model] {
    QString q = Q(model.Caption);
    if (w->text() != q) w->setText(q);
  });
  return w;
}

QLineEdit* MainWindow::AddTextBox(const char* name, TextBox& model) {
  auto* w = new QLineEdit;
  w->setObjectName(name);
  // only the user's typing flows back; setText from the model does not emit textEdited
  connect(w, &QLineEdit::textEdited, this, [&model](const QString& text) { model.Text = text.toStdString(); });
  // Equal text is left alone, because setText would move the cursor to the end while the user is
  // typing.
  syncs_.push_back([this, w, &model] {
    QString q = Q(model.Text);
    if (w->text() != q) w->setText(q);
    SetEnabledKeepingFocus(w, model.Enabled);
    SyncToolTip(w, model.ToolTipText);
  });
  // a file dropped on a box loads like one dropped anywhere on the window
  w->setAcceptDrops(false);
  return w;
}

QPushButton* MainWindow::AddButton(const char* name, CommandButton& model, Command command) {
  auto* w = new QPushButton;
  w->setObjectName(name);
  w->setAutoDefault(false);
  // A click only starts the command. Caption, enabled state and tip come back from the model
  // through the sync function, so a command never needs to know the widget.
  connect(w, &QPushButton::clicked, this, [this, command] { RunClick(command); });
  syncs_.push_back([this, w, &model] {
    QString q = Q(model.Caption);
    if (w->text() != q) w->setText(q);
    SetEnabledKeepingFocus(w, model.Enabled);
    SyncToolTip(w, model.ToolTipText);
  });
  return w;
}

QCheckBox* MainWindow::AddCheckBox(const char* name, CheckBox& model) {
  auto* w = new QCheckBox;
  w->setObjectName(name);
  // `clicked` comes from the user only, while `toggled` would also fire for the setChecked in the
  // sync below and write the model back to itself. A tick stores 1, but any value other than 0
  // shows as ticked.
  connect(w, &QCheckBox::clicked, this, [&model](bool checked) { model.Value = checked ? 1 : 0; });
  syncs_.push_back([this, w, &model] {
    QString q = Q(model.Caption);
    if (w->text() != q) w->setText(q);
    w->setChecked(model.Value != 0);
    SetEnabledKeepingFocus(w, model.Enabled);
    SyncToolTip(w, model.ToolTipText);
  });
  return w;
}

// The model keeps the group exclusive; Qt's own exclusivity is off so that a
// group shows exactly what the model holds. Only the selected option (or the
// first usable one) takes the Tab key; the arrow keys move within the group.
template <typename Group>
std::vector<QRadioButton*> MainWindow::AddOptionGroup(const char* prefix, Group& group) {
  // The view hides the group's type behind three functions, so that MoveWithinGroup can handle
  // groups of different types in one list.
  OptionGroupView view;
  for (size_t index = 0; index < group.size(); ++index) {
    auto* w = new QRadioButton;
    w->setObjectName(QString::fromLatin1(prefix) + '_' + QString::number(index));
    w->setAutoExclusive(false);
    // The filter sees the arrow keys before the radio button does, and eventFilter passes them to
    // MoveWithinGroup.
    w->installEventFilter(this);
    // Qt has already ticked this button, but the others still show their old state, as
    // auto-exclusivity is off. The sync of the whole window clears them from the model.
    connect(w, &QRadioButton::clicked, this, [this, &group, index] {
      SelectOption(group, index);
      SyncFromModel();
    });
    syncs_.push_back([this, w, &group, index] {
      OptionButton& model = group[index];
      QString q = Q(model.Caption);
      if (w->text() != q) w->setText(q);
      w->setChecked(model.Value);
      SetEnabledKeepingFocus(w, model.Enabled);
      SyncToolTip(w, model.ToolTipText);
    });
    view.buttons.push_back(w);
  }
  view.selected = [&group](size_t i) { return group[i].Value; };
  view.enabled = [&group](size_t i) { return group[i].Enabled; };
  view.select = [&group](size_t i) { SelectOption(group, i); };
  // Copied out now because `view` is moved away at the end. The sync function below takes its own
  // copy as well, so the move has to stay after both.
  std::vector<QRadioButton*> buttons = view.buttons;
  syncs_.push_back([view] {
    // The button count stands for "none found yet" and ends both searches once it is replaced. If
    // option 1 is selected but disabled and option 0 is enabled, the first loop finds nothing and
    // the second gives 0. With no option enabled, no button takes Tab.
    size_t stop = view.buttons.size();
    for (size_t i = 0; i < view.buttons.size() && stop == view.buttons.size(); ++i) {
      if (view.selected(i) && view.enabled(i)) stop = i;
    }
    for (size_t i = 0; i < view.buttons.size() && stop == view.buttons.size(); ++i) {
      if (view.enabled(i)) stop = i;
    }
    for (size_t i = 0; i < view.buttons.size(); ++i) {
      // ClickFocus still allows the mouse and setFocus, so the arrow keys can move to a button
      // that Tab skips.
      Qt::FocusPolicy policy = i == stop ? Qt::StrongFocus : Qt::ClickFocus;
      if (view.buttons[i]->focusPolicy() != policy) view.buttons[i]->setFocusPolicy(policy);
    }
  });
  option_groups_.push_back(std::move(view));
  return buttons;
}

void MainWindow::BuildWidgets() {
  Form1& f = session_.form;
  auto* central = new QWidget;
  auto* column = new QVBoxLayout(central);
  column->setContentsMargins(6, 4, 6, 6);
  column->setSpacing(3);

  picture1_ = new CurveBoxWidget(Qt::white);
  picture1_->setObjectName("Picture1");
  picture2_ = new CurveBoxWidget(palette().color(QPalette::Active, QPalette::HighlightedText));
  picture2_->setObjectName("Picture2");
  for (CurveBoxWidget* box : {picture1_, picture2_}) {
    // Both boxes have the same stretch and share the height that the other rows leave; this is the
    // least each may shrink to.
    box->setMinimumHeight(60);
    box->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    box->installEventFilter(this);
    column->addWidget(box, 1);
  }
  syncs_.push_back([this, &f] {
    SyncToolTip(picture1_, f.Picture1.ToolTipText);
    SyncToolTip(picture2_, f.Picture2.ToolTipText);
  });

  // format strip: one visible row; BitsPerSample and SPS stay out of sight,
  // the bit depth shows through the options below. The strip never asks the
  // window for more width: long values take the room between the pairs
  // first, then the strip's type gets smaller.
  auto* strip_widget = new QWidget;
  strip_widget->setObjectName("Frame3");
  strip_widget->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  strip_widget->installEventFilter(this);
  auto* strip = new QHBoxLayout(strip_widget);
  strip->setContentsMargins(0, 0, 0, 0);
  strip->setSpacing(3);
  // This is the order on screen, with a caption and its value under the same index. Index 1 comes
  // last and so gets no gap after it; 2 and 5 are the hidden pairs made below.
  for (int i : {6, 0, 7, 3, 4, 1}) {
    std::string caption_name = "Label1_" + std::to_string(i);
    std::string value_name = "Label2_" + std::to_string(i);
    QLabel* caption = AddLabel(caption_name.c_str(), f.Label1[i]);
    strip->addWidget(caption);
    QLabel* value = AddLabel(value_name.c_str(), f.Label2[i]);
    SetBold(value);
    strip->addWidget(value);
    if (i != 1) strip->addItem(new QSpacerItem(5, 0, QSizePolicy::Maximum, QSizePolicy::Minimum));
    strip_labels_.push_back(caption);
    strip_labels_.push_back(value);
  }
  strip->addStretch(1);
  strip_ = strip_widget;
  // The starting size is kept so that FitStrip can enlarge the type again when the values get
  // shorter.
  strip_point_size_ = strip_labels_.front()->font().pointSizeF();
  // Sync functions run in the order they are registered. This one must follow those of the strip's
  // labels, or it would measure the old texts.
  syncs_.push_back([this] { FitStrip(); });
  for (int i : {2, 5}) {
    std::string caption_name = "Label1_" + std::to_string(i);
    std::string value_name = "Label2_" + std::to_string(i);
    QLabel* caption = AddLabel(caption_name.c_str(), f.Label1[i]);
    QLabel* value = AddLabel(value_name.c_str(), f.Label2[i]);
    // These labels are in no layout, so they need a parent by hand, which also deletes them. They
    // are synced like the others although they stay hidden.
    caption->setParent(central);
    value->setParent(central);
    caption->hide();
    value->hide();
  }
  column->addWidget(strip_widget);

  auto* options = new QHBoxLayout;
  options->setSpacing(6);
  for (QRadioButton* w : AddOptionGroup("Option1", f.Option1)) {
    SetBold(w);
    options->addWidget(w);
  }
  options->addSpacing(24);
  for (QRadioButton* w : AddOptionGroup("Option2", f.Option2)) {
    SetBold(w);
    options->addWidget(w);
  }
  options->addStretch(1);
  options->addWidget(AddLabel("Label3", f.Label3));
  QLineEdit* amplitude = AddTextBox("Amplitude", f.Amplitude);
  amplitude->setFixedWidth(70);
  options->addWidget(amplitude);
  column->addLayout(options);

  // the two rows share their columns
  auto* files = new QGridLayout;
  files->setHorizontalSpacing(4);
  files->setVerticalSpacing(3);
  files->setColumnStretch(0, 1);
  files->addWidget(AddTextBox("txtReadF", f.txtReadF), 0, 0);
  files->addWidget(AddTextBox("txtWriteF", f.txtWriteF), 1, 0);
  QPushButton* rows[2][5] = {
      {AddButton("cmdReadA", f.cmdReadA, Command::LoadFile), AddButton("CPlot", f.CPlot, Command::Plot),
       AddButton("TestHeader", f.TestHeader, Command::TestHeader),
       AddButton("Normalisieren", f.Normalisieren, Command::Normalize),
       AddButton("nachWave", f.nachWave, Command::Z1013ToWave)},
      {AddButton("Speichern", f.Speichern, Command::SaveFile),
       AddButton("AllesZeichnen", f.AllesZeichnen, Command::PlotAll),
       AddButton("Auswerten", f.Auswerten, Command::WaveToZ1013),
       AddButton("AnZ1013", f.AnZ1013, Command::PlayZ1013), AddButton("Save", f.Save, Command::RecordZ1013)}};
  for (int r = 0; r < 2; ++r) {
    // Shifted by one, since column 0 holds the two file name boxes.
    for (int c = 0; c < 5; ++c) files->addWidget(rows[r][c], r, c + 1);
  }
  files_ = files;
  column->addLayout(files);

  auto* range = new QHBoxLayout;
  range->setSpacing(4);
  const char* label4_names[] = {"Label4_0", "Label4_1", "Label4_2"};
  QLineEdit* range_boxes[] = {AddTextBox("Von", f.Von), AddTextBox("Bis", f.Bis),
                              AddTextBox("Block_0", f.Block[0])};
  for (int i = 0; i < 3; ++i) {
    range->addWidget(AddLabel(label4_names[i], f.Label4[i]));
    range_boxes[i]->setFixedWidth(80);
    range->addWidget(range_boxes[i]);
    range->addSpacing(6);
  }
  range->addSpacing(12);
  auto* clock = new QVBoxLayout;
  clock->setSpacing(0);
  for (QRadioButton* w : AddOptionGroup("Option3", f.Option3)) clock->addWidget(w);
  range->addLayout(clock);
  range->addSpacing(18);
  range->addWidget(AddCheckBox("HeaderBox", f.HeaderBox));
  range->addSpacing(8);
  // the recording's box under Trace: the row keeps its width
  auto* boxes = new QVBoxLayout;
  boxes->setSpacing(0);
  boxes->addWidget(AddCheckBox("DebugA", f.DebugA));
  boxes->addWidget(AddCheckBox("StopWhenComplete", f.StopWhenComplete));
  range->addLayout(boxes);
  range->addStretch(1);
  column->addLayout(range);

  auto* header = new QHBoxLayout;
  header->setSpacing(4);
  struct Field {
    const char* label_name;
    Label& label;
    const char* box_name;
    TextBox& box;
    int width;  // 0: takes the free room
  } fields[] = {{"Label7", f.Label7, "FeldBeginn", f.FeldBeginn, 60},
                {"Label8", f.Label8, "FeldEnde", f.FeldEnde, 60},
                {"Label9", f.Label9, "FeldStart", f.FeldStart, 60},
                {"Label10", f.Label10, "FeldName", f.FeldName, 0},
                {"Label11", f.Label11, "FeldTyp", f.FeldTyp, 24}};
  for (Field& field : fields) {
    header->addWidget(AddLabel(field.label_name, field.label));
    QLineEdit* box = AddTextBox(field.box_name, field.box);
    // Only FeldName has width 0; its stretch of 1 lets it take what the fixed boxes leave.
    if (field.width > 0) {
      box->setFixedWidth(field.width);
      header->addWidget(box);
    } else {
      header->addWidget(box, 1);
    }
    header->addSpacing(6);
  }
  QPushButton* exit = AddButton("Exit", f.Exit, Command::Exit);
  exit->setMinimumWidth(92);
  header->addWidget(exit);
  column->addLayout(header);

  // work on a worker thread: what runs, how far, and its Cancel
  work_row_ = new QWidget;
  work_row_->setObjectName("WorkRow");
  auto* work = new QHBoxLayout(work_row_);
  work->setContentsMargins(0, 0, 0, 0);
  work_label_ = new QLabel;
  work_label_->setObjectName("WorkLabel");
  work_bar_ = new QProgressBar;
  work_bar_->setObjectName("WorkProgress");
  work_bar_->setTextVisible(false);
  work_cancel_ = new QPushButton("Cancel");
  work_cancel_->setObjectName("CancelWork");
  work_cancel_->setAutoDefault(false);
  connect(work_cancel_, &QPushButton::clicked, this, [this] {
    // The function is empty whenever no work is shown, and calling an empty std::function would
    // throw.
    if (cancel_work_) cancel_work_();
  });
  work->addWidget(work_label_);
  work->addWidget(work_bar_, 1);
  work->addWidget(work_cancel_);
  work_row_->hide();
  column->addWidget(work_row_);

  status_ = new QPlainTextEdit;
  status_->setObjectName("Status");
  status_->setReadOnly(true);
  status_->setAcceptDrops(false);
  // In a scroll area the viewport is what receives drags, so switching off the outer widget alone
  // would not let them through to the window.
  status_->viewport()->setAcceptDrops(false);
  status_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  status_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  // Room for four lines plus 10 pixels for frame and margins: a line spacing of 16 gives 74.
  status_->setFixedHeight(status_->fontMetrics().lineSpacing() * 4 + 10);
  QPalette status_palette = status_->palette();
  status_palette.setColor(QPalette::Base, QColor(0xB4, 0xB4, 0xB4));  // the usual active-border grey
  status_->setPalette(status_palette);
  column->addWidget(status_);
  syncs_.push_back([this, &f] {
    QString q = Q(f.Status.Text);
    // Setting the text again would reset the scroll position and the selection, so it happens only
    // on a change.
    if (status_->toPlainText() != q) {
      status_->setPlainText(q);
      // the newest entry is at the end of the running line
      status_->verticalScrollBar()->setValue(status_->verticalScrollBar()->maximum());
    }
    SyncToolTip(status_, f.Status.ToolTipText);
  });

  setCentralWidget(central);
}

void MainWindow::BuildMenus() {
  Form1& f = session_.form;
  // Captions and shortcuts are read from the model once, here. Menu entries have no sync function,
  // so later changes to these model items do not show.
  auto add_action = [this](QMenu* menu, const MenuItem& item, const char* name, Command command) {
    QAction* action = menu->addAction(Q(item.Caption));
    action->setObjectName(name);
    action->setShortcut(QKeySequence(Q(item.Shortcut)));
    connect(action, &QAction::triggered, this, [this, command] { RunClick(command); });
  };
  QMenu* file = menuBar()->addMenu(Q(f.mnuFile.Caption));
  file->setObjectName("mnuFile");
  add_action(file, f.mnuOpen, "mnuOpen", Command::Open);
  QAction* map = file->addAction("Tape Map");
  map->setObjectName("mnuTapeMap");
  connect(map, &QAction::triggered, this, [this] {
    // The map gets a function that runs its actions through RunInWindow, as the live map does, so
    // each one ends with the widgets up to date.
    ShowTapeMap(this, session_, [this](const std::function<void()>& run) {
      RunInWindow([&run] {
        run();
        return true;
      });
    });
    SyncFromModel();
  });
  QAction* take = file->addAction("Add Take...");
  take->setObjectName("mnuAddTake");
  connect(take, &QAction::triggered, this, [this] { RunClick(Command::AddTake); });
  QAction* save_all = file->addAction("Save All Programs...");
  save_all->setObjectName("mnuSaveAll");
  connect(save_all, &QAction::triggered, this, [this] {
    // Checked before the dialog opens, so that nobody picks a folder in vain while a command runs.
    // A cancelled dialog gives an empty name and nothing is saved.
    if (session_.CommandRunning) return;
    const QString folder = QFileDialog::getExistingDirectory(this, "Save All Programs into");
    if (!folder.isEmpty()) SaveAllInto(folder.toStdString());
  });
  file->addSeparator()->setObjectName("mnuX1");
  add_action(file, f.mnuExit, "mnuExit", Command::MenuExit);
  QMenu* help = menuBar()->addMenu(Q(f.mnuHilfe.Caption));
  help->setObjectName("mnuHilfe");
  add_action(help, f.mnuInfo, "mnuInfo", Command::MenuInfo);
}

void MainWindow::SyncFromModel() {
  QString caption = Q(session_.form.Caption);
  if (windowTitle() != caption) setWindowTitle(caption);
  // Data flow here is from the model to the widgets only. RestoreFocus has to come last, because
  // the sync functions decide which widgets are enabled again.
  for (auto& sync : syncs_) sync();
  RestoreFocus();
}

void MainWindow::FitStrip() {
  QString shown;
  // The joined texts and the width tell whether anything has changed since the last fit. The
  // separator keeps \"12\", \"3\" apart from \"1\", \"23\", which would otherwise both read 123.
  for (QLabel* label : strip_labels_) shown += label->text() + '|';
  const int room = strip_->width();
  // a font given in pixels is left as it is; a hidden strip has no width
  // yet, it is fitted when it is shown
  if (strip_point_size_ <= 0 || !strip_->isVisible()) return;
  if (shown == strip_fitted_for_ && room == strip_fitted_width_) return;
  strip_fitted_for_ = shown;
  strip_fitted_width_ = room;
  // the largest type, down to a small one, at which every value shows in full
  constexpr double kSmallest = 6.0;
  QLayout* layout = strip_->layout();
  // Each fit starts from the original size, so the type can grow back. From 9 points it tries 9,
  // 8.5, 8 and so on, and stops at 6 even if the texts are still too wide.
  for (double size = strip_point_size_;; size -= 0.5) {
    for (QLabel* label : strip_labels_) {
      if (label->font().pointSizeF() == size) continue;
      QFont font = label->font();
      font.setPointSizeF(size);
      label->setFont(font);
    }
    // The layout caches its sizes; without this, minimumSize could still answer for the previous
    // font.
    layout->invalidate();
    if (layout->minimumSize().width() <= room || size <= kSmallest) break;
  }
}

void MainWindow::SetEnabledKeepingFocus(QWidget* w, bool enabled) {
  if (w->isEnabled() == enabled) return;
  // Qt moves the focus on when the focused widget is disabled. Parking it on the central widget
  // first, and noting where it was, lets RestoreFocus put it back once the widget is usable again.
  // A widget already noted is kept.
  if (!enabled && focusWidget() == w && centralWidget()) {
    if (!focus_to_restore_) focus_to_restore_ = w;
    centralWidget()->setFocus(Qt::OtherFocusReason);
  }
  w->setEnabled(enabled);
}

void MainWindow::RestoreFocus() {
  if (!focus_to_restore_) return;
  // the user has put the focus somewhere else meanwhile
  if (focusWidget() != centralWidget()) {
    focus_to_restore_ = nullptr;
    return;
  }
  // Still disabled: the note stays and the next sync tries again, until SettleFocus gives up after
  // the command.
  if (!focus_to_restore_->isEnabled()) return;
  focus_to_restore_->setFocus(Qt::OtherFocusReason);
  focus_to_restore_ = nullptr;
}

void MainWindow::SettleFocus() {
  // Does nothing unless the focus is still parked, that is, RestoreFocus could not return it and
  // the user has not moved it.
  if (!focus_to_restore_ || focusWidget() != centralWidget()) return;
  // the command has left the widget off: the focus goes on, as Qt would have
  // sent it, to the next widget that takes it
  for (QWidget* w = focus_to_restore_->nextInFocusChain(); w && w != focus_to_restore_; w = w->nextInFocusChain()) {
    // The TabFocus bit passes over the options that take the focus by click only. If the walk
    // comes full circle without a match, the focus stays on the central widget.
    if (isAncestorOf(w) && w->isEnabled() && w->isVisible() && (w->focusPolicy() & Qt::TabFocus)) {
      w->setFocus(Qt::TabFocusReason);
      break;
    }
  }
  // Forgotten in either case, so that enabling the old widget much later does not pull the focus
  // away from the user.
  focus_to_restore_ = nullptr;
}

bool MainWindow::MoveWithinGroup(QObject* watched, int key) {
  int step = 0;
  if (key == Qt::Key_Left || key == Qt::Key_Up) step = -1;
  if (key == Qt::Key_Right || key == Qt::Key_Down) step = 1;
  // Other keys are not handled here and go on to the button.
  if (step == 0) return false;
  for (OptionGroupView& view : option_groups_) {
    const size_t n = view.buttons.size();
    for (size_t i = 0; i < n; ++i) {
      if (view.buttons[i] != watched) continue;
      // round the group to the next option that can be chosen
      for (size_t k = 1; k < n; ++k) {
        // Adding n before subtracting keeps the unsigned index from wrapping below zero. With four
        // options, stepping back from 0 gives (0 + 4 - 1) % 4 = 3, and stepping on from 3 gives (3
        // + 1) % 4 = 0.
        const size_t next = step > 0 ? (i + k) % n : (i + n - k) % n;
        if (!view.enabled(next)) continue;
        // The model changes first and the sync follows, so the new button is ticked and has its
        // Tab stop before it gets the focus.
        view.select(next);
        SyncFromModel();
        view.buttons[next]->setFocus(Qt::TabFocusReason);
        return true;
      }
      // No other option can be chosen. The key still counts as handled, so Qt does not move the
      // focus out of the group by itself.
      return true;
    }
  }
  return false;
}

bool MainWindow::OpenFile(const std::string& path) {
  // RunCommand does the work, and RunInWindow around it refreshes the window. Capturing the path
  // by reference is enough because RunInWindow calls its function before it returns.
  return RunInWindow([this, &path] { return RunCommand(session_, [this, &path] { LoadNamedFile(session_, path); }); });
}

bool MainWindow::SaveAllInto(const std::string& folder) {
  return RunInWindow([this, &folder] { return RunCommand(session_, [this, &folder] { SaveAllPrograms(session_, folder); }); });
}

void MainWindow::ShowWork(const QString& what, std::function<void()> cancel) {
  // Stored before the row appears, so its Cancel button has something to call from the start.
  cancel_work_ = std::move(cancel);
  work_label_->setText(what);
  work_bar_->setRange(0, 0);  // busy until the work tells how far it is
  work_row_->show();
}

void MainWindow::UpdateWork(double fraction) {
  // A negative value means the progress is not known; the bar keeps its present state, which is
  // the busy display right after ShowWork.
  if (fraction < 0) return;
  work_bar_->setRange(0, 1000);
  // The bar counts in thousandths: 0.4256 becomes 426, and values above 1 stop at 1000.
  work_bar_->setValue(static_cast<int>(std::lround(std::clamp(fraction, 0.0, 1.0) * 1000)));
}

void MainWindow::HideWork() {
  // Dropping the function also releases what it captured, and a later click on Cancel finds
  // nothing to call.
  cancel_work_ = nullptr;
  work_row_->hide();
}

void MainWindow::dragEnterEvent(QDragEnterEvent* event) {
  if (!session_.CommandRunning && !LoadableFile(event->mimeData()).isEmpty()) {
    event->acceptProposedAction();
  } else {
    event->ignore();
  }
}

void MainWindow::dropEvent(QDropEvent* event) {
  const QString path = LoadableFile(event->mimeData());
  // Checked again although dragEnterEvent did so, because a command may have started while the
  // file was being dragged.
  if (path.isEmpty() || session_.CommandRunning) {
    event->ignore();
    return;
  }
  event->acceptProposedAction();
  // the drag source waits for the drop to end; the load runs after it
  const std::string file = path.toStdString();
  // The path is captured by value, since dropEvent has returned by the time the load runs. With
  // the window as context, the call is dropped if the window is destroyed first.
  QTimer::singleShot(0, this, [this, file] { OpenFile(file); });
}

void MainWindow::UpdateCurveScale() {
  Form1& f = session_.form;
  // The model's picture sizes are the widgets' sizes in pixels. They are copied before each run
  // and each redraw, so that plotting uses the present size.
  f.Picture1.ScaleWidth = picture1_->width();
  f.Picture1.ScaleHeight = picture1_->height();
  f.Picture2.ScaleWidth = picture2_->width();
  f.Picture2.ScaleHeight = picture2_->height();
}

bool MainWindow::RunClick(Command command) {
  return RunInWindow([this, command] { return Click(session_, command); });
}

bool MainWindow::RunInWindow(const std::function<bool()>& run) {
  // Every run started from this window takes this path: sizes into the model, the work itself,
  // then the results into the widgets.
  UpdateCurveScale();
  const bool ran = run();
  SyncFromModel();
  // A run can be nested in a command that is still going, for instance while that command
  // processes events. Focus and redraw are then left to the outer run, which gets here once
  // CommandRunning is off.
  if (!session_.CommandRunning) SettleFocus();
  if (redraw_after_command_ && !session_.CommandRunning) {
    // Cleared before the call, because RedrawCurves may set it again.
    redraw_after_command_ = false;
    RedrawCurves();
  }
  return ran;
}

void MainWindow::ScheduleRedraw() {
  if (redraw_queued_) return;
  // both boxes change size at once; one redraw after the layout has settled
  redraw_queued_ = true;
  QTimer::singleShot(0, this, [this] {
    // Cleared before drawing, so a resize that arrives during the redraw can queue another one.
    redraw_queued_ = false;
    RedrawCurves();
  });
}

void MainWindow::RedrawCurves() {
  // a running command may be drawing itself; its end draws again
  if (session_.CommandRunning) {
    redraw_after_command_ = true;
    return;
  }
  UpdateCurveScale();
  RedrawPlot(session_);
}

void MainWindow::CloseFromCommand() {
  // The command asking for this is still running, and closeEvent would refuse it without the flag.
  // close() delivers its event before it returns, so the flag can be reset right after.
  close_by_command_ = true;
  close();
  close_by_command_ = false;
}

void MainWindow::closeEvent(QCloseEvent* event) {
  // the command's loop still works on the shared state; it must end first
  if (session_.CommandRunning && !close_by_command_) {
    event->ignore();
    return;
  }
  event->accept();
}

void MainWindow::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  // The boxes may get their first real size only when the window is shown, so the model's sizes
  // are refreshed here.
  UpdateCurveScale();
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Resize && watched == strip_) FitStrip();
  if (event->type() == QEvent::Resize && (watched == picture1_ || watched == picture2_)) {
    // The sizes are updated at once, while the drawing waits for the queued redraw. Resize events
    // are only observed: they go on below, so the boxes can still resize their images.
    UpdateCurveScale();
    ScheduleRedraw();
  }
  if (event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    // Arrow keys from the numeric keypad carry the keypad modifier, so it is masked out. With
    // Shift, Ctrl or Alt held, the key is left to Qt.
    if ((key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier && qobject_cast<QRadioButton*>(watched) &&
        MoveWithinGroup(watched, key->key())) {
      return true;
    }
  }
  return QMainWindow::eventFilter(watched, event);
}

}  // namespace velmora::gui
