#include "mapup4/pass.h"

#include <cstdio>

// Placeholder until the conversion pass lands: shows which file would be converted.
void ProcessFile(const char* filespec) { std::printf("%s\n", filespec); }
