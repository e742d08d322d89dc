#include "mapup4/driver.h"

#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "getopt/getopt.h"
#include "mapup4/pass.h"
#include "mapup4/sector.h"
#include "mapup4/sprite.h"
#include "mapup4/wall.h"
#include "platform/platform.h"

FNODE head = {&head, ""};
FNODE* tail = &head;

int ConverterMain(int argc, char* argv[]) {
  platform::PrintOut("Vakro Map 4 Converter\n");
  if (argc < 2) ShowUsage();
  ParseOptions(argc, argv);
  // From the first map on, Ctrl-C and the like stop the run only where the
  // map in hand is whole and nothing is left over.
  platform::CatchInterruptions();
  VisitFileList(ProcessFile);
  platform::StopCatchingInterruptions();
  return 0;
}

void ShowUsage() {
  platform::PrintOut("Usage:\n");
  platform::PrintOut("  MAPUP4 map1 map2 (wild cards ok)\n");
  platform::PrintOut(
      "\nTECHNICAL INFO:\n  sizeof(XSPRITE)=%d\n  sizeof(XSECTOR)=%d\n"
      "  sizeof(XWALL)=%d",
      static_cast<int>(sizeof(XSPRITE)), static_cast<int>(sizeof(XSECTOR)),
      static_cast<int>(sizeof(XWALL)));
  platform::Exit(0);
}

void QuitMessage(const char* fmt, ...) {
  // Printed straight from the format, so that no argument is ever cut.
  std::va_list args;
  va_start(args, fmt);
  platform::VPrintOut(fmt, args);
  va_end(args);
  platform::Exit(1);
}

void ParseOptions(int argc, char* argv[]) {
  for (;;) {
    switch (GetOptions(argc, argv, "")) {
      case OPT_EOF:
        return;
      case OPT_FULL:
        ProcessArgument(OptArgument);
        break;
      case OPT_INVALID:
        QuitMessage("Invalid argument: %s", OptArgument);
      default:  // an option letter: the tool has none
        break;
    }
  }
}

void ProcessArgument(const char* s) {
  char filespec[platform::kMaxPath];
  const std::size_t length = std::strlen(s);
  if (length >= sizeof filespec) QuitMessage("Path too long: %s", s);
  std::memcpy(filespec, s, length + 1);
  if (!ChangeExtension(filespec, ".MAP")) QuitMessage("Path too long: %s", s);

  // The entries keep the drive and directory as they were typed.
  platform::PathParts parts;
  platform::SplitPath(s, &parts);
  char path[platform::kMaxPath];
  platform::JoinPath(path, parts.drive, parts.dir, "", "");

  platform::FileSearch search(filespec);
  const char* match = search.Next();
  if (match == nullptr) platform::PrintOut("%s not found\n", s);
  for (; match != nullptr; match = search.Next()) {
    char entry[platform::kMaxPath];
    if (!platform::JoinPath(entry, path, "", match, "")) {
      QuitMessage("Path too long: %s%s", path, match);
    }
    InsertFilename(entry);
  }
}

void InsertFilename(const char* fname) {
  const std::size_t length = std::strlen(fname);
  // The link and the name with its terminator, but never less than a node.
  std::size_t size = offsetof(FNODE, name) + length + 1;
  if (size < sizeof(FNODE)) size = sizeof(FNODE);
  FNODE* node = static_cast<FNODE*>(std::malloc(size));
  if (node == nullptr) QuitMessage("Out of memory");
  std::memcpy(reinterpret_cast<char*>(node) + offsetof(FNODE, name), fname,
              length + 1);
  node->next = tail->next;
  tail->next = node;
  tail = node;
}

void VisitFileList(void (*visit)(const char* name)) {
  for (const FNODE* node = head.next; node != &head; node = node->next) {
    visit(node->name);
  }
}

bool ChangeExtension(char* cPath, const char* cNewExt) {
  if (std::strlen(cPath) >= static_cast<std::size_t>(platform::kMaxPath)) {
    return false;
  }
  // The parts are copied out first, so cPath can be rebuilt in place.
  platform::PathParts parts;
  platform::SplitPath(cPath, &parts);
  return platform::JoinPath(cPath, parts.drive, parts.dir, parts.name, cNewExt);
}
