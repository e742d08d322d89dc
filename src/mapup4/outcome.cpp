#include "mapup4/outcome.h"

bool RaiseIfFailed(const Outcome& outcome) {
  if (!outcome.failed()) return false;
  if (!outcome.file().empty() && outcome.reason().systemCode() != 0) {
    errSetReason(outcome.file().c_str(),
                 platform::DescribeSystemError(outcome.reason().systemCode()).c_str());
  } else if (!outcome.file().empty() && outcome.explanation() != nullptr) {
    errSetReason(outcome.file().c_str(), outcome.explanation());
  }
  Raise(outcome.failure());
  return true;
}
