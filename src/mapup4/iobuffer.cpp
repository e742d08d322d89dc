/*
 * Raises an element's overflow and, should the handler return, answers false.
 */
#include "mapup4/iobuffer.h"

bool IOBuffer::Overflow(const Failure& overflow, int nError) {
  RaiseAtElement(overflow, nError);
  return false;
}
