#include "getopt/getopt.h"

#include <cstring>

#include "getopt/getopt_testing.h"

// Where a path may begin with '/', an argument such as /home/maps/LEVEL1 is a
// file specification, so only '-' opens a switch group there.
#ifdef _WIN32
const char* switches = "-/";
#else
const char* switches = "-";
#endif
char* OptArgument = nullptr;

namespace {

struct ScannerState {
  int OptIndex = 1;       // argv[0] is the program name and never examined
  char* letP = nullptr;   // next letter inside a switch group; null between arguments
};

ScannerState scanner;

int EndOfScan() {
  scanner.letP = nullptr;
  OptArgument = nullptr;
  return OPT_EOF;
}

// The first occurrence of `letter` in `optionS`, or null. ':' is never a
// letter, and the terminating zero is never looked for.
const char* FindLetter(const char* optionS, char letter) {
  if (letter == ':') return nullptr;
  return std::strchr(optionS, letter);
}

}  // namespace

void ResetOptionScanner() {
  scanner = ScannerState();
  OptArgument = nullptr;
}

int ArgumentsScanned() { return scanner.OptIndex; }

int GetOptions(int argc, char* argv[], const char* optionS) {
  if (scanner.OptIndex >= argc) return EndOfScan();

  if (scanner.letP == nullptr) {
    char* argument = argv[scanner.OptIndex];
    if (argument == nullptr) return EndOfScan();
    OptArgument = argument;
    // An empty argument starts with its terminator, which is no switch.
    if (argument[0] == '\0' || std::strchr(switches, argument[0]) == nullptr) {
      ++scanner.OptIndex;
      return OPT_FULL;
    }
    scanner.letP = argument + 1;
  }

  const char letter = *scanner.letP++;
  if (letter == '\0') {  // a switch character standing alone
    ++scanner.OptIndex;
    return EndOfScan();
  }

  const char* entry = FindLetter(optionS, letter);
  if (entry == nullptr) return OPT_INVALID;

  if (entry[1] == ':') {
    if (*scanner.letP == '\0') {
      ++scanner.OptIndex;
      if (scanner.OptIndex >= argc) return OPT_INVALID;
      scanner.letP = argv[scanner.OptIndex];
    }
    ++scanner.OptIndex;
    OptArgument = scanner.letP;
    scanner.letP = nullptr;
  } else if (*scanner.letP == '\0') {
    ++scanner.OptIndex;
    scanner.letP = nullptr;
  }
  return static_cast<unsigned char>(letter);
}
