// An error handler that writes down each failure report and tells the raiser
// to go on, for tests that look at what the code under test reported instead
// of letting the report end the test program.
#pragma once

#include <string>
#include <vector>

#include "error/error.h"

namespace support {

// A failure report as raised.
struct Report {
  std::string subSystem;
  int code = 0;
  std::string description;
};

// While alive, failures are recorded and the raiser is told to go on; the
// handler in force before comes back at the end. One at a time.
class ErrorRecorder {
 public:
  ErrorRecorder();
  ~ErrorRecorder();
  ErrorRecorder(const ErrorRecorder&) = delete;
  ErrorRecorder& operator=(const ErrorRecorder&) = delete;

  const std::vector<Report>& reports() const { return reports_; }

 private:
  std::vector<Report> reports_;
  EHF previous_;
};

}  // namespace support
