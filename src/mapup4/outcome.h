// How a step of the pass on disk ended: success, or the failure to report
// and, where a system call was what failed, the operating system's reason.
// The steps hand it back up to the pass on the file, which raises it.
#pragma once

#include "error/failures.h"
#include "platform/platform.h"

class Outcome {
 public:
  Outcome() = default;  // success
  // `failure` is one of the table's entries, which live for the whole run.
  explicit Outcome(const Failure& failure,
                   const platform::Status& reason = platform::Status())
      : failure_(&failure), reason_(reason) {}

  bool failed() const { return failure_ != nullptr; }
  const Failure& failure() const { return *failure_; }
  // ok() when no system call failed (a name too long for the buffers, say).
  const platform::Status& reason() const { return reason_; }

 private:
  const Failure* failure_ = nullptr;
  platform::Status reason_;
};
