#include "support/error_recorder.h"

namespace support {

namespace {

// The handler is a plain function, so it finds the recorder in force here.
std::vector<Report>* recorded = nullptr;

ErrorResult Record(const Error& error) {
  if (recorded != nullptr) {
    recorded->push_back({error.subSystem, error.code, error.description});
  }
  return ER_IGNORE;
}

}  // namespace

ErrorRecorder::ErrorRecorder() : previous_(errSetHandler(Record)) { recorded = &reports_; }

ErrorRecorder::~ErrorRecorder() {
  errSetHandler(previous_);
  recorded = nullptr;
}

}  // namespace support
