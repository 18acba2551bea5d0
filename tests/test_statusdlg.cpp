#include "io/statusdlg.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "io/ports.h"

namespace {

class FakeClock : public qf::IClock {
 public:
  uint32_t TickCount() override { return Now; }
  uint32_t Now = 1000;
};

class RecordingView : public qf::IStatusView {
 public:
  void SetCaption(const std::string& caption) override { Events.push_back("caption " + caption); }
  void SetLines(const std::array<std::string, 4>& lines) override {
    Events.push_back("lines " + lines[0] + "|" + lines[1] + "|" + lines[2] + "|" + lines[3]);
  }
  void SetBarVisible(bool visible) override {
    Events.push_back(std::string("bar ") + (visible ? "shown" : "hidden"));
  }
  void SetBarPosition(int percent) override {
    Events.push_back("position " + std::to_string(percent));
  }
  void SetEstimateText(const std::string& text) override { Events.push_back("estimate " + text); }
  void SetVisible(bool visible) override {
    Events.push_back(std::string("window ") + (visible ? "shown" : "hidden"));
  }
  void Repaint() override { Events.push_back("repaint"); }
  std::vector<std::string> Events;
};

class StatusDialogTest : public ::testing::Test {
 protected:
  void SetUp() override { ports_.emplace(&qf::THost::Clock, &clock_); }
  void TearDown() override { ports_.reset(); }

  void StartWithBar(bool showEstimate = true) {
    dialog_.Start("Saving files...", "Preparing ...", "", "", "", true, showEstimate);
  }
  void StepAt(uint32_t now, uint32_t step) {
    clock_.Now = now;
    dialog_.Step = step;
    dialog_.StepProgress();
  }

  FakeClock clock_;
  qf::TStatusDialog dialog_;

 private:
  std::optional<qf::TScopedHost> ports_;
};

TEST_F(StatusDialogTest, BeforeTheFirstOperation) {
  EXPECT_EQ(dialog_.Caption(), "Wait ....");
  EXPECT_EQ(dialog_.EstimateText(), "");
  EXPECT_EQ(dialog_.BarPosition(), 0);
  EXPECT_FALSE(dialog_.Visible());
  EXPECT_FALSE(dialog_.Cancelled);
}

TEST_F(StatusDialogTest, StartWithProgressBeginsAfresh) {
  StartWithBar();
  dialog_.Total = 4;
  dialog_.Interval = 0;
  StepAt(1000, 0);
  StepAt(21000, 1);
  ASSERT_EQ(dialog_.ElapsedSeconds(), 20u);
  ASSERT_NE(dialog_.EstimateText(), "");

  dialog_.Start("Scanning - wait...", "", "line 2", "", "", true, false);
  EXPECT_EQ(dialog_.Position, 0u);
  EXPECT_EQ(dialog_.LastUpdate(), 0u);
  EXPECT_EQ(dialog_.LastEstimate(), 0u);
  EXPECT_EQ(dialog_.ElapsedSeconds(), 0u);
  EXPECT_EQ(dialog_.EstimateText(), "");
  EXPECT_EQ(dialog_.BarPosition(), 0);
  EXPECT_TRUE(dialog_.BarVisible());
  EXPECT_FALSE(dialog_.EstimateShown());
  EXPECT_EQ(dialog_.Caption(), "Scanning - wait...");
  // All lines are replaced, empty ones included.
  EXPECT_EQ(dialog_.Lines(), (std::array<std::string, 4>{"", "line 2", "", ""}));
}

TEST_F(StatusDialogTest, StartWithoutProgressKeepsCountersAndTiming) {
  StartWithBar();
  dialog_.Total = 4;
  StepAt(1000, 0);
  StepAt(11000, 1);
  const std::string estimate = dialog_.EstimateText();
  ASSERT_NE(estimate, "");

  dialog_.Start("detecting storage devices", "A:", "", "", "", false, false);
  EXPECT_FALSE(dialog_.BarVisible());
  EXPECT_EQ(dialog_.Position, 1u);
  EXPECT_EQ(dialog_.Total, 4u);
  EXPECT_EQ(dialog_.LastUpdate(), 11000u);
  EXPECT_EQ(dialog_.LastEstimate(), 11000u);
  EXPECT_EQ(dialog_.ElapsedSeconds(), 10u);
  EXPECT_EQ(dialog_.EstimateText(), estimate);
  EXPECT_EQ(dialog_.Caption(), "detecting storage devices");
}

TEST_F(StatusDialogTest, SetTextsReplacesOnlyNonEmptyTexts) {
  dialog_.Start("caption", "one", "two", "three", "four", false, false);
  dialog_.SetTexts("", "", "", "", "");
  EXPECT_EQ(dialog_.Caption(), "caption");
  EXPECT_EQ(dialog_.Lines(), (std::array<std::string, 4>{"one", "two", "three", "four"}));
  dialog_.SetTexts("", "1", "", "3");
  EXPECT_EQ(dialog_.Caption(), "caption");
  EXPECT_EQ(dialog_.Lines(), (std::array<std::string, 4>{"1", "two", "3", "four"}));
  dialog_.SetTexts("new caption");
  EXPECT_EQ(dialog_.Caption(), "new caption");
}

TEST_F(StatusDialogTest, BarRefreshIsThrottledByInterval) {
  struct Case {
    uint32_t Interval;
    std::vector<uint32_t> Times;
    std::vector<int> Bar;
  };
  const Case cases[] = {
      // The first step always refreshes; then only when more than Interval has passed.
      {500, {1000, 1200, 1500, 1501, 1900, 2002}, {1, 1, 1, 4, 4, 6}},
      // Interval 0: once per new millisecond.
      {0, {1000, 1000, 1001, 1001, 1002}, {1, 1, 3, 3, 5}},
  };
  for (const Case& c : cases) {
    StartWithBar(false);
    dialog_.Total = 100;
    dialog_.Interval = c.Interval;
    std::vector<int> bar;
    for (const uint32_t time : c.Times) {
      StepAt(time, 1);
      bar.push_back(dialog_.BarPosition());
    }
    EXPECT_EQ(bar, c.Bar) << "interval " << c.Interval;
    EXPECT_EQ(dialog_.Position, c.Times.size());
  }
}

TEST_F(StatusDialogTest, RefreshSurvivesTheClockWrapping) {
  StartWithBar(false);
  dialog_.Total = 100;
  dialog_.Interval = 500;
  StepAt(0xFFFFFF00u, 1);
  StepAt(0x00000010u, 1);
  EXPECT_EQ(dialog_.BarPosition(), 1);
  StepAt(0x00000200u, 1);
  EXPECT_EQ(dialog_.BarPosition(), 3);
}

TEST_F(StatusDialogTest, BarPositionRoundsHalfToEvenAndStaysInRange) {
  struct Case {
    uint32_t Position, Total;
    int Bar;
  };
  const Case cases[] = {{1, 200, 0},
                        {3, 200, 2},
                        {5, 200, 2},
                        {125, 1000, 12},
                        {999, 1000, 100},
                        {1500, 1000, 100},
                        {4294967295u, 4294967295u, 100}};
  for (const Case& c : cases) {
    StartWithBar(false);
    dialog_.Total = c.Total;
    StepAt(1000, c.Position);
    EXPECT_EQ(dialog_.BarPosition(), c.Bar) << c.Position << " of " << c.Total;
  }
}

TEST_F(StatusDialogTest, TotalZeroLeavesTheBarAlone) {
  StartWithBar(false);
  dialog_.Total = 100;
  StepAt(1000, 40);
  ASSERT_EQ(dialog_.BarPosition(), 40);
  dialog_.Total = 0;
  StepAt(2000, 40);
  EXPECT_EQ(dialog_.BarPosition(), 40);
  EXPECT_EQ(dialog_.LastUpdate(), 2000u);
}

TEST_F(StatusDialogTest, UpdateDueFollowsRefreshes) {
  clock_.Now = 1000;
  StartWithBar(false);
  dialog_.Interval = 500;
  std::vector<bool> answers;
  auto askAt = [&](uint32_t now) {
    clock_.Now = now;
    answers.push_back(dialog_.UpdateDue());
  };
  askAt(1000);  // the operation has just begun
  askAt(1000);  // no refresh has happened yet, so one is due
  askAt(1000);
  askAt(1400);
  askAt(1501);
  askAt(1501);
  StepAt(2100, 1);
  askAt(2100);  // the step refreshed the bar
  askAt(2100);
  EXPECT_EQ(answers, (std::vector<bool>{true, true, false, false, true, false, true, false}));
}

struct EstimateCase {
  uint32_t Total;
  uint32_t Position;
  uint32_t WindowMs;
  bool ShowEstimate;
  uint32_t ElapsedSeconds;
  const char* Text;
};

TEST_F(StatusDialogTest, EstimateOfTheTimeLeft) {
  const EstimateCase cases[] = {
      {1000000, 250000, 40000, true, 40, "Estimated Time left: 2 minute(s)"},
      {2, 1, 61000, true, 61, "Estimated Time left: 1 minute(s)"},
      {2, 1, 60000, true, 60, "Estimated Time left: 60 second(s)"},
      // Minutes round half to even: 1.5 -> 2, 2.5 -> 2, 3.5 -> 4.
      {2, 1, 90000, true, 90, "Estimated Time left: 2 minute(s)"},
      {2, 1, 150000, true, 150, "Estimated Time left: 2 minute(s)"},
      {2, 1, 210000, true, 210, "Estimated Time left: 4 minute(s)"},
      // So do the window's seconds (5.5 -> 6, 6.5 -> 6) and the extrapolation (10.5 -> 10).
      {2, 1, 5500, true, 6, "Estimated Time left: 6 second(s)"},
      {2, 1, 6500, true, 6, "Estimated Time left: 6 second(s)"},
      {3, 2, 7000, true, 7, "Estimated Time left: 3 second(s)"},
      {3, 2, 9000, true, 9, "Estimated Time left: 5 second(s)"},
      // A window must be longer than 5 seconds.
      {2, 1, 5000, true, 0, ""},
      {2, 1, 5001, true, 5, "Estimated Time left: 5 second(s)"},
      {2, 1, 60000, false, 0, ""},
      // Nothing done yet: no rate to extrapolate.
      {100, 0, 10000, true, 10, ""},
      // Done, or past the announced total.
      {100, 100, 10000, true, 10, "Estimated Time left: 0 second(s)"},
      {100, 150, 10000, true, 10, "Estimated Time left: 0 second(s)"},
      {4294967295u, 1, 10000, true, 10, "Estimated Time left: 715827882 minute(s)"},
  };
  for (const EstimateCase& c : cases) {
    StartWithBar(c.ShowEstimate);
    dialog_.Total = c.Total;
    dialog_.Interval = 0;
    StepAt(1000, 0);
    StepAt(1000 + c.WindowMs, c.Position);
    EXPECT_EQ(dialog_.ElapsedSeconds(), c.ElapsedSeconds) << c.Position << "/" << c.Total;
    EXPECT_EQ(dialog_.EstimateText(), c.Text) << c.Position << "/" << c.Total;
  }
}

TEST_F(StatusDialogTest, MeasuringWindowSpansSeveralRefreshes) {
  StartWithBar();
  dialog_.Total = 20;
  dialog_.Interval = 0;
  for (uint32_t t = 1000; t <= 6000; t += 1000) StepAt(t, 1);
  EXPECT_EQ(dialog_.ElapsedSeconds(), 0u);
  EXPECT_EQ(dialog_.EstimateText(), "");
  StepAt(7000, 1);
  EXPECT_EQ(dialog_.ElapsedSeconds(), 6u);
  // 7 of 20 done in 6 s: round(20 * 6 / 7) - 6 = 17 - 6.
  EXPECT_EQ(dialog_.EstimateText(), "Estimated Time left: 11 second(s)");
}

TEST_F(StatusDialogTest, ResetEstimateLeavesPausesOut) {
  StartWithBar();
  dialog_.Total = 400;
  dialog_.Interval = 0;
  StepAt(1000, 0);
  StepAt(11000, 100);
  ASSERT_EQ(dialog_.EstimateText(), "Estimated Time left: 30 second(s)");

  // A message box stays open for eight minutes.
  dialog_.ResetEstimate();
  EXPECT_EQ(dialog_.LastEstimate(), 0u);
  StepAt(491000, 0);
  EXPECT_EQ(dialog_.ElapsedSeconds(), 10u);
  EXPECT_EQ(dialog_.EstimateText(), "Estimated Time left: 30 second(s)");
  StepAt(501000, 100);
  EXPECT_EQ(dialog_.ElapsedSeconds(), 20u);
  EXPECT_EQ(dialog_.EstimateText(), "Estimated Time left: 20 second(s)");
}

TEST_F(StatusDialogTest, SecondOperationCountsOnlyItsOwnTime) {
  StartWithBar();
  dialog_.Total = 2;
  dialog_.Interval = 0;
  StepAt(1000, 0);
  StepAt(101000, 1);
  ASSERT_EQ(dialog_.ElapsedSeconds(), 100u);

  StartWithBar();
  dialog_.Total = 2;
  dialog_.Interval = 0;
  StepAt(200000, 0);
  EXPECT_EQ(dialog_.EstimateText(), "");
  StepAt(210000, 1);
  EXPECT_EQ(dialog_.ElapsedSeconds(), 10u);
  EXPECT_EQ(dialog_.EstimateText(), "Estimated Time left: 10 second(s)");
}

TEST_F(StatusDialogTest, CancelKeepsTheDialogUntilTheOperationHidesIt) {
  dialog_.Show();
  EXPECT_TRUE(dialog_.Visible());
  dialog_.Cancel();
  EXPECT_TRUE(dialog_.Cancelled);
  EXPECT_TRUE(dialog_.Visible());
  dialog_.Hide();
  EXPECT_FALSE(dialog_.Visible());
  // Still readable after hiding; cleared by the next show.
  EXPECT_TRUE(dialog_.Cancelled);
  dialog_.Show();
  EXPECT_FALSE(dialog_.Cancelled);
}

TEST_F(StatusDialogTest, ViewFollowsTheDialog) {
  RecordingView view;
  dialog_.SetView(&view);
  EXPECT_EQ(view.Events, (std::vector<std::string>{"caption Wait ....", "lines |||", "bar shown",
                                                   "position 0", "estimate ", "window hidden"}));
  view.Events.clear();

  dialog_.Start("Saving files...", "Preparing ...", "", "", "", true, true);
  dialog_.Total = 10;
  dialog_.Interval = 500;
  dialog_.Show();
  StepAt(1000, 5);
  StepAt(1100, 1);  // not due: no repaint
  StepAt(1600, 1);
  dialog_.SetTexts("", "file.txt");
  dialog_.Hide();
  EXPECT_EQ(view.Events, (std::vector<std::string>{
                             "estimate ", "position 0", "bar shown", "caption Saving files...",
                             "lines Preparing ...|||", "window shown", "position 50", "repaint",
                             "position 70", "repaint", "lines file.txt|||", "window hidden"}));

  dialog_.SetView(nullptr);
  StepAt(2200, 1);
  EXPECT_EQ(dialog_.BarPosition(), 80);
  EXPECT_EQ(view.Events.back(), "window hidden");
}

}  // namespace
