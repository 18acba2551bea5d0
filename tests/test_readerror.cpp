// The question every family's read path asks about a unit that cannot be read.
#include <gtest/gtest.h>

#include <deque>
#include <string>

#include "fakes.h"
#include "io/device.h"
#include "io/readerror.h"

namespace qf::test {
namespace {

TEST(ReadAskingAboutErrors, RetriesIgnoresAndAbortsAsTheUserAnswers) {
  struct TCase {
    const char* Name;
    bool Ask;
    int FailingAttempts;  // attempts that fail before one succeeds
    std::deque<TMsgResult> Answers;
    bool Read;
    int Attempts;
    int Retries;
    uint64_t Ignored;
  };
  const TCase cases[] = {
      {"read at once", true, 0, {}, true, 1, 0, 0},
      {"not asked: fails at once", false, 5, {}, false, 1, 0, 0},
      {"retried until it reads", true, 2, {TMsgResult::Retry, TMsgResult::Retry}, true, 3, 2, 0},
      {"ignored after a retry", true, 5, {TMsgResult::Retry, TMsgResult::Ignore}, true, 2, 1, 4},
      {"aborted", true, 5, {TMsgResult::Abort}, false, 1, 0, 0},
      {"a box closed without an answer", true, 5, {TMsgResult::Cancel}, false, 1, 0, 0},
  };
  for (const TCase& c : cases) {
    TFakeHost host;
    host.Answers = c.Answers;
    int attempts = 0, retries = 0;
    const uint64_t ignoredBefore = IgnoredSectors();
    const bool read = ReadAskingAboutErrors(
        c.Ask, [&] { return ++attempts > c.FailingAttempts; },
        [&] {
          return TReadQuestion{"attempt " + std::to_string(attempts), "Read error"};
        },
        100, 4, [&] { ++retries; });
    EXPECT_EQ(read, c.Read) << c.Name;
    EXPECT_EQ(attempts, c.Attempts) << c.Name;
    EXPECT_EQ(retries, c.Retries) << c.Name;
    EXPECT_EQ(IgnoredSectors() - ignoredBefore, c.Ignored) << c.Name;
    // One question per failed attempt that was asked about, made after that attempt.
    ASSERT_EQ(host.Boxes.size(), c.Answers.size()) << c.Name;
    for (size_t k = 0; k < host.Boxes.size(); ++k) {
      EXPECT_EQ(host.Boxes[k].Text, "attempt " + std::to_string(k + 1)) << c.Name;
      EXPECT_EQ(host.Boxes[k].Caption, "Read error") << c.Name;
      EXPECT_EQ(host.Boxes[k].Buttons, TMsgButtons::AbortRetryIgnore) << c.Name;
    }
  }
}

// Within a run, "Ignore all" lets every later unit through without a question.
TEST(ReadAskingAboutErrors, FollowsTheRunsAnswer) {
  TFakeHost host;
  host.Answers = {TMsgResult::All};
  TReadErrorRun run;
  for (int unit = 0; unit < 3; ++unit)
    EXPECT_TRUE(ReadAskingAboutErrors(
        true, [] { return false; },
        [] {
          return TReadQuestion{"bad", "Read error"};
        },
        unit, 1));
  EXPECT_EQ(host.Boxes.size(), 1u);
  EXPECT_EQ(host.Boxes[0].Buttons, TMsgButtons::AbortRetryIgnoreAll);
  EXPECT_EQ(TReadErrorRun::Unasked(), 2u);
}

}  // namespace
}  // namespace qf::test
