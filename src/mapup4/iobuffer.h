// A bounded cursor over one memory block: a map image is decoded from, and
// built in, memory one element at a time, and an element that would run past
// the end of the block is reported by its element number instead of
// touching memory outside it.
//
// The cursor hands the overflow back as a Fault instead of raising it where
// it happens: the pass raises it, once, with the same tag, element number
// and text. An overflowing call has no effect at all, as the cursor's
// contract asks for a handler that returns.
#pragma once

#include <cstdint>
#include <cstring>

#include "error/failures.h"

class IOBuffer {
 public:
  IOBuffer(char* buffer, std::int32_t l) : remain(l), p(buffer) {}

  // Copy `size` bytes from the cursor to `s` and advance. An element that
  // does not fit (or a negative size) is the read overflow at the element
  // numbered `nError`: nothing is copied and the cursor stays.
  Fault Read(void* s, std::int32_t size, int nError) {
    if (size < 0 || size > remain) return Fault(failures::kReadOverflow, nError);
    std::memcpy(s, p, static_cast<std::size_t>(size));
    remain -= size;
    p += size;
    return Fault();
  }

  // Copy `size` bytes from `s` to the cursor and advance; on overflow as
  // Read, with the write overflow.
  Fault Write(const void* s, std::int32_t size, int nError) {
    if (size < 0 || size > remain) return Fault(failures::kWriteOverflow, nError);
    std::memcpy(p, s, static_cast<std::size_t>(size));
    remain -= size;
    p += size;
    return Fault();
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
  Fault ReadElement(void* s, std::int32_t size, int nError) {
    if constexpr (kGroupFits) {
      std::memcpy(s, p, static_cast<std::size_t>(size));
      Advance(size);
      return Fault();
    } else {
      return Read(s, size, nError);
    }
  }

  // Write, or the same copy without the check, as ReadElement.
  template <bool kGroupFits>
  Fault WriteElement(const void* s, std::int32_t size, int nError) {
    if constexpr (kGroupFits) {
      std::memcpy(p, s, static_cast<std::size_t>(size));
      Advance(size);
      return Fault();
    } else {
      return Write(s, size, nError);
    }
  }

  // The next `size` bytes of the block themselves, for a caller that
  // converts them straight into their table instead of copying them out
  // first, in `*element`, and the cursor past them; the read overflow, which
  // leaves both alone, as Read. Without the check when the caller has made
  // sure that the whole group fits, as ReadElement.
  template <bool kGroupFits>
  Fault TakeElement(std::int32_t size, int nError, const char** element) {
    if constexpr (!kGroupFits) {
      if (size < 0 || size > remain) return Fault(failures::kReadOverflow, nError);
    }
    *element = p;
    Advance(size);
    return Fault();
  }

  std::int32_t remain;  // bytes between the cursor and the end of the block
  char* p;              // the next byte to be read or written

 private:
  void Advance(std::int32_t size) {
    remain -= size;
    p += size;
  }
};
