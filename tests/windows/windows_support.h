// File attributes and mapup4.exe started as Windows users start it, for the
// tests of the Windows build.
#pragma once

#include <string>
#include <vector>

#include "support/scratch.h"
#include "support/tool_run.h"

namespace windows_test {

using support::Bytes;
using support::ReadBytes;
using support::ScratchFolder;
using support::ToolRun;

Bytes BytesOf(const std::string& text);
unsigned long AttributesOf(const std::string& path);
void AddAttributes(const std::string& path, unsigned long attributes);
bool IsReadOnly(const std::string& path);

// Starts mapup4.exe with `arguments` in the folder `workingFolder` and waits
// for it. With `throughCmd` the command line goes through cmd.exe first, as
// typed at its prompt. `environment` is added to the program's environment.
ToolRun RunMapup4(const support::fs::path& workingFolder, const std::string& arguments,
                  bool throughCmd = false, const support::Environment& environment = {});

// `text` with every CR LF pair turned into LF.
std::string WithoutCarriageReturns(const std::string& text);

}  // namespace windows_test
