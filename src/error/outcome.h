// How a step ended: success, or the fault to report (which failure, and
// where) and, where a system call was what failed, the operating system's
// reason and the file it was about; with it, the clean-ups after it that
// failed too. The steps hand it back up to the pass on the file (the
// driver, for the command line), which raises it once.
#pragma once

#include <string>
#include <vector>

#include "error/failures.h"
#include "platform/platform.h"

class Outcome {
 public:
  Outcome() = default;  // success
  // A fault of the conversion, or of a step that no system call gave a
  // reason for; `file` is copied.
  Outcome(const Fault& fault)  // NOLINT: a fault is an outcome
      : fault_(fault) {}
  Outcome(const Fault& fault, const platform::Status& reason, const char* file)
      : fault_(fault), reason_(reason), file_(file != nullptr ? file : "") {}
  // A failure that no system call gave a reason for, explained in words of
  // the tool's own (a literal).
  Outcome(const Fault& fault, const char* explanation, const char* file)
      : fault_(fault), explanation_(explanation), file_(file) {}

  bool failed() const { return fault_.failed(); }
  const Fault& fault() const { return fault_; }
  const Failure& failure() const { return *fault_.failure; }
  // ok() when no system call failed (a name too long for the buffers, say).
  const platform::Status& reason() const { return reason_; }
  // The tool's own words for it, nullptr when the reason says it all.
  const char* explanation() const { return explanation_; }
  // The file the failed call was about; empty when none was named.
  const std::string& file() const { return file_; }

  // A clean-up after the failure, or after a success, that failed as well:
  // the file it was about and why ("not removed: REASON"). Reported beside
  // the failure, never passed over, and never in its place.
  struct CleanUp {
    std::string file;
    std::string reason;
  };
  void AddCleanUp(const std::string& file, const std::string& reason) {
    cleanUps_.push_back({file, reason});
  }
  // Takes over the clean-ups of `other`, a step's that led to this one.
  void AddCleanUps(const Outcome& other) {
    cleanUps_.insert(cleanUps_.end(), other.cleanUps_.begin(), other.cleanUps_.end());
  }
  const std::vector<CleanUp>& cleanUps() const { return cleanUps_; }

 private:
  Fault fault_;
  platform::Status reason_;
  const char* explanation_ = nullptr;
  std::string file_;
  std::vector<CleanUp> cleanUps_;
};

// What a clean-up says of a file that it could not remove.
std::string NotRemoved(const platform::Status& reason);
// What a clean-up says of a removal that it could not force to disk.
std::string NotFlushed(const platform::Status& reason);
// What a clean-up says of a map whose old file it could not make read-only
// again after clearing the attribute for the final move.
std::string NotMadeReadOnly(const platform::Status& reason);

// Raises a failed outcome; true when there was one to raise. Where the
// system gave a reason for it, or the tool explained it, the report is
// followed on standard error by "mapup4: FILE: REASON", and by a line
// "mapup4: FILE: REASON" for each clean-up that failed. The default handler
// ends the program here; under one that returns, a caller given true stops
// the run at once.
bool RaiseIfFailed(const Outcome& outcome);

// Says the clean-ups of an outcome that is no failure (a conversion stopped
// by the user, say) on standard error, each on a line of its own.
void SayCleanUps(const Outcome& outcome);
