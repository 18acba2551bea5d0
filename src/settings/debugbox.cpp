#include "settings/debugbox.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QListWidget>
#include <QLocale>
#include <QScreen>
#include <QTime>
#include <QVBoxLayout>
#include <QWidget>

namespace qf {

namespace {

// "Small Fonts" is a Windows bitmap font; elsewhere the system's fixed font at the same size
// keeps the hex dump's columns lined up.
QFont ListFont() {
  QFont font;
  if (QFontDatabase::families().contains(QStringLiteral("Small Fonts")))
    font = QFont(QStringLiteral("Small Fonts"));
  else
    font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  font.setPointSize(7);
  return font;
}

}  // namespace

TDebugBox::TDebugBox(QObject* Owner) : QObject(Owner) {
  form_ = std::make_unique<QWidget>(
      nullptr, Qt::Window | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint |
                   Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  form_->setObjectName(QStringLiteral("DebugBoxForm"));
  form_->setWindowTitle(caption_);
  auto* layout = new QVBoxLayout(form_.get());
  layout->setContentsMargins(0, 0, 0, 0);
  listBox_ = new QListWidget(form_.get());
  listBox_->setObjectName(QStringLiteral("ListBox"));
  listBox_->setSortingEnabled(false);
  listBox_->setFont(ListFont());
  listBox_->setUniformItemSizes(true);
  layout->addWidget(listBox_);
  form_->resize(width_, height_);
}

TDebugBox::~TDebugBox() = default;

void TDebugBox::SetCaption(const QString& Caption) {
  caption_ = Caption;
  form_->setWindowTitle(caption_);
}

void TDebugBox::SetPosition(TPositions Position) {
  position_ = Position;
  PlaceWindow();
}

void TDebugBox::SetWidth(int Width) {
  width_ = Width;
  form_->resize(width_, form_->height());
  PlaceWindow();
}

void TDebugBox::SetHeight(int Height) {
  height_ = Height;
  form_->resize(form_->width(), height_);
  PlaceWindow();
}

void TDebugBox::SetVisible(bool Visible) {
  visible_ = Visible;
  form_->hide();
  if (!Visible) return;
  SetWidth(width_);
  SetHeight(height_);
  SetPosition(position_);
  form_->show();
}

void TDebugBox::PlaceWindow() {
  QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen) return;
  const QRect area = screen->geometry();
  const int w = form_->width(), h = form_->height();
  const bool right = position_ == poTopRight || position_ == poBottomRight;
  const bool bottom = position_ == poBottomLeft || position_ == poBottomRight;
  form_->move(area.x() + (right ? area.width() - w : 0),
              area.y() + (bottom ? area.height() - h : 0));
}

void TDebugBox::AddLine(const std::string& Text) {
  QString line = QString::fromStdString(Text);
  if (TimeStamp)
    line = QLocale::system().toString(QTime::currentTime(), QLocale::LongFormat) +
           QStringLiteral(" - ") + line;
  // A hex-dump row ends in a line feed, which a list row would show as a second, empty line;
  // the row keeps it in its data and shows the text before it.
  QString shown = line;
  if (shown.endsWith(QLatin1Char('\n'))) shown.chop(1);
  auto* item = new QListWidgetItem(shown);
  item->setData(Qt::UserRole, line);
  listBox_->addItem(item);
  listBox_->setCurrentRow(listBox_->count() - 1);
}

QStringList TDebugBox::Lines() const {
  QStringList lines;
  lines.reserve(listBox_->count());
  for (int i = 0; i < listBox_->count(); ++i)
    lines << listBox_->item(i)->data(Qt::UserRole).toString();
  return lines;
}

}  // namespace qf
