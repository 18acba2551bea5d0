// The progress dialog's logic: texts, progress bar, throttled refreshes, the estimate of the time
// left and the Cancel flag. A front end renders it through IStatusView and calls Cancel() from
// its button; without a view the dialog still keeps and answers everything.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace qf {

class IStatusView {
 public:
  virtual ~IStatusView() = default;
  virtual void SetCaption(const std::string& Caption) = 0;
  virtual void SetLines(const std::array<std::string, 4>& Lines) = 0;
  virtual void SetBarVisible(bool Visible) = 0;
  virtual void SetBarPosition(int Percent) = 0;
  virtual void SetEstimateText(const std::string& Text) = 0;
  virtual void SetVisible(bool Visible) = 0;
  // Called after every bar refresh. Long operations run on the user-interface thread, so this
  // is where a front end repaints and lets the user reach the Cancel button.
  virtual void Repaint() = 0;
};

class TStatusDialog {
 public:
  // The operation sets Total, Step and Interval after Start and may change Step before each
  // StepProgress; Interval is the least number of milliseconds between two refreshes.
  uint32_t Position = 0;
  uint32_t Total = 0;
  uint32_t Step = 0;
  uint32_t Interval = 0;
  // Set by Cancel and cleared by Show; it survives Hide so the operation can read it afterwards.
  bool Cancelled = false;

  // Pushes the whole current state to the view; nullptr detaches it.
  void SetView(IStatusView* View);

  // Prepares a new operation without showing the dialog. Without ShowProgress the bar is hidden
  // and the counters and timing of the previous operation are left as they were.
  void Start(const std::string& Caption, const std::string& Line1, const std::string& Line2,
             const std::string& Line3, const std::string& Line4, bool ShowProgress,
             bool ShowEstimate);
  // Each non-empty text replaces the current one.
  void SetTexts(const std::string& Caption, const std::string& Line1 = {},
                const std::string& Line2 = {}, const std::string& Line3 = {},
                const std::string& Line4 = {});
  // Adds Step to Position; refreshes the bar, and every 5 s of work the estimate, when due.
  void StepProgress();
  // True once after each refresh (and after Start), or when Interval has passed since the last
  // refresh: the caller then updates its texts and lets the interface run.
  bool UpdateDue();
  // Begins a new measuring window, so that a pause (a message box, say) is not counted as work.
  void ResetEstimate();

  void Show();
  void Hide();
  void Cancel();

  const std::string& Caption() const { return caption_; }
  const std::array<std::string, 4>& Lines() const { return lines_; }
  bool BarVisible() const { return barVisible_; }
  int BarPosition() const { return barPosition_; }
  const std::string& EstimateText() const { return estimateText_; }
  bool Visible() const { return visible_; }
  bool EstimateShown() const { return showEstimate_; }
  // Tick count of the last refresh, 0 before the first one.
  uint32_t LastUpdate() const { return lastUpdate_; }
  // Tick count at which the current measuring window began, 0 when none has begun.
  uint32_t LastEstimate() const { return lastEstimate_; }
  // Whole seconds of work measured since Start.
  uint32_t ElapsedSeconds() const { return elapsedSeconds_; }

 private:
  bool RefreshDueAt(uint32_t Now) const;
  void UpdateEstimate();
  void SetBarPositionTo(int Percent);
  void SetEstimateTextTo(const std::string& Text);

  IStatusView* view_ = nullptr;
  std::string caption_ = "Wait ....";
  std::array<std::string, 4> lines_;
  bool barVisible_ = true;
  int barPosition_ = 0;
  std::string estimateText_;
  bool visible_ = false;

  uint32_t lastUpdate_ = 0;
  uint32_t lastEstimate_ = 0;
  uint32_t elapsedSeconds_ = 0;
  bool showEstimate_ = false;
  bool refresh_ = false;
};

// The progress dialog installed in Host(), or one nobody sees, so a long operation run without a
// front end still counts, and simply cannot be cancelled.
TStatusDialog& ProgressDialog();

}  // namespace qf
