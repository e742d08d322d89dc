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

// The system's cmd.exe, by its full path.
std::string CmdPath();

// Starts mapup4.exe with `arguments` in the folder `workingFolder` and waits
// for it. With `throughCmd` the command line goes through cmd.exe first, as
// typed at its prompt. `environment` is added to the program's environment.
ToolRun RunMapup4(const support::fs::path& workingFolder, const std::string& arguments,
                  bool throughCmd = false, const support::Environment& environment = {});

// `text` with every CR LF pair turned into LF.
std::string WithoutCarriageReturns(const std::string& text);

// Names of every script, as the program carries them (UTF-8) and as the
// system takes them (UTF-16). The C++ library's narrow paths would go
// through the ANSI code page instead, so these helpers work in UTF-16.
std::wstring Wide(const std::string& utf8);
std::string Utf8(const std::wstring& wide);

// `path` (a full one) as the wide functions take it at any length and as
// the folder names the file, never as a device (AUX.MAP): behind "\\?\".
std::wstring SystemPath(const std::wstring& path);

// `relative` (UTF-8, '\\' between parts) below `folder`, in UTF-16.
std::wstring PathIn(const ScratchFolder& folder, const std::string& relative);

// Files and folders named in UTF-8, at any length; each throws when the
// system refuses.
void MakeFolderIn(const ScratchFolder& folder, const std::string& relative);
void PutIn(const ScratchFolder& folder, const std::string& relative, const Bytes& bytes);
Bytes ReadIn(const ScratchFolder& folder, const std::string& relative);
// The names (UTF-8) of the files in the folder `relative` below `folder`,
// sorted by their bytes; folders left out.
std::vector<std::string> FilesIn(const ScratchFolder& folder, const std::string& relative = "");
// Removes the folder `relative` below `folder` with everything in it, at any
// length (the scratch folder's own clean-up stops at 260 characters).
void RemoveTreeIn(const ScratchFolder& folder, const std::string& relative);
unsigned long AttributesIn(const ScratchFolder& folder, const std::string& relative);

}  // namespace windows_test
