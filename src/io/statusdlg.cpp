#include "io/statusdlg.h"

#include "io/ports.h"

namespace qf {

namespace {

constexpr uint32_t kEstimateWindowMs = 5000;

// Halves go to the even neighbour, which keeps repeated roundings from drifting upwards.
uint64_t DivideRoundHalfEven(uint64_t Dividend, uint64_t Divisor) {
  const uint64_t quotient = Dividend / Divisor;
  const uint64_t remainder = Dividend % Divisor;
  const uint64_t rest = Divisor - remainder;
  if (remainder > rest || (remainder == rest && (quotient & 1) != 0)) return quotient + 1;
  return quotient;
}

}  // namespace

void TStatusDialog::SetView(IStatusView* View) {
  view_ = View;
  if (!view_) return;
  view_->SetCaption(caption_);
  view_->SetLines(lines_);
  view_->SetBarVisible(barVisible_);
  view_->SetBarPosition(barPosition_);
  view_->SetEstimateText(estimateText_);
  view_->SetVisible(visible_);
}

void TStatusDialog::Start(const std::string& Caption, const std::string& Line1,
                          const std::string& Line2, const std::string& Line3,
                          const std::string& Line4, bool ShowProgress, bool ShowEstimate) {
  if (ShowProgress) {
    SetEstimateTextTo({});
    SetBarPositionTo(0);
    Position = 0;
    lastUpdate_ = 0;
    lastEstimate_ = 0;
    elapsedSeconds_ = 0;
    refresh_ = true;
  }
  barVisible_ = ShowProgress;
  if (view_) view_->SetBarVisible(barVisible_);
  showEstimate_ = ShowEstimate;
  caption_ = Caption;
  lines_ = {Line1, Line2, Line3, Line4};
  if (view_) {
    view_->SetCaption(caption_);
    view_->SetLines(lines_);
  }
}

void TStatusDialog::SetTexts(const std::string& Caption, const std::string& Line1,
                             const std::string& Line2, const std::string& Line3,
                             const std::string& Line4) {
  if (!Caption.empty()) {
    caption_ = Caption;
    if (view_) view_->SetCaption(caption_);
  }
  const std::array<const std::string*, 4> given = {&Line1, &Line2, &Line3, &Line4};
  bool changed = false;
  for (size_t i = 0; i < given.size(); ++i) {
    if (given[i]->empty()) continue;
    lines_[i] = *given[i];
    changed = true;
  }
  if (changed && view_) view_->SetLines(lines_);
}

// Differences rather than sums of tick counts, so the 32-bit wrap of the clock after 49 days is
// not mistaken for a clock standing still.
bool TStatusDialog::RefreshDueAt(uint32_t Now) const {
  return lastUpdate_ == 0 || Now - lastUpdate_ > Interval;
}

void TStatusDialog::StepProgress() {
  Position += Step;
  const uint32_t now = GetTickCount();
  if (!RefreshDueAt(now)) return;
  refresh_ = true;
  lastUpdate_ = now;
  if (Total != 0) {
    const uint64_t percent = DivideRoundHalfEven(uint64_t{Position} * 100, Total);
    SetBarPositionTo(percent > 100 ? 100 : static_cast<int>(percent));
  }
  if (showEstimate_) {
    if (lastEstimate_ == 0) {
      lastEstimate_ = now;
    } else if (now - lastEstimate_ > kEstimateWindowMs) {
      elapsedSeconds_ += static_cast<uint32_t>(DivideRoundHalfEven(now - lastEstimate_, 1000));
      lastEstimate_ = now;
      UpdateEstimate();
    }
  }
  if (view_) view_->Repaint();
}

void TStatusDialog::UpdateEstimate() {
  if (Position == 0) return;
  // The measured rate extrapolated to the whole job; exact integer arithmetic, since the product
  // of two 32-bit numbers fits in 64 bits.
  const uint64_t whole = DivideRoundHalfEven(uint64_t{Total} * elapsedSeconds_, Position);
  // Work that has run past its announced total (a count that was too low) has nothing left to
  // wait for: the line then says 0 seconds rather than a negative time.
  const uint64_t remaining = whole > elapsedSeconds_ ? whole - elapsedSeconds_ : 0;
  if (remaining <= 60)
    SetEstimateTextTo("Estimated Time left: " + std::to_string(remaining) + " second(s)");
  else
    SetEstimateTextTo("Estimated Time left: " + std::to_string(DivideRoundHalfEven(remaining, 60)) +
                      " minute(s)");
}

bool TStatusDialog::UpdateDue() {
  if (refresh_) {
    refresh_ = false;
    return true;
  }
  const uint32_t now = GetTickCount();
  if (!RefreshDueAt(now)) return false;
  lastUpdate_ = now;
  return true;
}

void TStatusDialog::ResetEstimate() {
  lastEstimate_ = 0;
}

void TStatusDialog::Show() {
  Cancelled = false;
  visible_ = true;
  if (view_) view_->SetVisible(true);
}

void TStatusDialog::Hide() {
  visible_ = false;
  if (view_) view_->SetVisible(false);
}

void TStatusDialog::Cancel() {
  Cancelled = true;
}

void TStatusDialog::SetBarPositionTo(int Percent) {
  barPosition_ = Percent;
  if (view_) view_->SetBarPosition(barPosition_);
}

void TStatusDialog::SetEstimateTextTo(const std::string& Text) {
  estimateText_ = Text;
  if (view_) view_->SetEstimateText(estimateText_);
}

TStatusDialog& ProgressDialog() {
  static TStatusDialog unseen;
  return Host().Progress ? *Host().Progress : unseen;
}

}  // namespace qf
