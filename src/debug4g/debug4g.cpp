#include "debug4g/debug4g.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <limits>

#include "debug4g/screen_file.h"
#include "platform/platform.h"

namespace debug4g {

std::uint16_t* vidAddr = nullptr;
int vidx = 0;
int vidy = 0;
int debugOn = 0;

namespace {

constexpr int kColumns = kScreenColumns;
constexpr int kRows = kScreenRows;
constexpr std::uint16_t kAttribute = 0x0700;  // normal display
constexpr std::uint16_t kBlank = kAttribute | ' ';
constexpr int kTextSize = 256;
constexpr int kTooLong = std::numeric_limits<int>::min();

enum Mode { kOff = 0, kScreen = 1, kConsole = 2 };

// Where the cells go when no screen is shown, so that an initialised module
// always has one.
std::uint16_t unseenScreen[kColumns * kRows];

bool EqualsIgnoringAsciiCase(const char* a, const char* b) {
  auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c; };
  for (; *a != '\0' && *b != '\0'; ++a, ++b) {
    if (lower(*a) != lower(*b)) return false;
  }
  return *a == *b;
}

// The user asked for the screen: one line on the console says why there is
// none, rather than debug output vanishing without a word.
void SayScreenIsOff(const ScreenProblem& problem) {
  char line[platform::kMaxPath + 512];
  const int length = std::snprintf(line, sizeof line, "mapup4: debug screen off: %s: %s\n",
                                   problem.path.c_str(), problem.reason.c_str());
  if (length <= 0) return;
  platform::ConsoleWrite(line, std::min(static_cast<std::size_t>(length), sizeof line - 1));
}

// Reads DEBUG once per run, at the first debug output.
void ChooseOutputOnce() {
  if (vidAddr != nullptr) return;
  vidAddr = unseenScreen;
  const char* choice = platform::GetEnvironment("DEBUG");
  if (choice == nullptr) return;
  if (EqualsIgnoringAsciiCase(choice, "CONSOLE")) {
    debugOn = kConsole;
    return;
  }
  // Without a screen to show, debug text goes nowhere and the tool works on.
  ScreenProblem problem;
  std::uint16_t* screen = nullptr;
  if (!MapScreen(true, &screen, &problem).ok()) {
    SayScreenIsOff(problem);
    return;
  }
  vidAddr = screen;
  debugOn = kScreen;
  dprintf_clrscr();
}

// The text's length, or the failure value when it is not to be shown.
int FormatText(char (&text)[kTextSize], const char* format, std::va_list args) {
  const int length = std::vsnprintf(text, sizeof text, format, args);
  if (length >= kTextSize) return kTooLong;
  return length;
}

void PutOnScreen(const char* text) {
  for (const unsigned char* c = reinterpret_cast<const unsigned char*>(text);
       *c != '\0'; ++c) {
    if (vidx == kColumns) dprintf_newline();
    if (*c == '\n') dprintf_newline();
    if (*c < 32) continue;  // control characters are neither shown nor moved over
    vidAddr[vidy * kColumns + vidx] = static_cast<std::uint16_t>(kAttribute | *c);
    ++vidx;
  }
}

}  // namespace

void dprintf_do(const char* text) {
  ChooseOutputOnce();
  switch (debugOn) {
    case kScreen:
      PutOnScreen(text);
      break;
    case kConsole:
      platform::ConsoleWrite(text, std::strlen(text));
      break;
    default:
      break;
  }
}

void dprintf_clrscr() {
  std::fill_n(vidAddr, kColumns * kRows, kBlank);
  vidx = 0;
  vidy = 0;
}

void dprintf_newline() {
  vidx = 0;
  if (++vidy < kRows) return;
  std::memmove(vidAddr, vidAddr + kColumns,
               (kRows - 1) * kColumns * sizeof *vidAddr);
  std::fill_n(vidAddr + (kRows - 1) * kColumns, kColumns, kBlank);
  vidy = kRows - 1;
}

int dprintf(const char* format, ...) {
  char text[kTextSize];
  std::va_list args;
  va_start(args, format);
  const int length = FormatText(text, format, args);
  va_end(args);
  if (length >= 0) dprintf_do(text);
  return length;
}

int dprintfxy(int x, int y, const char* format, ...) {
  // Chosen first, so that clearing a new screen does not undo the position.
  ChooseOutputOnce();
  char text[kTextSize];
  std::va_list args;
  va_start(args, format);
  const int length = FormatText(text, format, args);
  va_end(args);
  if (length < 0) return length;
  vidx = std::clamp(x, 0, kColumns);
  vidy = std::clamp(y, 0, kRows - 1);
  dprintf_do(text);
  return length;
}

void __dassert(const char* expr, const char* file, int line) {
  ChooseOutputOnce();
  if (debugOn == kConsole) platform::ConsoleReset();
  dprintf("Assertion failed: %s in file %s at line %i\n", expr, file, line);
  platform::Exit(1);
}

}  // namespace debug4g
