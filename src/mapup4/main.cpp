#include "mapup4/driver.h"
#include "platform/platform.h"

#ifdef _WIN32
// Windows passes the command line in UTF-16: names outside the ANSI code
// page reach the program only this way.
int wmain(int argc, wchar_t* argv[]) {
  return platform::RunWithUtf8Arguments(argc, argv, ConverterMain);
}
#else
int main(int argc, char* argv[]) { return ConverterMain(argc, argv); }
#endif
