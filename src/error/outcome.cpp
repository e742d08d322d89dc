#include "error/outcome.h"

#include <new>

namespace {

std::string Described(const platform::Status& reason) {
  return platform::DescribeSystemError(reason.systemCode());
}

}  // namespace

std::string NotRemoved(const platform::Status& reason) {
  return "not removed: " + Described(reason);
}

std::string NotFlushed(const platform::Status& reason) {
  return "removal not forced to disk: " + Described(reason);
}

std::string NotMadeReadOnly(const platform::Status& reason) {
  return "its old file left writable, the read-only attribute not given back: " + Described(reason);
}

namespace {

// The lines said on standard error after the report of `outcome`.
std::string ReasonLines(const Outcome& outcome) {
  std::string reason;
  if (!outcome.file().empty() && outcome.reason().systemCode() != 0) {
    reason = ReasonLine(outcome.file(), Described(outcome.reason()));
  } else if (!outcome.file().empty() && outcome.explanation() != nullptr) {
    reason = ReasonLine(outcome.file(), outcome.explanation());
  }
  for (const Outcome::CleanUp& cleanUp : outcome.cleanUps()) {
    reason += ReasonLine(cleanUp.file, cleanUp.reason);
  }
  return reason;
}

}  // namespace

bool RaiseIfFailed(const Outcome& outcome) {
  if (!outcome.failed()) return false;
  std::string reason;
  try {
    reason = ReasonLines(outcome);
  } catch (const std::bad_alloc&) {
    // Memory ran out for the words: the report itself needs none.
    reason.clear();
  }
  Raise(outcome.fault(), reason);
  return true;
}

void SayCleanUps(const Outcome& outcome) {
  bool first = true;
  for (const Outcome::CleanUp& cleanUp : outcome.cleanUps()) {
    // The first leaves the map's line; the others follow it.
    if (first) {
      SayAside(cleanUp.file, cleanUp.reason);
    } else {
      platform::PutError(ReasonLine(cleanUp.file, cleanUp.reason).c_str());
    }
    first = false;
  }
}
