// Whole transfers, the same on every system, over one read or one write of
// the system's (os.h): a transfer may move fewer bytes than asked, and is
// then continued where it stopped.
#include <cstddef>
#include <cstdint>

#include "platform/os.h"
#include "platform/platform.h"

namespace platform {

namespace {

// Reads all `size` bytes from `offset` on (or from the position); a file
// that ends first is a failure without a system code.
Status ReadAll(FileHandle file, std::int64_t offset, void* data, std::size_t size) {
  char* at = static_cast<char*>(data);
  while (size > 0) {
    std::size_t got = 0;
    const Status read = os::ReadOnce(file, offset, at, size, &got);
    if (!read.ok()) return read;
    if (got == 0) return Status(Status::Kind::kFailed, 0);  // the file ended
    at += got;
    if (offset != os::kAtPosition) offset += static_cast<std::int64_t>(got);
    size -= got;
  }
  return Status();
}

}  // namespace

Status ReadFullyAt(FileHandle file, std::int64_t offset, void* data, std::size_t size) {
  return ReadAll(file, offset, data, size);
}

Status ReadFully(FileHandle file, void* data, std::size_t size) {
  return ReadAll(file, os::kAtPosition, data, size);
}

Status WriteFully(FileHandle file, const void* data, std::size_t size) {
  const char* at = static_cast<const char*>(data);
  while (size > 0) {
    std::size_t put = 0;
    const Status written = os::WriteOnce(file, at, size, &put);
    if (!written.ok()) return written;
    // A write that stores nothing would be made again for ever.
    if (put == 0) return Status(Status::Kind::kFailed, 0);
    at += put;
    size -= put;
  }
  return Status();
}

Status ReadAtMost(FileHandle file, std::int64_t offset, void* data, std::size_t size,
                  std::size_t* got) {
  return os::ReadOnce(file, offset, data, size, got);
}

}  // namespace platform
