// The debug channel: silent unless the environment variable DEBUG asks for
// it, then shown on the console (DEBUG=CONSOLE, any letter case) or on the
// emulated monochrome screen (any other value), which keeps its own cursor,
// wraps long rows and scrolls at the bottom. It never uses standard output.
// The channel is the process's, as the screen it shows is: its choice, its
// cells and its cursor below are global, chosen at the first debug output
// and kept to the end.
#pragma once

#include <cstdint>

#if defined(__GNUC__)
#define DEBUG4G_PRINTF(formatIndex, firstArgument) \
  __attribute__((format(printf, formatIndex, firstArgument)))
#else
#define DEBUG4G_PRINTF(formatIndex, firstArgument)
#endif

namespace debug4g {

// The screen's first cell (80 x 25 cells, row after row; the low byte is the
// character, the high byte its attribute). Null until the first debug output;
// when no screen is shown it points at cells nobody sees.
extern std::uint16_t* vidAddr;
extern int vidx;     // cursor column 0..80; 80: the row is full, wrap pending
extern int vidy;     // cursor row 0..24
extern int debugOn;  // where debug text goes: 0 nowhere, 1 the screen, 2 the console

// Formats into 256 bytes and shows the text. Returns its length; a failed
// format gives its negative count, and a text of 256 characters or more is
// dropped whole and gives -2147483648.
int dprintf(const char* format, ...) DEBUG4G_PRINTF(1, 2);

// Like dprintf, but first puts the cursor at column `x` (0..80) and row `y`
// (0..24); values outside are clamped. A text that is dropped leaves the
// cursor alone.
int dprintfxy(int x, int y, const char* format, ...) DEBUG4G_PRINTF(3, 4);

// Shows one text where DEBUG chose, choosing first if not done yet.
void dprintf_do(const char* text);

// Blanks the screen and puts the cursor at the top-left corner.
void dprintf_clrscr();

// Moves the cursor to the start of the next row, scrolling at the bottom.
void dprintf_newline();

// Reports a failed assertion on the debug channel and ends the program with
// exit code 1.
[[noreturn]] void __dassert(const char* expr, const char* file, int line);

}  // namespace debug4g

#define dassert(expr) \
  ((expr) ? static_cast<void>(0) : ::debug4g::__dassert(#expr, __FILE__, __LINE__))
