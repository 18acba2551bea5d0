// The main window's two status lines, each a row of panels whose widths the layout fixes.
#pragma once

#include <QFrame>
#include <initializer_list>
#include <vector>

class QLabel;

namespace qf {

// A row of fixed-width text panels, like a status bar with panels.
class TStatusPanels : public QFrame {
  Q_OBJECT

 public:
  TStatusPanels(std::initializer_list<int> Widths, QWidget* Parent);
  QLabel* Panel(int Index) const { return panels_.at(static_cast<size_t>(Index)); }
  QString Text(int Index) const;
  void SetText(int Index, const QString& Text);

 private:
  std::vector<QLabel*> panels_;
};

}  // namespace qf
