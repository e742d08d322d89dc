// The Windows API for the tests of the Windows build, included the one way
// that keeps it from clashing with the C++ library (min and max) and with
// the program's own names (ReplaceFile, Folder::CreateFile).
#pragma once

#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX  // the C++ library may have asked for it already
#define NOMINMAX
#endif
#include <windows.h>
#undef ReplaceFile
#undef CreateFile
