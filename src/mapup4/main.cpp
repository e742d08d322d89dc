#include "mapup4/driver.h"

int main(int argc, char* argv[]) { return ConverterMain(argc, argv); }
