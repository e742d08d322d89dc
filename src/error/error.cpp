#include "error/error.h"

#include <cstdio>

#include "debug4g/debug4g.h"
#include "platform/platform.h"

namespace {

EHF curHandler = DefaultHandler;
// Keeps a failure raised inside a handler from entering a handler again.
bool inHandler = false;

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
  // A handler that returns has dealt with the failure; the next one is
  // reported again.
  inHandler = false;
  return verdict;
}

EHF errSetHandler(EHF ehf) {
  const EHF previous = curHandler;
  if (ehf != nullptr) curHandler = ehf;
  return previous;
}

ErrorResult DefaultHandler(const Error& error) {
  debug4g::dprintf("%s (%i): %s\n", error.subSystem, static_cast<int>(error.code),
                   error.description);
  std::printf("%s (%i): %s", error.subSystem, static_cast<int>(error.code),
              error.description);
  platform::Exit(1);
}
