// A small command-line scanner. Each call of GetOptions reports one thing: a
// plain argument, an option letter, a rejected switch group, or the end of the
// scan. Its position is kept between calls, so a command line is walked once.
#pragma once

// What GetOptions reports besides an option letter (whose byte value, 3 to
// 255, is returned as it is).
enum {
  OPT_EOF = 0,      // nothing is left, or a switch character stood alone
  OPT_FULL = 1,     // a plain argument, now in OptArgument
  OPT_INVALID = 2,  // a rejected letter or a missing option argument
};

// The characters that open a switch group: "-/" on Windows, "-" where paths
// begin with '/'.
extern const char* switches;

// The text that belongs to the last result: the plain argument, the switch
// group, or the option's argument; null after OPT_EOF.
extern char* OptArgument;

// How many arguments the scan has gone past, the program name included:
// after OPT_EOF for a switch character standing alone, the arguments from
// this index on were never examined.
int ArgumentsScanned();

// Examines the command line a little further. `optionS` lists the accepted
// option letters; a letter followed by ':' takes an argument, either the rest
// of its group or the whole next argument.
int GetOptions(int argc, char* argv[], const char* optionS);
