#include "debug4g/screen_file.h"

#include <cstddef>
#include <cstring>
#include <string>

namespace debug4g {

namespace {

using platform::FileHandle;
using platform::FileInfo;
using platform::Status;

constexpr std::size_t kScreenBytes = kScreenCells * 2;
constexpr std::uint32_t kPrivate = 0600;

// The screen file: in a folder of the user's own where there is one, under
// a name that carries the user's number where others share the folder. In
// a shared temporary folder (/tmp) that is $XDG_RUNTIME_DIR, when it is an
// absolute path: a relative one, which the base-directory rules say to
// ignore, would put the file in whatever folder the run happens to work in.
Status FindScreenFile(std::string* path) {
  if (platform::kTemporaryFolderShared) {
    const char* runtime = platform::GetEnvironment("XDG_RUNTIME_DIR");
    if (runtime != nullptr && runtime[0] == '/') {
      *path = std::string(runtime) + "/mapup4-mda";
      return Status();
    }
  }
  const Status found = platform::TemporaryFolder(path);
  *path += platform::kTemporaryFolderShared
               ? "mapup4-mda-" + std::to_string(platform::CurrentUser())
               : "mapup4-mda";
  return found;
}

// A failure with its reason; the reason of a system's failure is the
// system's.
Status Refused(const Status& failure, const std::string& reason, ScreenProblem* problem) {
  problem->reason = reason.empty() ? platform::DescribeSystemError(failure.systemCode()) : reason;
  return failure;
}

// Why the screen file could not be opened. What stands under its name says
// more than the system's error (a planted file of another user, say, gives
// only "Permission denied").
std::string ReasonNotOpened(const std::string& path) {
  if (!platform::kFilesHaveOwners) return std::string();
  platform::Folder folder;
  FileInfo info;
  if (!folder.Open(path.c_str()).ok() ||
      !folder.Describe(path.c_str() + folder.prefix().size(), &info,
                       platform::FileRole::kScreen).ok()) {
    return std::string();
  }
  if (info.kind == FileInfo::Kind::kLink) return "a symbolic link";
  if (info.owner != platform::CurrentUser()) return "owned by another user";
  if (info.kind != FileInfo::Kind::kRegular) return "not a regular file";
  return std::string();
}

// What forbids using the open screen file, as a failure. The checks look at
// the open file itself, so nothing can be swapped in under the name between
// them and the use.
Status CheckOpened(FileHandle file, ScreenProblem* problem) {
  if (!platform::kFilesHaveOwners) return Status();
  FileInfo info;
  const Status described = platform::DescribeFile(file, &info);
  if (!described.ok()) return Refused(described, "", problem);
  const Status refused(Status::Kind::kFailed, 0);
  if (info.kind != FileInfo::Kind::kRegular) {
    return Refused(Status(Status::Kind::kNotRegular, 0), "not a regular file", problem);
  }
  if (info.owner != platform::CurrentUser()) return Refused(refused, "owned by another user", problem);
  // Whoever made a second name could read the screen through it, or have
  // planted the name on a file of the user's own to get it overwritten.
  if (info.links != 1) return Refused(refused, "has more than one hard link", problem);
  const Status tightened = platform::SetPermissions(file, kPrivate);
  return tightened.ok() ? tightened : Refused(tightened, "", problem);
}

// The screen file opened (for writing too with `write`) and checked into
// `file`; a failure, with `problem` filled in, when it is not to be used.
// With `create`, `*made` tells whether this call made the file.
Status OpenScreenFile(bool write, bool create, FileHandle* file, ScreenProblem* problem,
                      bool* made = nullptr) {
  const Status found = FindScreenFile(&problem->path);
  if (!found.ok()) return Refused(found, "the temporary folder's name is too long", problem);
  Status opened = platform::OpenSharedFile(problem->path.c_str(), write, false, file,
                                           platform::FileRole::kScreen);
  if (create && opened.kind() == Status::Kind::kMissing) {
    opened = platform::OpenSharedFile(problem->path.c_str(), write, true, file,
                                      platform::FileRole::kScreen);
    if (made != nullptr) *made = opened.ok();
  }
  if (!opened.ok()) {
    // A folder that is missing is no missing screen when one was to be made.
    const Status failure = opened.kind() == Status::Kind::kMissing && create
                               ? Status(Status::Kind::kFailed, opened.systemCode())
                               : opened;
    return Refused(failure, ReasonNotOpened(problem->path), problem);
  }
  const Status checked = CheckOpened(*file, problem);
  if (!checked.ok()) platform::CloseFile(*file);
  return checked;
}

// Takes away the screen file `file` that this run made under `path` and
// cannot use (a full file system has no room for its cells), so that a
// screen that failed leaves nothing behind. Only while the name still holds
// that very file; a screen file that was there before is kept, as a
// monitor is.
void RemoveMade(const std::string& path, FileHandle file) {
  platform::Folder folder;
  if (!folder.Open(path.c_str()).ok()) return;
  const char* name = path.c_str() + folder.prefix().size();
  FileInfo made;
  bool same = false;
  if (platform::DescribeFile(file, &made).ok() &&
      folder.NamesFile(name, made, &same, platform::FileRole::kScreen).ok() && same) {
    folder.Remove(name, platform::FileRole::kScreen);
  }
}

}  // namespace

Status MapScreen(bool create, std::uint16_t** cells, ScreenProblem* problem) {
  ScreenProblem unasked;
  if (problem == nullptr) problem = &unasked;
  FileHandle file = platform::kNoFile;
  bool made = false;
  const Status opened = OpenScreenFile(true, create, &file, problem, &made);
  if (!opened.ok()) return opened;
  void* mapped = nullptr;
  const Status mapping = platform::MapFileShared(file, kScreenBytes, &mapped);
  if (!mapping.ok() && made) RemoveMade(problem->path, file);
  platform::CloseFile(file);  // the mapping keeps the file
  if (!mapping.ok()) return Refused(mapping, "", problem);
  *cells = static_cast<std::uint16_t*>(mapped);
  return Status();
}

Status ReadScreen(std::uint16_t* cells, ScreenProblem* problem) {
  ScreenProblem unasked;
  if (problem == nullptr) problem = &unasked;
  FileHandle file = platform::kNoFile;
  const Status opened = OpenScreenFile(false, false, &file, problem);
  if (!opened.ok()) return opened;
  char* bytes = reinterpret_cast<char*>(cells);
  std::memset(bytes, 0, kScreenBytes);
  Status read;
  for (std::size_t got = 0; got < kScreenBytes;) {
    std::size_t chunk = 0;
    read = platform::ReadAtMost(file, static_cast<std::int64_t>(got), bytes + got,
                                kScreenBytes - got, &chunk);
    if (!read.ok() || chunk == 0) break;
    got += chunk;
  }
  platform::CloseFile(file);
  return read.ok() ? read : Refused(read, "", problem);
}

}  // namespace debug4g
