// The program's file list emptied between tests: the program itself never
// empties it, since the list lives as long as the run.
#pragma once

#include <new>

#include "mapup4/driver.h"

namespace support {

// Gives back every node, as the list allocates them, and leaves the list
// empty.
inline void ClearFileList() {
  for (FNODE* node = head.next; node != &head;) {
    FNODE* next = node->next;
    ::operator delete(node);
    node = next;
  }
  head.next = &head;
  tail = &head;
}

}  // namespace support
