#include "mapup4/driver.h"

#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <functional>
#include <new>
#include <string>

#include "error/error.h"
#include "error/failures.h"
#include "error/outcome.h"
#include "getopt/getopt.h"
#include "listing/typed_path.h"
#include "mapup4/change_extension.h"
#include "mapup4/log_line.h"
#include "mapup4/pass.h"
#include "mapup4/xsector.h"
#include "mapup4/xsprite.h"
#include "mapup4/xwall.h"
#include "platform/platform.h"

FNODE head = {&head, head.name, ""};
FNODE* tail = &head;

namespace {

// A switch character alone ends the list; the arguments after it are
// ignored, and standard error says how many, since a shell that expands `*`
// over a file named "-" would else end the list without a word.
void ReportIgnoredArguments(int argc, char* argv[]) {
  const int scanned = ArgumentsScanned();
  const int ignored = argc - scanned;
  if (ignored <= 0 || scanned < 2) return;
  const std::string message = "mapup4: " + std::to_string(ignored) +
                              (ignored == 1 ? " argument" : " arguments") + " after " +
                              argv[scanned - 1] + " ignored\n";
  platform::PutError(message.c_str());
}

// Text of the command line or of a listing as standard output shows it.
std::string Shown(const std::string& text) {
  return platform::Printable(text, platform::Stream::kOutput);
}

// Why a name typed exactly, that holds something, is not converted; null
// where it holds nothing to speak of (nothing, or a file that another rule
// keeps out, such as a short name with another extension).
const char* WhyNotTaken(platform::NameHolds holds) {
  using platform::NameHolds;
  switch (holds) {
    case NameHolds::kLink:
      return "a symbolic link: only a regular file is converted, and links are never followed";
    case NameHolds::kFifo:
      return "a FIFO: only a regular file is converted";
    case NameHolds::kFolder:
      return "a folder: only a regular file is converted";
    case NameHolds::kOther:
      return "a device or socket: only a regular file is converted";
    case NameHolds::kHiddenFile:
      return "a hidden or system file: such files are never listed nor converted";
    case NameHolds::kNothing:
    case NameHolds::kFile:
      break;
  }
  return nullptr;
}

}  // namespace

int ConverterMain(int argc, char* argv[]) {
  platform::PrintOut("Vakro Map 4 Converter\n");
  // Before any map is touched: a run that cannot log does not start.
  if (RaiseIfFailed(FlushLine())) return 1;
  if (argc < 2) return ShowUsage();
  PassRun run;
  Expansion expanded = Expansion::kMaps;
  try {
    expanded = ParseOptions(argc, argv, run.commandLine);
  } catch (const std::bad_alloc&) {
    // Out of memory while the command line is expanded: no map is touched
    // yet. A map's own steps meet it in the pass, which undoes them first.
    Raise(failures::kNoMemory);
    return 1;
  }
  if (expanded == Expansion::kStopped) return 1;
  // From the first map on, Ctrl-C and the like stop the run only where the
  // map in hand is whole and nothing is left over.
  platform::CatchInterruptions();
  // The maps are staged in groups, each committed as a whole; a failure
  // stops the run whatever the handler in force does.
  const bool finished = VisitFileList([&run](const char* shown, const char* system) {
    return StageFile(shown, system, run);
  }) && FinishFiles(run);
  platform::StopCatchingInterruptions();
  if (!finished) return 1;
  // As ls and sed end, so that a typo shows in `&&` chains and scripts.
  return expanded == Expansion::kMaps ? 0 : kSomethingNotFound;
}

int ShowUsage() {
  platform::PrintOut("Usage:\n");
  platform::PrintOut("  MAPUP4 map1 map2 (wild cards ok)\n");
  platform::PrintOut(
      "\nTECHNICAL INFO:\n  sizeof(XSPRITE)=%d\n  sizeof(XSECTOR)=%d\n"
      "  sizeof(XWALL)=%d",
      static_cast<int>(sizeof(XSPRITE)), static_cast<int>(sizeof(XSECTOR)),
      static_cast<int>(sizeof(XWALL)));
  return RaiseIfFailed(FlushLine()) ? 1 : 0;
}

Expansion RefuseCommandLine(const char* fmt, ...) {
  // Printed straight from the format, so that no argument is ever cut.
  std::va_list args;
  va_start(args, fmt);
  platform::VPrintOut(fmt, args);
  va_end(args);
  return Expansion::kStopped;
}

Expansion ParseOptions(int argc, char* argv[], listing::FileSearch& search) {
  Expansion expanded = Expansion::kMaps;
  for (bool scanning = true; scanning;) {
    switch (GetOptions(argc, argv, "")) {
      case OPT_EOF:
        scanning = false;
        ReportIgnoredArguments(argc, argv);
        break;
      case OPT_FULL: {
        const Expansion argument = ProcessArgument(OptArgument, search);
        if (argument == Expansion::kStopped) return argument;
        if (argument == Expansion::kNothing) expanded = argument;
        break;
      }
      case OPT_INVALID:
        return RefuseCommandLine("Invalid argument: %s", Shown(OptArgument).c_str());
      default:  // an option letter: the tool has none
        break;
    }
  }
  return expanded;
}

Expansion ProcessArgument(const char* s, listing::FileSearch& search) {
  // The typed text in the system's form, for the system's calls only; the
  // names a folder lists are never converted.
  char typed[platform::kMaxPath];
  const std::size_t length = std::strlen(s);
  if (length >= sizeof typed) return RefuseCommandLine("Path too long: %s", Shown(s).c_str());
  std::memcpy(typed, s, length + 1);
  listing::TypedPath(typed);
  char filespec[platform::kMaxPath];
  std::memcpy(filespec, typed, length + 1);
  if (!ChangeExtension(filespec, ".MAP")) {
    return RefuseCommandLine("Path too long: %s", Shown(s).c_str());
  }

  // The entries keep the drive and directory of the argument: converted for
  // the system, as typed for the log (the conversion keeps every length).
  platform::PathParts parts;
  platform::SplitPath(typed, &parts);
  char path[platform::kMaxPath];
  platform::JoinPath(path, parts.drive, parts.dir, "", "");
  const std::string shownFolder = Shown(std::string(s, std::strlen(path)));

  // A folder that cannot be read ends the run before any map is touched:
  // "not found" would be untrue, and a part of its maps would go unlisted.
  const platform::Status listed = search.Start(filespec);
  if (!listed.ok()) {
    RaiseIfFailed(Outcome(failures::kCannotReadFolder, listed, platform::FolderForMessage(path).c_str()));
    return Expansion::kStopped;
  }
  const char* match = search.Next();
  if (match == nullptr) {
    platform::PrintOut("%s not found\n", Shown(s).c_str());
    if (RaiseIfFailed(FlushLine())) return Expansion::kStopped;
    // A name typed exactly that holds something else is said to be there,
    // and why it is no map. A pattern passes over such names in silence, as
    // it passes over every other file that is not a map: a folder of maps
    // with subfolders would else fill standard error on every run.
    const char* name = filespec + std::strlen(path);
    const char* why = std::strpbrk(name, "*?") == nullptr
                          ? WhyNotTaken(platform::WhatNameHolds(filespec, platform::FileRole::kMap))
                          : nullptr;
    if (why != nullptr) SayAside(std::string(s, std::strlen(path)) + name, why);
    return Expansion::kNothing;
  }
  for (; match != nullptr; match = search.Next()) {
    char entry[platform::kMaxPath];
    const std::string shown = shownFolder + Shown(match);
    if (!platform::JoinPath(entry, path, "", match, "")) {
      return RefuseCommandLine("Path too long: %s", shown.c_str());
    }
    InsertFilename(shown.c_str(), entry);
  }
  return Expansion::kMaps;
}

void InsertFilename(const char* shown, const char* system) {
  const std::size_t length = std::strlen(shown);
  const bool same = system == nullptr || std::strcmp(system, shown) == 0;
  const std::size_t systemSize = same ? 0 : std::strlen(system) + 1;
  // The link and the names with their terminators, but never less than a node.
  std::size_t size = offsetof(FNODE, name) + length + 1 + systemSize;
  if (size < sizeof(FNODE)) size = sizeof(FNODE);
  // A list that does not fit in memory throws, and the run ends with the
  // one out-of-memory failure, as anywhere else.
  FNODE* node = static_cast<FNODE*>(::operator new(size));
  char* names = reinterpret_cast<char*>(node) + offsetof(FNODE, name);
  std::memcpy(names, shown, length + 1);
  if (!same) std::memcpy(names + length + 1, system, systemSize);
  node->system = same ? names : names + length + 1;
  node->next = tail->next;
  tail->next = node;
  tail = node;
}

bool VisitFileList(const std::function<bool(const char* shown, const char* system)>& visit) {
  for (const FNODE* node = head.next; node != &head; node = node->next) {
    if (!visit(node->name, node->system)) return false;
  }
  return true;
}
