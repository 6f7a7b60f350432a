#include "gui/main_window.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QVBoxLayout>

#include "gui/tape_map_view.h"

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
  if (w->toolTip() != q) w->setToolTip(q);
}

}  // namespace

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent), platform_(*this), session_(platform_) {
  // a fixed working surface: it can be closed and minimised, not maximised
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
  BuildWidgets();
  BuildMenus();
  resize(748, 503);
  Form_Load(session_);
  SyncFromModel();
}

MainWindow::~MainWindow() = default;

QLabel* MainWindow::AddLabel(const char* name, Label& model) {
  auto* w = new QLabel;
  w->setObjectName(name);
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
  syncs_.push_back([w, &model] {
    QString q = Q(model.Text);
    if (w->text() != q) w->setText(q);
    w->setEnabled(model.Enabled);
    SyncToolTip(w, model.ToolTipText);
  });
  return w;
}

QPushButton* MainWindow::AddButton(const char* name, CommandButton& model, Command command) {
  auto* w = new QPushButton;
  w->setObjectName(name);
  w->setAutoDefault(false);
  connect(w, &QPushButton::clicked, this, [this, command] { RunClick(command); });
  syncs_.push_back([w, &model] {
    QString q = Q(model.Caption);
    if (w->text() != q) w->setText(q);
    w->setEnabled(model.Enabled);
    SyncToolTip(w, model.ToolTipText);
  });
  return w;
}

QCheckBox* MainWindow::AddCheckBox(const char* name, CheckBox& model) {
  auto* w = new QCheckBox;
  w->setObjectName(name);
  connect(w, &QCheckBox::clicked, this, [&model](bool checked) { model.Value = checked ? 1 : 0; });
  syncs_.push_back([w, &model] {
    QString q = Q(model.Caption);
    if (w->text() != q) w->setText(q);
    w->setChecked(model.Value != 0);
    w->setEnabled(model.Enabled);
    SyncToolTip(w, model.ToolTipText);
  });
  return w;
}

// The model keeps the group exclusive; Qt's own exclusivity is off so that a
// group shows exactly what the model holds.
template <typename Group>
QRadioButton* MainWindow::AddOption(const char* name, Group& group, size_t index) {
  auto* w = new QRadioButton;
  w->setObjectName(name);
  w->setAutoExclusive(false);
  connect(w, &QRadioButton::clicked, this, [this, &group, index] {
    SelectOption(group, index);
    SyncFromModel();
  });
  syncs_.push_back([w, &group, index] {
    OptionButton& model = group[index];
    QString q = Q(model.Caption);
    if (w->text() != q) w->setText(q);
    w->setChecked(model.Value);
    w->setEnabled(model.Enabled);
    SyncToolTip(w, model.ToolTipText);
  });
  return w;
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
  // the bit depth shows through the options below
  auto* strip = new QHBoxLayout;
  strip->setSpacing(3);
  for (int i : {6, 0, 7, 3, 4, 1}) {
    std::string caption_name = "Label1_" + std::to_string(i);
    std::string value_name = "Label2_" + std::to_string(i);
    strip->addWidget(AddLabel(caption_name.c_str(), f.Label1[i]));
    QLabel* value = AddLabel(value_name.c_str(), f.Label2[i]);
    SetBold(value);
    strip->addWidget(value);
    strip->addSpacing(5);
  }
  strip->addStretch(1);
  for (int i : {2, 5}) {
    std::string caption_name = "Label1_" + std::to_string(i);
    std::string value_name = "Label2_" + std::to_string(i);
    QLabel* caption = AddLabel(caption_name.c_str(), f.Label1[i]);
    QLabel* value = AddLabel(value_name.c_str(), f.Label2[i]);
    caption->setParent(central);
    value->setParent(central);
    caption->hide();
    value->hide();
  }
  column->addLayout(strip);

  auto* options = new QHBoxLayout;
  options->setSpacing(6);
  const char* option1_names[] = {"Option1_0", "Option1_1"};
  for (size_t i = 0; i < f.Option1.size(); ++i) {
    QRadioButton* w = AddOption(option1_names[i], f.Option1, i);
    SetBold(w);
    options->addWidget(w);
  }
  options->addSpacing(24);
  const char* option2_names[] = {"Option2_0", "Option2_1", "Option2_2", "Option2_3"};
  for (size_t i = 0; i < f.Option2.size(); ++i) {
    QRadioButton* w = AddOption(option2_names[i], f.Option2, i);
    SetBold(w);
    options->addWidget(w);
  }
  options->addStretch(1);
  options->addWidget(AddLabel("Label3", f.Label3));
  QLineEdit* amplitude = AddTextBox("Amplitude", f.Amplitude);
  amplitude->setFixedWidth(70);
  options->addWidget(amplitude);
  column->addLayout(options);

  auto file_row = [&](const char* box_name, TextBox& box, std::initializer_list<QPushButton*> buttons) {
    auto* row = new QHBoxLayout;
    row->setSpacing(4);
    row->addWidget(AddTextBox(box_name, box), 1);
    for (QPushButton* b : buttons) row->addWidget(b);
    column->addLayout(row);
  };
  file_row("txtReadF", f.txtReadF,
           {AddButton("cmdReadA", f.cmdReadA, Command::LoadFile), AddButton("CPlot", f.CPlot, Command::Plot),
            AddButton("TestHeader", f.TestHeader, Command::TestHeader),
            AddButton("Normalisieren", f.Normalisieren, Command::Normalize),
            AddButton("nachWave", f.nachWave, Command::Z1013ToWave)});
  file_row("txtWriteF", f.txtWriteF,
           {AddButton("Speichern", f.Speichern, Command::SaveFile),
            AddButton("AllesZeichnen", f.AllesZeichnen, Command::PlotAll),
            AddButton("Auswerten", f.Auswerten, Command::WaveToZ1013),
            AddButton("AnZ1013", f.AnZ1013, Command::PlayZ1013),
            AddButton("Save", f.Save, Command::RecordZ1013)});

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
  const char* option3_names[] = {"Option3_0", "Option3_1", "Option3_2"};
  for (size_t i = 0; i < f.Option3.size(); ++i) clock->addWidget(AddOption(option3_names[i], f.Option3, i));
  range->addLayout(clock);
  range->addSpacing(18);
  range->addWidget(AddCheckBox("HeaderBox", f.HeaderBox));
  range->addSpacing(8);
  range->addWidget(AddCheckBox("DebugA", f.DebugA));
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

  status_ = new QPlainTextEdit;
  status_->setObjectName("Status");
  status_->setReadOnly(true);
  status_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  status_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  status_->setFixedHeight(status_->fontMetrics().lineSpacing() * 4 + 10);
  QPalette status_palette = status_->palette();
  status_palette.setColor(QPalette::Base, QColor(0xB4, 0xB4, 0xB4));  // the usual active-border grey
  status_->setPalette(status_palette);
  column->addWidget(status_);
  syncs_.push_back([this, &f] {
    QString q = Q(f.Status.Text);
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
    ShowTapeMap(this, session_);
    SyncFromModel();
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
  for (auto& sync : syncs_) sync();
}

void MainWindow::UpdateCurveScale() {
  Form1& f = session_.form;
  f.Picture1.ScaleWidth = picture1_->width();
  f.Picture1.ScaleHeight = picture1_->height();
  f.Picture2.ScaleWidth = picture2_->width();
  f.Picture2.ScaleHeight = picture2_->height();
}

bool MainWindow::RunClick(Command command) {
  UpdateCurveScale();
  bool ran = Click(session_, command);
  SyncFromModel();
  return ran;
}

void MainWindow::CloseFromCommand() {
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
  UpdateCurveScale();
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Resize && (watched == picture1_ || watched == picture2_)) UpdateCurveScale();
  return QMainWindow::eventFilter(watched, event);
}

}  // namespace velmora::gui
