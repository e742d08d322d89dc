/*
 * Flushes standard output and turns a failed flush into a kCannotReport outcome.
 */
#include "mapup4/log_line.h"

#include "platform/platform.h"

Outcome FlushLine() {
  const platform::Status flushed = platform::FlushStandardOutput();
  if (flushed.ok()) return Outcome();
  return Outcome(failures::kCannotReport, flushed, "standard output");
}
