// Names as the program's output shows them.
#include <string>

#include "platform/os.h"
#include "platform/platform.h"
#include "platform/utf8.h"

namespace platform {

namespace {

// C0 controls, DEL, and the C1 controls U+0080 to U+009F (C2 80 to C2 9F).
bool IsControl(const char* at, int length) {
  const auto lead = static_cast<unsigned char>(at[0]);
  if (length == 1) return lead < 0x20 || lead == 0x7F;
  return length == 2 && lead == 0xC2 && static_cast<unsigned char>(at[1]) < 0xA0;
}

// Whether `stream` goes to a terminal, asked once: the standard streams are
// the process's, set before it starts, and a run names thousands of maps.
bool ShownOnTerminal(Stream stream) {
  if (stream == Stream::kOutput) {
    static const bool output = os::IsTerminal(Stream::kOutput);
    return output;
  }
  static const bool error = os::IsTerminal(Stream::kError);
  return error;
}

}  // namespace

bool IsTerminal(Stream stream) { return ShownOnTerminal(stream); }

std::string Printable(const std::string& text, Stream stream) {
  if (!ShownOnTerminal(stream)) return text;
  std::string shown;
  shown.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const int length = Utf8SequenceLength(text.c_str() + at);
    if (length == 0 || IsControl(text.c_str() + at, length)) {
      shown += '?';
      at += length == 0 ? 1 : static_cast<std::size_t>(length);
    } else {
      shown.append(text, at, static_cast<std::size_t>(length));
      at += static_cast<std::size_t>(length);
    }
  }
  return shown;
}

}  // namespace platform
