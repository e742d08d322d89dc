#include "error/error.h"

#include <cstdio>
#include <string>

#include "debug4g/debug4g.h"
#include "platform/platform.h"

namespace {

// The handler is the process's, as std::set_new_handler's is: the tests
// install theirs for the whole test program.
EHF curHandler = DefaultHandler;
// Keeps a failure raised inside a handler from entering a handler again: a
// fact of the call stack, which runs no further than the one report.
bool inHandler = false;

void ShowReason(const Error& error) {
  if (*error.reason == '\0') return;
  // The report ends without a line feed; where it shares its lines with
  // standard error, the reason starts a line of its own.
  if (platform::OutputsShareLines()) platform::PutError("\n");
  platform::PutError(error.reason);
}

}  // namespace

Error::Error(const char* subSystem, int code, const char* description,
             int severity, ErrorFlags flags, const char* reason)
    : subSystem(subSystem),
      code(code),
      description(description),
      severity(severity),
      flags(flags),
      reason(reason) {}

ErrorResult ThrowError(const char* subSystem, int code, const char* description,
                       int severity, const std::string& reason) {
  if (inHandler) return ER_IGNORE;
  inHandler = true;
  const Error error(subSystem, code, description, severity, EF_NONE, reason.c_str());
  const ErrorResult verdict = curHandler(error);
  // A handler that returns has dealt with the failure; the next one is
  // reported again.
  inHandler = false;
  return verdict;
}

std::string ReasonLine(const std::string& file, const std::string& reason) {
  return "mapup4: " + platform::Printable(file, platform::Stream::kError) + ": " + reason + "\n";
}

void SayAside(const std::string& file, const std::string& reason) {
  platform::FlushStandardOutput();  // a failure to write it shows at the line's end
  if (platform::OutputsShareLines()) platform::PutError("\n");
  platform::PutError(ReasonLine(file, reason).c_str());
}

void SayBetweenLines(const std::string& file, const std::string& reason) {
  platform::FlushStandardOutput();  // a failure to write it shows at the line's end
  platform::PutError(ReasonLine(file, reason).c_str());
}

EHF errSetHandler(EHF ehf) {
  const EHF previous = curHandler;
  if (ehf != nullptr) curHandler = ehf;
  return previous;
}

ErrorResult DefaultHandler(const Error& error) {
  debug4g::dprintf("%s (%i): %s\n", error.subSystem, static_cast<int>(error.code),
                   error.description);
  platform::PrintOut("%s (%i): %s", error.subSystem, static_cast<int>(error.code),
              error.description);
  std::fflush(stdout);
  ShowReason(error);
  platform::Exit(1);
}
