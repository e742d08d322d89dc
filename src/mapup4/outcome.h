// How a step of the pass on disk ended: success, or the failure to report
// and, where a system call was what failed, the operating system's reason
// and the file it was about. The steps hand it back up to the pass on the
// file, which raises it.
#pragma once

#include <string>

#include "error/failures.h"
#include "platform/platform.h"

class Outcome {
 public:
  Outcome() = default;  // success
  // `failure` is one of the table's entries, which live for the whole run;
  // `file` is copied.
  explicit Outcome(const Failure& failure,
                   const platform::Status& reason = platform::Status(),
                   const char* file = nullptr)
      : failure_(&failure), reason_(reason), file_(file != nullptr ? file : "") {}
  // A failure that no system call gave a reason for, explained in words of
  // the tool's own (a literal).
  Outcome(const Failure& failure, const char* explanation, const char* file)
      : failure_(&failure), explanation_(explanation), file_(file) {}

  bool failed() const { return failure_ != nullptr; }
  const Failure& failure() const { return *failure_; }
  // ok() when no system call failed (a name too long for the buffers, say).
  const platform::Status& reason() const { return reason_; }
  // The tool's own words for it, nullptr when the reason says it all.
  const char* explanation() const { return explanation_; }
  // The file the failed call was about; empty when none was named.
  const std::string& file() const { return file_; }

  // A file that undoing the steps taken before the failure could not remove,
  // and why: reported beside the failure, never passed over.
  void SetLeftBehind(const char* file, const platform::Status& reason) {
    leftBehind_ = file;
    leftReason_ = reason;
  }
  const std::string& leftBehind() const { return leftBehind_; }
  const platform::Status& leftReason() const { return leftReason_; }

 private:
  const Failure* failure_ = nullptr;
  platform::Status reason_;
  const char* explanation_ = nullptr;
  std::string file_;
  std::string leftBehind_;
  platform::Status leftReason_;
};

// Raises a failed outcome; true when there was one to raise. Where the
// system gave a reason for it, or the tool explained it, the report is
// followed on standard error by "mapup4: FILE: REASON", and by
// "mapup4: FILE: not removed: REASON" for a file left behind. The handler in
// force ends the run here; one that
// returns gets a caller that stops at once.
bool RaiseIfFailed(const Outcome& outcome);

// Why the outcome's file left behind could not be removed, as its reason
// line says it: "not removed: REASON".
std::string LeftBehindReason(const Outcome& outcome);
