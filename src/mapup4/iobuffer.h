// A bounded cursor over one memory block: a map image is decoded from, and
// built in, memory one element at a time, and an element that would run past
// the end of the block is reported by its element number instead of
// touching memory outside it.
#pragma once

#include <cstdint>
#include <cstring>

#include "error/failures.h"

class IOBuffer {
 public:
  IOBuffer(char* buffer, std::int32_t l) : remain(l), p(buffer) {}

  // Copy `size` bytes from the cursor to `s` and advance. An element that
  // does not fit (or a negative size) raises the read overflow with the
  // element number `nError`, copies nothing, leaves the cursor alone and
  // returns false.
  bool Read(void* s, std::int32_t size, int nError) {
    if (size < 0 || size > remain) return Overflow(failures::kReadOverflow, nError);
    std::memcpy(s, p, static_cast<std::size_t>(size));
    remain -= size;
    p += size;
    return true;
  }

  // Copy `size` bytes from `s` to the cursor and advance; on overflow as
  // Read, with the write overflow.
  bool Write(const void* s, std::int32_t size, int nError) {
    if (size < 0 || size > remain) return Overflow(failures::kWriteOverflow, nError);
    std::memcpy(p, s, static_cast<std::size_t>(size));
    remain -= size;
    p += size;
    return true;
  }

  // Whether `size` more bytes fit: a loop checks a whole group of elements
  // at once with it and then copies them with ReadElement<true> and
  // WriteElement<true>, one compare per group instead of one per element.
  bool Fits(std::int32_t size) const { return size <= remain; }

  // Read, or, when the caller has made sure that the whole group of this
  // element fits (kGroupFits), the same copy without the check. One body of
  // record steps serves both: the checked path is kept for the end of a
  // block, where an overflow must name the exact element.
  template <bool kGroupFits>
  bool ReadElement(void* s, std::int32_t size, int nError) {
    if constexpr (kGroupFits) {
      std::memcpy(s, p, static_cast<std::size_t>(size));
      Advance(size);
      return true;
    } else {
      return Read(s, size, nError);
    }
  }

  // Write, or the same copy without the check, as ReadElement.
  template <bool kGroupFits>
  bool WriteElement(const void* s, std::int32_t size, int nError) {
    if constexpr (kGroupFits) {
      std::memcpy(p, s, static_cast<std::size_t>(size));
      Advance(size);
      return true;
    } else {
      return Write(s, size, nError);
    }
  }

  // The next `size` bytes of the block themselves, for a caller that
  // converts them straight into their table instead of copying them out
  // first, and the cursor past them; nullptr after the read overflow, which
  // leaves the cursor alone, as Read. Without the check when the caller has
  // made sure that the whole group fits, as ReadElement.
  template <bool kGroupFits>
  const char* TakeElement(std::int32_t size, int nError) {
    if constexpr (!kGroupFits) {
      if (size < 0 || size > remain) {
        Overflow(failures::kReadOverflow, nError);
        return nullptr;
      }
    }
    const char* element = p;
    Advance(size);
    return element;
  }

  std::int32_t remain;  // bytes between the cursor and the end of the block
  char* p;              // the next byte to be read or written

 private:
  // Raises the overflow and gives false: the caller stops, for even a
  // handler that returns leaves the element unread or unwritten.
  static bool Overflow(const Failure& overflow, int nError);

  void Advance(std::int32_t size) {
    remain -= size;
    p += size;
  }
};
