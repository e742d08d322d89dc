/*
 * Builds the reason text of a failed outcome, then raises both together.
 */
#include "mapup4/outcome.h"

bool RaiseIfFailed(const Outcome& outcome) {
  if (!outcome.failed()) return false;
  std::string reason;
  // A system code wins over the explanation; without a file name, neither is told.
  if (!outcome.file().empty() && outcome.reason().systemCode() != 0) {
    reason = ReasonLine(outcome.file(),
                        platform::DescribeSystemError(outcome.reason().systemCode()));
  } else if (!outcome.file().empty() && outcome.explanation() != nullptr) {
    reason = ReasonLine(outcome.file(), outcome.explanation());
  }
  // Appended, so this line stands alone when no reason came before it.
  if (!outcome.leftBehind().empty()) {
    reason += ReasonLine(outcome.leftBehind(), LeftBehindReason(outcome));
  }
  Raise(outcome.failure(), reason);
  return true;
}

std::string LeftBehindReason(const Outcome& outcome) {
  return "not removed: " + platform::DescribeSystemError(outcome.leftReason().systemCode());
}
