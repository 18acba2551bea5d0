// The question a read path asks about a unit of a device that cannot be read, in one place for
// every family's paths.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace qf {

// What to ask about a unit that failed, made when it failed: the texts may name the error of that
// attempt.
struct TReadQuestion {
  std::string Text;
  std::string Caption;
};

// Reads one unit with Attempt until it is read or the user lets it go. When Attempt fails and Ask
// is set, the user is asked Abort, Retry or Ignore (AskAboutReadError, with the texts Question
// makes); Retry runs BeforeRetry, when there is one, and Attempt again; Ignore notes the
// IgnoredCount sectors from IgnoredFirst as ignored and counts the unit as read. True when the
// unit was read or ignored.
[[nodiscard]] bool ReadAskingAboutErrors(bool Ask, const std::function<bool()>& Attempt,
                                         const std::function<TReadQuestion()>& Question,
                                         uint64_t IgnoredFirst, uint32_t IgnoredCount,
                                         const std::function<void()>& BeforeRetry = nullptr);

}  // namespace qf
