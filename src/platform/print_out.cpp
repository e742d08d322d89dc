// Formatted text on standard output, through each system's VPrintOut.
#include <cstdarg>

#include "platform/platform.h"

namespace platform {

int PrintOut(const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  const int length = VPrintOut(format, args);
  va_end(args);
  return length;
}

}  // namespace platform
