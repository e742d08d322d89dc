// For tests only: the program walks one command line per run, a test suite
// walks many.
#pragma once

// Puts the scanner back to the first argument after the program name.
void ResetOptionScanner();
