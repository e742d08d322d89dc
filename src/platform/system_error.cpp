// The system's words for a failure, the same on every system over each
// system's own message for the code (os.h).
#include <cstdint>
#include <string>

#include "platform/os.h"
#include "platform/platform.h"

namespace platform {

std::string DescribeSystemError(std::uint32_t systemCode) {
  std::string text = os::SystemMessage(systemCode);
  // A reason stands inside a line of its own: the full stop and the line end
  // that some systems' messages close with (Windows) go.
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == '.' ||
                           text.back() == ' ')) {
    text.pop_back();
  }
  if (text.empty()) return "system error " + std::to_string(systemCode);
  return text;
}

}  // namespace platform
