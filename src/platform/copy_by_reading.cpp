// The copy that every system falls back on: read and written in chunks.
#include <algorithm>
#include <cstdint>

#include "platform/os.h"
#include "platform/platform.h"

namespace platform {
namespace os {

CopyStatus CopyByReading(FileHandle from, FileHandle to, std::int64_t offset,
                         std::int64_t end) {
  char chunk[65536];
  while (offset < end) {
    const auto part = static_cast<std::size_t>(
        std::min<std::int64_t>(end - offset, static_cast<std::int64_t>(sizeof chunk)));
    const Status read = ReadFullyAt(from, offset, chunk, part);
    if (!read.ok()) return CopyStatus::OfReading(read);
    const Status written = WriteFully(to, chunk, part);
    if (!written.ok()) return CopyStatus::OfWriting(written);
    offset += static_cast<std::int64_t>(part);
  }
  return CopyStatus();
}

}  // namespace os
}  // namespace platform
