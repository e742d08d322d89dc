#include "error/error.h"

#include <cstdio>
#include <string>

#include "debug4g/debug4g.h"
#include "platform/platform.h"

namespace {

EHF curHandler = DefaultHandler;
// Keeps a failure raised inside a handler from entering a handler again.
bool inHandler = false;

// The reason line of the next failure, empty when none was given.
std::string reasonLine;

void ShowReason() {
  if (reasonLine.empty()) return;
  // The report ends without a line feed; where it shares its lines with
  // standard error, the reason starts a line of its own.
  if (platform::OutputsShareLines()) platform::PutError("\n");
  platform::PutError(reasonLine.c_str());
}

}  // namespace

Error::Error(const char* subSystem, int code, const char* description,
             int severity, ErrorFlags flags)
    : subSystem(subSystem),
      code(code),
      description(description),
      severity(severity),
      flags(flags) {}

ErrorResult ThrowError(const char* subSystem, int code, const char* description,
                       int severity) {
  if (inHandler) return ER_IGNORE;
  inHandler = true;
  const Error error(subSystem, code, description, severity);
  const ErrorResult verdict = curHandler(error);
  reasonLine.clear();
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

void errSetReason(const char* file, const char* reason) {
  reasonLine = ReasonLine(file, reason);
}

void errAddReason(const char* file, const char* reason) {
  reasonLine += ReasonLine(file, reason);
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
  ShowReason();
  platform::Exit(1);
}
