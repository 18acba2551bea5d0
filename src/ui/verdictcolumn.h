// The file list's "Content" column: each file's verdict on its content, worked out after the list
// is shown, a few milliseconds at a time in the GUI thread (the engine is not made for another
// thread), the rows in view first, so that neither showing nor scrolling the list waits for it.
#pragma once

#include <QObject>
#include <QTimer>
#include <functional>

namespace qf {

class TFileList;
class TObject;

class TVerdictColumn : public QObject {
  Q_OBJECT

 public:
  explicit TVerdictColumn(TFileList& List);

  // Adds the column after the ones the volume set up.
  void AddColumn();
  // Where the column is, or -1 while the list has none.
  int Column() const;
  // Whether the checks may read the volume now. Not while another of the engine's operations is
  // under way: it may be waiting for an answer or handling events between its own reads, and a
  // check would read in the middle of it.
  std::function<bool()> MayRead;
  // Rows whose file has no verdict shown yet.
  int Pending() const { return pending_; }
  bool Running() const { return timer_.isActive(); }
  // The column's order: folders first, then files whole, damaged (the earlier the damage, the
  // later), not checked, and last those not checked yet.
  static int Compare(TObject* A, TObject* B);

  // How long one turn checks files before the list handles its events again; a turn checks one
  // file at least, however long that file takes.
  static constexpr int kTurnMs = 12;
  // How long a turn that found the volume busy waits before it asks again.
  static constexpr int kBusyRetryMs = 100;

 signals:
  // Every file the list shows has its verdict.
  void Finished();

 private:
  void RowsAdded(int First, int Last);
  void Reset();
  void Turn();
  // The next row without a verdict, those in view first; -1 when there is none.
  int NextPending();
  bool IsPending(int Row) const;
  // Shows a row's verdict and what it means for its recovery indicator; with Check, works the
  // verdict out first where the file has none yet.
  void Fill(int Row, bool Check);

  TFileList& list_;
  QTimer timer_;
  int pending_ = 0;
  int next_ = 0;
  bool checking_ = false;
};

}  // namespace qf
