// Map names with another extension: the search of a command-line argument
// and the new file and backup that a conversion writes under.
#pragma once

// Replaces the extension of `cPath` in place by `cNewExt` (with or without
// its dot). False, with `cPath` unchanged, when the result would not fit a
// path buffer.
bool ChangeExtension(char* cPath, const char* cNewExt);
