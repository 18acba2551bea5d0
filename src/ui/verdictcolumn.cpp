#include "ui/verdictcolumn.h"

#include <QElapsedTimer>
#include <QHeaderView>
#include <QTableView>
#include <exception>

#include "content/verdict.h"
#include "disk/filesystem.h"
#include "disk/verdicts.h"
#include "io/log.h"
#include "io/ports.h"
#include "ui/filelist.h"

namespace qf {

namespace {

// The width the column asks for: "damaged from byte 1234567" in the list's font.
constexpr int kColumnWidth = 150;

// What a check meets on its way that would otherwise ask the user: nobody started it, so
// nobody is asked. A sector that cannot be read is let through as zeros, which the verdict
// then shows as damage; anything else is only logged.
class TQuietBoxes : public IMessageBox {
 public:
  TMsgResult Show(const std::string& Text, const std::string&, TMsgIcon,
                  TMsgButtons Buttons) override {
    WriteLog("content check: " + Text, 1);
    if (Buttons == TMsgButtons::AbortRetryIgnore || Buttons == TMsgButtons::AbortRetryIgnoreAll)
      return TMsgResult::Ignore;
    return DefaultAnswer(Buttons);
  }
};

TCustomFile* FileOf(TObject* Data) {
  return dynamic_cast<TCustomFile*>(Data);
}

// Whole first, then damaged, then what no check knows, then what has not been checked yet.
int Rank(const TCustomFile& File) {
  if (!File.Checked) return 3;
  switch (File.Checked->Verdict.Kind) {
    case content::TVerdictKind::Whole:
      return 0;
    case content::TVerdictKind::Damaged:
      return 1;
    case content::TVerdictKind::NotChecked:
      break;
  }
  return 2;
}

template <typename T>
int Order(T A, T B) {
  return A < B ? -1 : A > B ? 1 : 0;
}

}  // namespace

TVerdictColumn::TVerdictColumn(TFileList& List) : QObject(&List), list_(List) {
  timer_.setSingleShot(false);
  timer_.setInterval(0);
  connect(&timer_, &QTimer::timeout, this, &TVerdictColumn::Turn);
  TFileListModel* model = list_.Model();
  connect(model, &QAbstractItemModel::rowsInserted, this,
          [this](const QModelIndex&, int First, int Last) { RowsAdded(First, Last); });
  connect(model, &QAbstractItemModel::modelReset, this, &TVerdictColumn::Reset);
  // Columns going away take the verdicts with them: a new volume's list starts afresh.
  connect(model, &QAbstractItemModel::columnsRemoved, this, &TVerdictColumn::Reset);
}

void TVerdictColumn::AddColumn() {
  if (Column() < 0) list_.AddColumn(kVerdictColumn, kColumnWidth);
}

int TVerdictColumn::Column() const {
  return list_.Model()->ColumnOf(QString::fromLatin1(kVerdictColumn));
}

int TVerdictColumn::Compare(TObject* A, TObject* B) {
  const TCustomFile* a = FileOf(A);
  const TCustomFile* b = FileOf(B);
  if (!a || !b) return Order(a != nullptr, b != nullptr);
  const int rankA = Rank(*a), rankB = Rank(*b);
  if (rankA != rankB) return Order(rankA, rankB);
  if (rankA == 1) return Order(b->Checked->Verdict.DamagedFrom, a->Checked->Verdict.DamagedFrom);
  return 0;
}

void TVerdictColumn::Reset() {
  timer_.stop();
  pending_ = 0;
  next_ = 0;
}

void TVerdictColumn::RowsAdded(int First, int Last) {
  if (Column() < 0) return;
  for (int row = First; row <= Last; ++row) {
    if (!IsPending(row)) continue;
    // A file checked before (the folder shown again, a save that chose its walk) shows its
    // verdict at once; the others wait for their turn.
    if (FileOf(list_.Model()->Row(row).Data)->Checked)
      Fill(row, false);
    else
      ++pending_;
  }
  if (pending_ > 0 && !timer_.isActive()) {
    next_ = First;
    timer_.start(0);
  }
}

bool TVerdictColumn::IsPending(int Row) const {
  const int column = Column();
  if (column < 1) return false;
  const TListItem& item = list_.Model()->Row(Row);
  if (!FileOf(item.Data)) return false;
  const size_t cell = static_cast<size_t>(column - 1);
  return cell >= item.SubItems.size() || item.SubItems[cell].empty();
}

int TVerdictColumn::NextPending() {
  const int rows = list_.Model()->rowCount();
  if (rows == 0) return -1;
  // The rows the user is looking at come first.
  if (list_.CurrentView() == list_.ReportView()) {
    QTableView* view = list_.ReportView();
    int top = view->rowAt(0);
    int bottom = view->rowAt(view->viewport()->height() - 1);
    if (top < 0) top = 0;
    if (bottom < 0) bottom = rows - 1;
    for (int row = top; row <= bottom && row < rows; ++row)
      if (IsPending(row)) return row;
  }
  for (int seen = 0; seen < rows; ++seen) {
    const int row = (next_ + seen) % rows;
    if (IsPending(row)) {
      next_ = row;
      return row;
    }
  }
  return -1;
}

void TVerdictColumn::Fill(int Row, bool Check) {
  TFileListModel& model = *list_.Model();
  TCustomFile* file = FileOf(model.Row(Row).Data);
  if (!file) return;
  if (!file->Checked) {
    if (!Check) return;
    TQuietBoxes quiet;
    const TScopedHost boxes(&THost::MessageBox, &quiet);
    // Nothing else runs while a file is checked: no event may free the volume under the check
    // or start another read in the middle of it.
    const TScopedHost pump(&THost::Pump, nullptr);
    try {
      ChooseWalk(*file);
    } catch (const std::exception& e) {
      WriteLog(std::string("content check of ") + file->Name + ": " + e.what(), 1);
      file->Checked = TWalkChoice{};
    }
  }
  const TWalkChoice& choice = *file->Checked;
  model.SetText(Row, Column(), content::VerdictText(choice.Verdict));
  // A file whose content checks damaged does not come back whole, however free its first
  // cluster is.
  for (int column = 1; column < model.columnCount(); ++column) {
    if (!model.IsRecoveryColumn(column)) continue;
    std::string face = RecoveryText(file->Deleted, file->Recovery);
    if (!face.empty() && choice.Verdict.Kind == content::TVerdictKind::Damaged)
      face = kRecoveryUnlikely;
    model.SetText(Row, column, std::move(face));
  }
}

void TVerdictColumn::Turn() {
  if (checking_) return;
  if (MayRead && !MayRead()) {
    timer_.start(kBusyRetryMs);
    return;
  }
  if (timer_.interval() != 0) timer_.start(0);
  checking_ = true;
  QElapsedTimer turn;
  turn.start();
  do {
    const int row = NextPending();
    if (row < 0) {
      pending_ = 0;
      break;
    }
    Fill(row, true);
    if (pending_ > 0) --pending_;
    next_ = row + 1;
  } while (turn.elapsed() < kTurnMs);
  checking_ = false;
  if (pending_ == 0 && NextPending() < 0) {
    timer_.stop();
    emit Finished();
  }
}

}  // namespace qf
