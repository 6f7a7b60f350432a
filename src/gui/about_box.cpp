// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/about_box.h"

#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QProcess>
#include <QPushButton>
#include <QVBoxLayout>

#include "session/session.h"

namespace velmora::gui {

namespace {

// The etched line under the description: grey, with a white line of width 2 one step lower.
class EtchedSeparator : public QWidget {
 public:
  explicit EtchedSeparator(QWidget* parent) : QWidget(parent) {
    // Three pixel rows are what paintEvent needs: the grey line takes row 0, and the pen of width
    // 2 around y = 2 fills rows 1 and 2.
    setFixedHeight(3);
    setObjectName("Line1");
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setPen(QPen(QColor(0x80, 0x80, 0x80), 1));
    p.drawLine(0, 0, width() - 1, 0);
    p.setPen(QPen(QColor(0xff, 0xff, 0xff), 2));
    p.drawLine(0, 2, width() - 1, 2);
  }
};

// A cassette, drawn rather than shipped as a file.
QPixmap ProgramIcon() {
  QPixmap icon(32, 32);
  // A new pixmap has undefined content, so it is cleared before the painter starts; otherwise the
  // corners around the cassette would show whatever was in memory.
  icon.fill(Qt::transparent);
  QPainter p(&icon);
  p.setPen(QPen(Qt::black, 1));
  p.setBrush(QColor(0x40, 0x40, 0x48));
  // With an outline of width 1, drawRect covers one pixel more than its size: 29 x 20 from (1, 6)
  // reaches column 30 and row 26, still inside the 32 x 32 icon.
  p.drawRect(1, 6, 29, 20);
  p.setBrush(QColor(0xe8, 0xd8, 0xa0));
  p.drawRect(5, 9, 21, 8);
  p.setBrush(Qt::white);
  p.drawEllipse(QPoint(10, 13), 3, 3);
  p.drawEllipse(QPoint(21, 13), 3, 3);
  p.setBrush(QColor(0x70, 0x70, 0x78));
  p.drawRect(9, 20, 13, 6);
  return icon;
}

QLabel* NamedLabel(const QString& text, const char* name, QWidget* parent) {
  // The parent owns the label, so callers only place it in the layout and never delete it.
  auto* label = new QLabel(text, parent);
  label->setObjectName(name);
  return label;
}

}  // namespace

bool StartDetachedProgram(const std::string& path) {
  // The empty list passes no arguments, and the path is not split at spaces. The result tells only
  // whether the start succeeded, not how the program ends.
  return QProcess::startDetached(QString::fromStdString(path), {});
}

AboutBox::AboutBox(Session& s, QWidget* parent, ProgramStarter start)
    : QDialog(parent), s_(s), start_(start ? std::move(start) : ProgramStarter(StartDetachedProgram)) {
  // The box keeps a reference to the session, which must therefore outlive it. An empty starter
  // has been replaced by StartDetachedProgram above, so start_ can be called in every case.
  setObjectName("frmAbout");
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                 Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint);
  setWindowTitle(QString::fromStdString(AboutCaption()));

  auto* picIcon = new QLabel(this);
  picIcon->setObjectName("picIcon");
  picIcon->setPixmap(ProgramIcon());
  picIcon->setFixedSize(32, 32);

  auto* lblTitle = NamedLabel(QString::fromUtf8(kProgramTitle), "lblTitle", this);
  QFont title_font = lblTitle->font();
  title_font.setPointSizeF(title_font.pointSizeF() * 1.6);
  title_font.setBold(true);
  lblTitle->setFont(title_font);
  auto* lblVersion = NamedLabel(QString::fromStdString(AboutVersionText(CurrentVersion())), "lblVersion", this);
  auto* lblDescription = NamedLabel(QString::fromStdString(AboutDescription()), "lblDescription", this);
  lblDescription->setWordWrap(true);
  auto* lblDisclaimer = NamedLabel(QString::fromStdString(AboutDisclaimer()), "lblDisclaimer", this);
  lblDisclaimer->setWordWrap(true);

  cmdOK_ = new QPushButton("OK", this);
  cmdOK_->setObjectName("cmdOK");
  cmdOK_->setDefault(true);
  cmdSysInfo_ = new QPushButton("&Systeminfo...", this);
  cmdSysInfo_->setObjectName("cmdSysInfo");
  // A focused auto-default button would take over the Enter key; with this off, Enter stays with
  // OK.
  cmdSysInfo_->setAutoDefault(false);
  connect(cmdOK_, &QPushButton::clicked, this, &QDialog::accept);
  connect(cmdSysInfo_, &QPushButton::clicked, this, [this] { cmdSysInfo_Click(); });

  auto* grid = new QGridLayout(this);
  // Column 0 holds the icon, column 1 the texts and column 2 the buttons. The disclaimer spans
  // rows 4 and 5, so both buttons stand beside it.
  grid->addWidget(picIcon, 0, 0, 3, 1, Qt::AlignTop);
  grid->addWidget(lblTitle, 0, 1);
  grid->addWidget(lblVersion, 1, 1);
  grid->addWidget(lblDescription, 2, 1);
  grid->addWidget(new EtchedSeparator(this), 3, 0, 1, 3);
  grid->addWidget(lblDisclaimer, 4, 0, 2, 2, Qt::AlignTop);
  grid->addWidget(cmdOK_, 4, 2);
  grid->addWidget(cmdSysInfo_, 5, 2, Qt::AlignTop);
  grid->setColumnStretch(1, 1);

  // The box keeps a fixed size, but one that its texts fit in with the
  // font in use; 5730 x 3555 twips (382 x 237 pixels) cut the description off.
  lblDescription->setFixedWidth(380);
  lblDisclaimer->setFixedWidth(330);
  // The layout now dictates the dialog's size: a longer text makes the box taller, and the user
  // cannot resize it.
  grid->setSizeConstraint(QLayout::SetFixedSize);
}

void AboutBox::cmdSysInfo_Click() { StartSysInfo(s_, start_); }

void ShowAboutBox(QWidget* parent, Session& s) {
  // No starter is given, so the button starts its program detached. exec() runs its own event loop
  // until the box closes, which is why a local object is enough.
  AboutBox box(s, parent);
  box.exec();
}

}  // namespace velmora::gui
