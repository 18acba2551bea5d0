#include "ui/mainform/statuspanels.h"

#include <QHBoxLayout>
#include <QLabel>

namespace qf {

TStatusPanels::TStatusPanels(std::initializer_list<int> Widths, QWidget* Parent) : QFrame(Parent) {
  setFrameStyle(QFrame::NoFrame);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 1, 0, 1);
  layout->setSpacing(2);
  for (int width : Widths) {
    auto* panel = new QLabel(this);
    panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    panel->setMinimumWidth(0);
    panel->setMaximumWidth(width);
    panel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    layout->addWidget(panel, width);
    panels_.push_back(panel);
  }
}

QString TStatusPanels::Text(int Index) const {
  return Panel(Index)->text();
}

void TStatusPanels::SetText(int Index, const QString& Text) {
  Panel(Index)->setText(Text);
}

}  // namespace qf
