// The tool with the fault library (faults.h) in it: its own ConverterMain,
// run after the faults that the environment names are put in place.
#include "mapup4/driver.h"
#include "platform/platform.h"
#include "support/faults.h"

#ifdef _WIN32
namespace {

int FaultedMain(int argc, char* argv[]) {
  faults::InstallFromEnvironment();
  return ConverterMain(argc, argv);
}

}  // namespace

int wmain(int argc, wchar_t* argv[]) {
  platform::OpenStandardStreams();
  return platform::RunWithUtf8Arguments(argc, argv, FaultedMain);
}
#else
int main(int argc, char* argv[]) {
  platform::OpenStandardStreams();
  faults::InstallFromEnvironment();
  return ConverterMain(argc, argv);
}
#endif
