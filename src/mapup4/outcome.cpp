#include "mapup4/outcome.h"

bool RaiseIfFailed(const Outcome& outcome) {
  if (!outcome.failed()) return false;
  if (!outcome.file().empty() && outcome.reason().systemCode() != 0) {
    errSetReason(outcome.file().c_str(),
                 platform::DescribeSystemError(outcome.reason().systemCode()).c_str());
  } else if (!outcome.file().empty() && outcome.explanation() != nullptr) {
    errSetReason(outcome.file().c_str(), outcome.explanation());
  }
  if (!outcome.leftBehind().empty()) {
    errAddReason(outcome.leftBehind().c_str(), LeftBehindReason(outcome).c_str());
  }
  Raise(outcome.failure());
  return true;
}

std::string LeftBehindReason(const Outcome& outcome) {
  return "not removed: " + platform::DescribeSystemError(outcome.leftReason().systemCode());
}
