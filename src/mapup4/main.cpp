#include "mapup4/driver.h"
#include "platform/platform.h"

int main(int argc, char* argv[]) {
  // Before any file is opened, so that none takes a closed stream's number.
  platform::OpenStandardStreams();
  return ConverterMain(argc, argv);
}
