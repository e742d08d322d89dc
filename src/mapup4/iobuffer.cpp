#include "mapup4/iobuffer.h"

#include "error/error.h"

bool IOBuffer::Overflow(const char* description, int nError) {
  ThrowError("IOB", nError, description, ES_ERROR);
  return false;
}
