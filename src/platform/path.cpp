// Taking paths apart and putting them together, in the system's syntax:
// Windows paths have drives and two separators, POSIX paths neither
// (platform.h).
#include <cstring>
#include <string>

#include "platform/platform.h"

namespace platform {

namespace {

#ifdef _WIN32
bool IsSeparator(char c) { return c == '/' || c == '\\'; }
bool HasDrive(const char* path) { return path[0] != '\0' && path[1] == ':'; }
#else
bool IsSeparator(char c) { return c == '/'; }
bool HasDrive(const char*) { return false; }
#endif

void CopyPart(char* out, const char* begin, const char* end) {
  const std::size_t length = static_cast<std::size_t>(end - begin);
  std::memcpy(out, begin, length);
  out[length] = '\0';
}

}  // namespace

void SplitPath(const char* path, PathParts* parts) {
  const char* rest = HasDrive(path) ? path + 2 : path;
  CopyPart(parts->drive, path, rest);

  const char* name = rest;
  for (const char* p = rest; *p != '\0'; ++p) {
    if (IsSeparator(*p)) name = p + 1;
  }
  CopyPart(parts->dir, rest, name);

  const char* end = name + std::strlen(name);
  const char* dot = std::strrchr(name, '.');
  const char* ext = dot != nullptr ? dot : end;
  CopyPart(parts->name, name, ext);
  CopyPart(parts->ext, ext, end);
}

bool JoinPath(char* out, const char* drive, const char* dir, const char* name,
              const char* ext) {
  // An extension given without its dot gets one, so "MAP" and ".MAP" agree.
  const char* dot = (ext[0] != '\0' && ext[0] != '.') ? "." : "";
  const char* pieces[] = {drive, dir, name, dot, ext};

  // Built aside first: the pieces may overlap `out`, and `out` stays as it
  // was when the result does not fit.
  char joined[kMaxPath];
  std::size_t length = 0;
  for (const char* piece : pieces) {
    const std::size_t size = std::strlen(piece);
    if (size >= sizeof joined - length) return false;
    std::memcpy(joined + length, piece, size);
    length += size;
  }
  joined[length] = '\0';
  std::memcpy(out, joined, length + 1);
  return true;
}

std::string FolderForMessage(const char* path) {
  PathParts parts;
  SplitPath(path, &parts);
  std::string folder = std::string(parts.drive) + parts.dir;
  if (folder.empty()) return ".";
  const std::size_t last = folder.size() - 1;
  if (IsSeparator(folder[last]) && last > 0 && folder[last - 1] != ':') folder.erase(last);
  return folder;
}

}  // namespace platform
