#include "mapup4/driver.h"
#include "platform/platform.h"

// Before any file is opened, the standard streams are made sure to be open,
// so that no file the tool opens takes a closed stream's number.
#ifdef _WIN32
// Windows passes the command line in UTF-16: names outside the ANSI code
// page reach the program only this way.
int wmain(int argc, wchar_t* argv[]) {
  platform::OpenStandardStreams();
  return platform::RunWithUtf8Arguments(argc, argv, ConverterMain);
}
#else
int main(int argc, char* argv[]) {
  platform::OpenStandardStreams();
  return ConverterMain(argc, argv);
}
#endif
