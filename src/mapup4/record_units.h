// Extension records converted as whole 32-bit units rather than one bit field
// at a time. A record built field by field in memory is a chain of narrow
// read-modify-writes, and a record assembled in a local block and copied out
// is read back in wide pieces over narrow stores; the processor cannot
// forward either from its store buffer, and both made decoding several times
// slower. Units go from register to record one at a time instead.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

// Unit `index` (the 32-bit unit at byte 4 * index) of a record.
inline std::uint32_t LoadUnit(const void* record, int index) {
  std::uint32_t unit;
  std::memcpy(&unit, static_cast<const char*>(record) + 4 * index, sizeof unit);
  return unit;
}

inline void StoreUnit(void* record, int index, std::uint32_t unit) {
  std::memcpy(static_cast<char*>(record) + 4 * index, &unit, sizeof unit);
}

// The field of type T at byte `offset` of a record's bytes. The decoders read
// the fields they test from the loaded image rather than from the table
// entry that they have just written: that entry is still in the store
// buffer as a few wide stores, and a narrow load from the middle of one of
// them waits for it to reach the cache.
template <typename T>
T LoadField(const char* record, std::size_t offset) {
  T value;
  std::memcpy(&value, record + offset, sizeof value);
  return value;
}
