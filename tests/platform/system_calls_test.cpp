// The table of system calls: an entry that a test replaces takes the
// platform's calls in process, until the real call is put back.
#include <gtest/gtest.h>

#ifdef _WIN32
#include "platform/windows_calls.h"
#else
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/posix_calls.h"
#endif

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/platform.h"
#include "platform/system_calls.h"
#include "replace/flusher.h"
#include "support/case_name.h"
#include "support/faults.h"
#include "support/in_process.h"
#include "support/scratch.h"

namespace {

namespace calls = platform::system_calls;

int replacedCalls = 0;

// The entry behind platform::DescribeFile, and a replacement that fails it
// with a code no real file gives here.
#ifdef _WIN32
const char* const kDescribeEntry = "GetFileInformationByHandle";
constexpr std::uint32_t kReplacedCode = ERROR_WRITE_PROTECT;

BOOL WINAPI FailingDescribe(HANDLE, LPBY_HANDLE_FILE_INFORMATION) {
  ++replacedCalls;
  SetLastError(ERROR_WRITE_PROTECT);
  return FALSE;
}
#else
const char* const kDescribeEntry = "fstat";
constexpr std::uint32_t kReplacedCode = EROFS;

int FailingDescribe(int, struct stat*) {
  ++replacedCalls;
  errno = EROFS;
  return -1;
}
#endif

class SystemCalls : public ::testing::Test {
 protected:
  void TearDown() override { calls::ResetAll(); }
};

TEST_F(SystemCalls, AReplacedEntryTakesThePlatformsCallsUntilReset) {
  const support::ScratchFolder folder;
  folder.Put("LEVEL1.MAP", support::Bytes(64, 'x'));
  platform::FileHandle file = platform::kNoFile;
  ASSERT_TRUE(platform::OpenForReading(folder.Path("LEVEL1.MAP").c_str(), &file).ok());
  const calls::Call real = calls::Get(kDescribeEntry);
  ASSERT_NE(nullptr, real);

  replacedCalls = 0;
  ASSERT_TRUE(calls::Set(kDescribeEntry, reinterpret_cast<calls::Call>(&FailingDescribe)));
  EXPECT_EQ(reinterpret_cast<calls::Call>(&FailingDescribe), calls::Get(kDescribeEntry));
  platform::FileInfo info;
  const platform::Status replaced = platform::DescribeFile(file, &info);
  EXPECT_FALSE(replaced.ok());
  EXPECT_EQ(kReplacedCode, replaced.systemCode());
  EXPECT_EQ(1, replacedCalls);

  calls::ResetAll();
  EXPECT_EQ(real, calls::Get(kDescribeEntry));
  ASSERT_TRUE(platform::DescribeFile(file, &info).ok());
  EXPECT_EQ(64, info.size);
  EXPECT_EQ(1, replacedCalls);
  platform::CloseFile(file);
}

TEST_F(SystemCalls, NamesThatNoEntryHasAndEmptyCallsAreRefused) {
  EXPECT_EQ(nullptr, calls::Get("no_such_call"));
  EXPECT_FALSE(calls::Set("no_such_call", reinterpret_cast<calls::Call>(&FailingDescribe)));
  const calls::Call real = calls::Get(kDescribeEntry);
  EXPECT_FALSE(calls::Set(kDescribeEntry, nullptr));
  EXPECT_EQ(real, calls::Get(kDescribeEntry));
}

// Each entry has one name, by which it is found, and holds a call.
TEST_F(SystemCalls, EveryEntryIsFoundByItsOwnName) {
  const std::vector<std::string> names = calls::Names();
  EXPECT_NE(names.end(), std::find(names.begin(), names.end(), kDescribeEntry));
  std::set<std::string> seen;
  for (const std::string& name : names) {
    EXPECT_TRUE(seen.insert(name).second) << name << " named twice";
    EXPECT_NE(nullptr, calls::Get(name.c_str())) << name;
  }
}

// The fault library of the test programs takes every entry: none is a call
// whose failure a test cannot inject.
TEST_F(SystemCalls, TheFaultLibraryTakesEveryEntry) {
  std::map<std::string, calls::Call> before;
  for (const std::string& name : calls::Names()) before[name] = calls::Get(name.c_str());
  const support::ScratchFolder watched;
  support::SetEnvironment("MAPUP4_FAULT_DIR", watched.path().string().c_str());
  faults::InstallFromEnvironment();
  support::SetEnvironment("MAPUP4_FAULT_DIR", nullptr);
  Flusher::FlushOneAtATime(false);
  for (const auto& entry : before) {
    EXPECT_NE(entry.second, calls::Get(entry.first.c_str()))
        << entry.first << " is not taken by the fault library";
  }
}

#ifndef _WIN32
// ---- Interrupted calls -----------------------------------------------------

// The replacement of an entry of type Entry that fails its first call with
// EINTR, as when a signal comes while the system waits (giving -1, or a
// null pointer where the call gives a pointer), and hands every later call
// to the call it replaced.
template <typename Entry>
struct InterruptedOnce;

template <typename Result, typename... Parameters>
struct InterruptedOnce<Result (*)(Parameters...)> {
  static inline Result (*replaced)(Parameters...) = nullptr;
  static inline int calls = 0;
  static Result Call(Parameters... parameters) {
    if (++calls == 1) {
      errno = EINTR;
      if constexpr (std::is_pointer_v<Result>) {
        return nullptr;
      } else {
        return static_cast<Result>(-1);
      }
    }
    return replaced(parameters...);
  }
};

// posix_fallocate gives its failure as its result.
struct FallocateInterruptedOnce {
  static inline platform::posix_calls::posix_fallocate_t replaced = nullptr;
  static inline int calls = 0;
  static int Call(int file, off_t offset, off_t length) {
    return ++calls == 1 ? EINTR : replaced(file, offset, length);
  }
};

// Puts Once in the entry `name`; how many calls it has taken.
template <typename Once>
const int* InterruptOnce(const char* name) {
  Once::replaced = reinterpret_cast<decltype(Once::replaced)>(calls::Get(name));
  Once::calls = 0;
  calls::Set(name, reinterpret_cast<calls::Call>(&Once::Call));
  return &Once::calls;
}

namespace posix = platform::posix_calls;
using platform::FileHandle;
using platform::Status;

// A folder with LEVEL1.MAP (64 bytes) in it, and what a case opens there,
// closed at the end.
class Scene {
 public:
  Scene() { folder_.Put("LEVEL1.MAP", support::Bytes(64, 'x')); }
  ~Scene() {
    for (const FileHandle file : opened_) platform::CloseFile(file);
  }
  std::string Path(const std::string& name) const { return folder_ / name; }
  const support::ScratchFolder& folder() const { return folder_; }
  // The map opened for reading, and a new file for writing; kNoFile when
  // they cannot be opened.
  FileHandle Map() { return Opened(platform::OpenForReading(Path("LEVEL1.MAP").c_str(), &file_)); }
  FileHandle NewFile(const char* name) {
    platform::Folder folder;
    if (!folder.Open(Path(name).c_str()).ok()) return platform::kNoFile;
    return Opened(folder.CreateFile(name, platform::NewFileAccess::kPlain, &file_));
  }

 private:
  FileHandle Opened(const Status& status) {
    if (!status.ok()) return platform::kNoFile;
    opened_.push_back(file_);
    return file_;
  }
  support::ScratchFolder folder_;
  FileHandle file_ = platform::kNoFile;
  std::vector<FileHandle> opened_;
};

// An entry, interrupted once, and a step of the platform that makes its call.
struct InterruptedCase {
  const char* name;  // the entry's
  const int* (*interrupt)(const char* name);
  // Makes the call with the entry interrupted; may skip where the system
  // cannot take the step.
  std::function<void(Scene&, Status*)> step;
};

void PrintTo(const InterruptedCase& c, std::ostream* out) { *out << c.name; }

// The map's attributes copied to a new file, the map given one first.
void CopyOfAttributes(Scene& scene, Status* status) {
  if (setxattr(scene.Path("LEVEL1.MAP").c_str(), "user.mapup4.test", "kept", 4, 0) != 0) {
    GTEST_SKIP() << "the scratch folder's file system keeps no attributes of users";
  }
  const FileHandle from = scene.Map();
  const FileHandle to = scene.NewFile("COPY");
  std::vector<platform::AttributeNotKept> notKept;
  *status = platform::CopyExtendedAttributes(from, to, &notKept).status;
  EXPECT_TRUE(notKept.empty());
  char value[8] = {};
  EXPECT_EQ(getxattr(scene.Path("COPY").c_str(), "user.mapup4.test", value, sizeof value), 4);
  EXPECT_STREQ(value, "kept");
}

Status CopyOfSparseFile(Scene& scene) {
  // A run of data, then a hole up to its end, which only truncation makes.
  scene.folder().Put("SPARSE", support::Bytes(4096, 'd'));
  support::fs::resize_file(scene.Path("SPARSE"), 1 << 20);
  FileHandle from = platform::kNoFile;
  if (!platform::OpenForReading(scene.Path("SPARSE").c_str(), &from).ok()) return Status();
  const FileHandle to = scene.NewFile("COPY");
  const Status copied = platform::CopyFileData(from, to, 1 << 20).status;
  platform::CloseFile(from);
  EXPECT_EQ(support::fs::file_size(scene.Path("COPY")), 1u << 20);
  return copied;
}

std::vector<InterruptedCase> InterruptedCases() {
  return {
      {"open", &InterruptOnce<InterruptedOnce<posix::open_t>>,
       [](Scene& scene, Status* status) {
         FileHandle file = platform::kNoFile;
         *status = platform::OpenForReading(scene.Path("LEVEL1.MAP").c_str(), &file);
         if (status->ok()) platform::CloseFile(file);
       }},
      {"openat", &InterruptOnce<InterruptedOnce<posix::openat_t>>,
       [](Scene& scene, Status* status) {
         *status = scene.NewFile("NEW") != platform::kNoFile ? Status()
                                                             : Status(Status::Kind::kFailed, 0);
       }},
      {"read", &InterruptOnce<InterruptedOnce<posix::read_t>>,
       [](Scene& scene, Status* status) {
         char bytes[64];
         *status = platform::ReadFully(scene.Map(), bytes, sizeof bytes);
       }},
      {"pread", &InterruptOnce<InterruptedOnce<posix::pread_t>>,
       [](Scene& scene, Status* status) {
         char bytes[64];
         *status = platform::ReadFullyAt(scene.Map(), 0, bytes, sizeof bytes);
       }},
      {"write", &InterruptOnce<InterruptedOnce<posix::write_t>>,
       [](Scene& scene, Status* status) {
         *status = platform::WriteFully(scene.NewFile("NEW"), "bytes", 5);
         EXPECT_EQ(support::ReadFile(scene.Path("NEW")), "bytes");
       }},
      {"fsync", &InterruptOnce<InterruptedOnce<posix::fsync_t>>,
       [](Scene& scene, Status* status) { *status = platform::FlushFile(scene.NewFile("NEW")); }},
      {"flock", &InterruptOnce<InterruptedOnce<posix::flock_t>>,
       [](Scene& scene, Status* status) { *status = platform::LockFile(scene.Map()); }},
      {"fcntl", &InterruptOnce<InterruptedOnce<posix::fcntl_t>>,
       [](Scene& scene, Status* status) {
         *status = platform::MarkAsRun(scene.Map(), false);
         EXPECT_TRUE(platform::HeldByRun(scene.Map()));  // as another open of it sees
       }},
      {"lseek", &InterruptOnce<InterruptedOnce<posix::lseek_t>>,
       [](Scene& scene, Status* status) { *status = CopyOfSparseFile(scene); }},
      {"copy_file_range", &InterruptOnce<InterruptedOnce<posix::copy_file_range_t>>,
       [](Scene& scene, Status* status) { *status = CopyOfSparseFile(scene); }},
      {"ftruncate", &InterruptOnce<InterruptedOnce<posix::ftruncate_t>>,
       [](Scene& scene, Status* status) {
         *status = CopyOfSparseFile(scene);
         if (InterruptedOnce<posix::ftruncate_t>::calls == 0) {
           GTEST_SKIP() << "the scratch folder's file system keeps no holes";
         }
       }},
      {"futimens", &InterruptOnce<InterruptedOnce<posix::futimens_t>>,
       [](Scene& scene, Status* status) {
         platform::FileInfo like;
         *status = platform::DescribeFile(scene.Map(), &like);
         if (status->ok()) *status = platform::SetFileTimes(scene.NewFile("NEW"), like);
       }},
      {"fchmod", &InterruptOnce<InterruptedOnce<posix::fchmod_t>>,
       [](Scene& scene, Status* status) { *status = platform::SetPermissions(scene.Map(), 0600); }},
      {"fchown", &InterruptOnce<InterruptedOnce<posix::fchown_t>>,
       [](Scene& scene, Status* status) {
         if (geteuid() != 0) GTEST_SKIP() << "needs root to give a file to another user";
         platform::FileInfo like;
         *status = platform::DescribeFile(scene.Map(), &like);
         like.owner = 65534;
         platform::Folder folder;
         FileHandle file = platform::kNoFile;
         if (status->ok()) *status = folder.Open(scene.Path("NEW").c_str());
         platform::FileInfo created;
         if (status->ok()) {
           *status =
               folder.CreateFile("NEW", platform::NewFileAccess::kMakerAlone, &file, &created);
         }
         if (status->ok()) *status = platform::GiveOwnerAndGroup(file, like, &created);
         if (status->ok()) *status = platform::GiveBits(file, like.permissions, &created);
         if (file != platform::kNoFile) platform::CloseFile(file);
         struct stat made {};
         EXPECT_EQ(stat(scene.Path("NEW").c_str(), &made), 0);
         EXPECT_EQ(made.st_uid, 65534u);
         EXPECT_EQ(support::fs::status(scene.Path("NEW")).permissions(),
                   support::fs::status(scene.Path("LEVEL1.MAP")).permissions());
       }},
      {"opendir", &InterruptOnce<InterruptedOnce<posix::opendir_t>>,
       [](Scene& scene, Status* status) {
         std::vector<platform::FolderEntry> entries;
         *status = platform::ReadFolder((scene.folder().path().string() + "/").c_str(), &entries);
         ASSERT_EQ(1u, entries.size());
         EXPECT_EQ("LEVEL1.MAP", entries.front().name);
       }},
      {"fdopendir", &InterruptOnce<InterruptedOnce<posix::fdopendir_t>>,
       [](Scene& scene, Status* status) {
         platform::Folder folder;
         *status = folder.Open(scene.Path("LEVEL1.MAP").c_str());
         std::vector<std::string> names;
         if (status->ok()) *status = folder.ListFiles(&names);
         EXPECT_EQ(std::vector<std::string>{"LEVEL1.MAP"}, names);
       }},
      {"flistxattr", &InterruptOnce<InterruptedOnce<posix::flistxattr_t>>, CopyOfAttributes},
      {"fgetxattr", &InterruptOnce<InterruptedOnce<posix::fgetxattr_t>>, CopyOfAttributes},
      {"fsetxattr", &InterruptOnce<InterruptedOnce<posix::fsetxattr_t>>, CopyOfAttributes},
      {"posix_fallocate", &InterruptOnce<FallocateInterruptedOnce>,
       [](Scene& scene, Status* status) {
         FileHandle file = platform::kNoFile;
         *status = platform::OpenSharedFile(scene.Path("SCREEN").c_str(), true, true, &file);
         void* mapped = nullptr;
         if (status->ok()) *status = platform::MapFileShared(file, 4096, &mapped);
         if (mapped != nullptr) munmap(mapped, 4096);
         if (file != platform::kNoFile) platform::CloseFile(file);
         EXPECT_EQ(support::fs::file_size(scene.Path("SCREEN")), 4096u);
       }},
  };
}

class InterruptedCall : public SystemCalls, public testing::WithParamInterface<InterruptedCase> {};

TEST_P(InterruptedCall, IsMadeAgain) {
  Scene scene;
  const int* calls = GetParam().interrupt(GetParam().name);
  Status status;
  GetParam().step(scene, &status);
  calls::ResetAll();
  if (IsSkipped()) return;
  EXPECT_TRUE(status.ok()) << "system code " << status.systemCode();
  EXPECT_GE(*calls, 2) << "interrupted once, then made again";
}

INSTANTIATE_TEST_SUITE_P(Entries, InterruptedCall, testing::ValuesIn(InterruptedCases()),
                         support::CaseName());

// ---- What a refusal means --------------------------------------------------

// The replacement of an entry of type Entry that refuses every call with
// the code `error`.
template <typename Entry>
struct Refused;

template <typename Result, typename... Parameters>
struct Refused<Result (*)(Parameters...)> {
  static inline int error = 0;
  static Result Call(Parameters...) {
    errno = error;
    return static_cast<Result>(-1);
  }
};

// Puts Refusal in the entry `name`, refusing with `error`.
template <typename Refusal>
void Refuse(const char* name, int error) {
  Refusal::error = error;
  calls::Set(name, reinterpret_cast<calls::Call>(&Refusal::Call));
}

// A call that gives a new file something of another's, the code the system
// refuses it with, and the kind of failure that code is the system's word
// for: kNotSupported where the file system or the user cannot have it set.
struct RefusalCase {
  const char* name;
  void (*refuse)(const char* entry, int error);
  int error;
  Status::Kind kind;
  // Makes the call with the entry refusing; its status, or where the call
  // hands it back otherwise (an attribute not given), that.
  std::function<void(Scene&, Status*)> step;
};

void PrintTo(const RefusalCase& c, std::ostream* out) {
  *out << c.name << " refused with " << c.error;
}

// A new file made for its maker alone, as one that is to follow the map is,
// and the map's description.
FileHandle FollowerOfMap(Scene& scene, platform::FileInfo* map, platform::FileInfo* made) {
  platform::Folder folder;
  FileHandle file = platform::kNoFile;
  if (!platform::DescribeFile(scene.Map(), map).ok() ||
      !folder.Open(scene.Path("NEW").c_str()).ok() ||
      !folder.CreateFile("NEW", platform::NewFileAccess::kMakerAlone, &file, made).ok()) {
    return platform::kNoFile;
  }
  return file;
}

void GiveGroup(Scene& scene, Status* status) {
  platform::FileInfo map, made;
  const FileHandle file = FollowerOfMap(scene, &map, &made);
  ASSERT_NE(file, platform::kNoFile);
  map.group = made.group + 1;  // another group: asked for by any user
  *status = platform::GiveOwnerAndGroup(file, map, &made);
  EXPECT_NE(made.group, map.group) << "the description follows only what was set";
  platform::CloseFile(file);
}

void GiveBitsOfMap(Scene& scene, Status* status) {
  platform::FileInfo map, made;
  const FileHandle file = FollowerOfMap(scene, &map, &made);
  ASSERT_NE(file, platform::kNoFile);
  *status = platform::GiveBits(file, map.permissions | 0044, &made);
  EXPECT_EQ(made.permissions, 0600u) << "the description follows only what was set";
  platform::CloseFile(file);
}

void GiveTimesOfMap(Scene& scene, Status* status) {
  platform::FileInfo map, made;
  const FileHandle file = FollowerOfMap(scene, &map, &made);
  ASSERT_NE(file, platform::kNoFile);
  *status = platform::SetFileTimes(file, map);
  platform::CloseFile(file);
}

// An attribute not set is handed back with its reason, and the copy goes on.
void GiveAttributeOfMap(Scene& scene, Status* status) {
  const std::string map = scene.Path("LEVEL1.MAP");
  if (setxattr(map.c_str(), "user.mapup4.test", "kept", 4, 0) != 0) {
    GTEST_SKIP() << "the scratch folder's file system keeps no attributes of users";
  }
  std::vector<platform::AttributeNotKept> notKept;
  const platform::CopyStatus copied =
      platform::CopyExtendedAttributes(scene.Map(), scene.NewFile("COPY"), &notKept);
  EXPECT_TRUE(copied.ok()) << "system code " << copied.status.systemCode();
  ASSERT_EQ(notKept.size(), 1u);
  EXPECT_EQ(notKept.front().name, "user.mapup4.test");
  *status = notKept.front().reason;
}

std::vector<RefusalCase> RefusalCases() {
  const Status::Kind notSupported = Status::Kind::kNotSupported;
  const Status::Kind failed = Status::Kind::kFailed;
  auto fchown = &Refuse<Refused<posix::fchown_t>>;
  auto fchmod = &Refuse<Refused<posix::fchmod_t>>;
  auto futimens = &Refuse<Refused<posix::futimens_t>>;
  auto fsetxattr = &Refuse<Refused<posix::fsetxattr_t>>;
  return {
      {"fchown", fchown, EPERM, notSupported, GiveGroup},
      {"fchown", fchown, EINVAL, notSupported, GiveGroup},
      {"fchown", fchown, ENOSYS, notSupported, GiveGroup},
      {"fchown", fchown, ENOTSUP, notSupported, GiveGroup},
      {"fchown", fchown, EIO, failed, GiveGroup},
      {"fchown", fchown, EROFS, failed, GiveGroup},
      {"fchmod", fchmod, ENOSYS, notSupported, GiveBitsOfMap},
      {"fchmod", fchmod, ENOTSUP, notSupported, GiveBitsOfMap},
      {"fchmod", fchmod, EPERM, failed, GiveBitsOfMap},
      {"fchmod", fchmod, EIO, failed, GiveBitsOfMap},
      {"futimens", futimens, ENOSYS, notSupported, GiveTimesOfMap},
      {"futimens", futimens, ENOTSUP, notSupported, GiveTimesOfMap},
      {"futimens", futimens, EPERM, failed, GiveTimesOfMap},
      {"futimens", futimens, EIO, failed, GiveTimesOfMap},
      {"fsetxattr", fsetxattr, ENOTSUP, notSupported, GiveAttributeOfMap},
      {"fsetxattr", fsetxattr, EPERM, notSupported, GiveAttributeOfMap},
      {"fsetxattr", fsetxattr, EACCES, notSupported, GiveAttributeOfMap},
      {"fsetxattr", fsetxattr, E2BIG, notSupported, GiveAttributeOfMap},
      {"fsetxattr", fsetxattr, ERANGE, notSupported, GiveAttributeOfMap},
      {"fsetxattr", fsetxattr, EINVAL, notSupported, GiveAttributeOfMap},
      {"fsetxattr", fsetxattr, EIO, failed, GiveAttributeOfMap},
      {"fsetxattr", fsetxattr, ENOSPC, failed, GiveAttributeOfMap},
  };
}

class RefusedCall : public SystemCalls, public testing::WithParamInterface<RefusalCase> {};

// The platform passes no refusal over: each comes back, named by what the
// system means by it.
TEST_P(RefusedCall, ComesBackAsTheKindTheSystemMeans) {
  Scene scene;
  GetParam().refuse(GetParam().name, GetParam().error);
  Status status;
  GetParam().step(scene, &status);
  calls::ResetAll();
  if (IsSkipped()) return;
  EXPECT_EQ(static_cast<int>(status.kind()), static_cast<int>(GetParam().kind))
      << "the kinds of Status::Kind, in their order";
  EXPECT_EQ(status.systemCode(), static_cast<std::uint32_t>(GetParam().error));
}

std::string RefusalName(const testing::TestParamInfo<RefusalCase>& info) {
  return std::string(info.param.name) + "_" + strerrorname_np(info.param.error);
}

INSTANTIATE_TEST_SUITE_P(Entries, RefusedCall, testing::ValuesIn(RefusalCases()), RefusalName);

// ---- The role of a call ----------------------------------------------------

// What one call through an entry was told: for each name of the call, its
// role and the last part of its name ("" for none).
struct CallTold {
  platform::FileRole roles[calls::kNamesOfCall];
  std::string names[calls::kNamesOfCall];
};

std::string LastPart(const char* name) {
  if (name == nullptr) return "";
  const std::string path = name;
  return path.substr(path.rfind('/') + 1);
}

// The replacement of an entry of type Entry that notes the roles of the
// call it is given and the names they are for, and hands the call to the
// call it replaced.
template <typename Entry>
struct RoleNoted;

template <typename Result, typename... Parameters>
struct RoleNoted<Result (*)(Parameters...)> {
  static inline Result (*replaced)(Parameters...) = nullptr;
  static inline std::vector<CallTold> told;
  static Result Call(Parameters... parameters) {
    CallTold call;
    for (int which = 0; which < calls::kNamesOfCall; ++which) {
      call.roles[which] = calls::RoleOfCall(which);
      call.names[which] = LastPart(calls::NameOfCall(which));
    }
    told.push_back(call);
    return replaced(parameters...);
  }
};

// Puts Noted in the entry `name`; what the calls it takes were told.
template <typename Noted>
const std::vector<CallTold>* NoteRoles(const char* name) {
  Noted::replaced = reinterpret_cast<decltype(Noted::replaced)>(calls::Get(name));
  Noted::told.clear();
  calls::Set(name, reinterpret_cast<calls::Call>(&Noted::Call));
  return &Noted::told;
}

// A call of the platform that names a file (or two) to the system, the
// roles the tool gives the names, and the entry it is made through.
struct RoleCase {
  const char* name;  // the step's
  platform::FileRole role;
  const std::vector<CallTold>* (*note)(const char* entry);
  const char* entry;
  const char* named;  // the last part of the name the role is for
  // A move's or an exchange's other name and its role; nullptr for a call
  // about one name.
  const char* otherNamed;
  platform::FileRole otherRole;
  std::function<Status(Scene&, platform::Folder&, platform::FileRole role,
                       platform::FileRole otherRole)>
      step;
};

void PrintTo(const RoleCase& c, std::ostream* out) { *out << c.name; }

std::vector<RoleCase> RoleCases() {
  using platform::FileRole;
  const FileRole none = FileRole::kOther;
  // Its look at the name, then its removal, each named by the role given.
  const auto removeOpened = [](Scene&, platform::Folder& folder, FileRole role, FileRole) {
    FileHandle file = platform::kNoFile;
    Status removed = folder.OpenToRemove("LEVEL1.MAP", &file);
    if (removed.ok()) removed = folder.RemoveOpened("LEVEL1.MAP", file, role);
    if (file != platform::kNoFile) platform::CloseFile(file);
    return removed;
  };
  return {
      {"OpenRegular", FileRole::kMap, &NoteRoles<RoleNoted<posix::openat_t>>, "openat",
       "LEVEL1.MAP", nullptr, none,
       [](Scene&, platform::Folder& folder, FileRole role, FileRole) {
         FileHandle file = platform::kNoFile;
         platform::FileInfo info;
         const Status opened = folder.OpenRegular("LEVEL1.MAP", &file, &info, role);
         if (opened.ok()) platform::CloseFile(file);
         return opened;
       }},
      {"CreateFile", FileRole::kCopy, &NoteRoles<RoleNoted<posix::openat_t>>, "openat", "NEW",
       nullptr, none,
       [](Scene&, platform::Folder& folder, FileRole role, FileRole) {
         FileHandle file = platform::kNoFile;
         const Status created =
             folder.CreateFile("NEW", platform::NewFileAccess::kPlain, &file, nullptr, role);
         if (created.ok()) platform::CloseFile(file);
         return created;
       }},
      {"Link", FileRole::kBackup, &NoteRoles<RoleNoted<posix::linkat_t>>, "linkat",
       "LEVEL1.MA3", nullptr, none,
       [](Scene&, platform::Folder& folder, FileRole role, FileRole) {
         return folder.Link("LEVEL1.MAP", "LEVEL1.MA3", role);
       }},
      {"OpenSharedFile", FileRole::kScreen, &NoteRoles<RoleNoted<posix::open_t>>, "open",
       "SCREEN", nullptr, none,
       [](Scene& scene, platform::Folder&, FileRole role, FileRole) {
         FileHandle file = platform::kNoFile;
         const Status opened =
             platform::OpenSharedFile(scene.Path("SCREEN").c_str(), true, true, &file, role);
         if (opened.ok()) platform::CloseFile(file);
         return opened;
       }},
      // A typed name, looked up before its map is opened.
      {"FindFile", FileRole::kMap, &NoteRoles<RoleNoted<posix::lstat_t>>, "lstat",
       "LEVEL1.MAP", nullptr, none,
       [](Scene& scene, platform::Folder&, FileRole role, FileRole) {
         platform::FolderEntry entry;
         return platform::FindFile(scene.Path("LEVEL1.MAP").c_str(), &entry, role);
       }},
      {"WhatNameHolds", FileRole::kMap, &NoteRoles<RoleNoted<posix::lstat_t>>, "lstat",
       "LEVEL1.MAP", nullptr, none,
       [](Scene& scene, platform::Folder&, FileRole role, FileRole) {
         const bool file = platform::WhatNameHolds(scene.Path("LEVEL1.MAP").c_str(), role) ==
                           platform::NameHolds::kFile;
         return file ? Status() : Status(Status::Kind::kFailed, 0);
       }},
      {"Describe", FileRole::kBackup, &NoteRoles<RoleNoted<posix::fstatat_t>>, "fstatat",
       "LEVEL1.MAP", nullptr, none,
       [](Scene&, platform::Folder& folder, FileRole role, FileRole) {
         platform::FileInfo info;
         return folder.Describe("LEVEL1.MAP", &info, role);
       }},
      {"NamesFile", FileRole::kScreen, &NoteRoles<RoleNoted<posix::fstatat_t>>, "fstatat",
       "LEVEL1.MAP", nullptr, none,
       [](Scene&, platform::Folder& folder, FileRole role, FileRole) {
         bool same = false;
         return folder.NamesFile("LEVEL1.MAP", platform::FileInfo(), &same, role);
       }},
      {"Remove", FileRole::kNewFile, &NoteRoles<RoleNoted<posix::unlinkat_t>>, "unlinkat",
       "LEVEL1.MAP", nullptr, none,
       [](Scene&, platform::Folder& folder, FileRole role, FileRole) {
         return folder.Remove("LEVEL1.MAP", role);
       }},
      // A dead run's leftover, swept away: opened, then removed while the
      // name holds what was opened, which is looked at under the same role.
      {"OpenToRemove", FileRole::kNewFile, &NoteRoles<RoleNoted<posix::openat_t>>, "openat",
       "LEVEL1.MAP", nullptr, none,
       [](Scene&, platform::Folder& folder, FileRole role, FileRole) {
         FileHandle file = platform::kNoFile;
         const Status opened = folder.OpenToRemove("LEVEL1.MAP", &file, role);
         if (opened.ok()) platform::CloseFile(file);
         return opened;
       }},
      {"RemoveOpened", FileRole::kNewFile, &NoteRoles<RoleNoted<posix::unlinkat_t>>, "unlinkat",
       "LEVEL1.MAP", nullptr, none,
       removeOpened},
      {"RemoveOpenedLooksFirst", FileRole::kNewFile, &NoteRoles<RoleNoted<posix::fstatat_t>>,
       "fstatat", "LEVEL1.MAP", nullptr, none,
       removeOpened},
      // Two names: the one moved to first, then the one moved from.
      {"RenameNoReplace", FileRole::kBackup, &NoteRoles<RoleNoted<posix::renameat2_t>>,
       "renameat2", "LEVEL1.MA3", "LEVEL1.MAP", FileRole::kCopy,
       [](Scene&, platform::Folder& folder, FileRole role, FileRole otherRole) {
         return folder.RenameNoReplace("LEVEL1.MAP", "LEVEL1.MA3", otherRole, role);
       }},
      {"Replace", FileRole::kMap, &NoteRoles<RoleNoted<posix::renameat_t>>, "renameat",
       "TAKEN", "LEVEL1.MAP", FileRole::kNewFile,
       [](Scene& scene, platform::Folder& folder, FileRole role, FileRole otherRole) {
         scene.folder().Put("TAKEN", support::Bytes(3, 'o'));
         return folder.Replace("LEVEL1.MAP", "TAKEN", nullptr, nullptr, otherRole, role);
       }},
      {"Exchange", FileRole::kMap, &NoteRoles<RoleNoted<posix::renameat2_t>>, "renameat2",
       "TAKEN", "LEVEL1.MAP", FileRole::kNewFile,
       [](Scene& scene, platform::Folder& folder, FileRole role, FileRole otherRole) {
         scene.folder().Put("TAKEN", support::Bytes(3, 'o'));
         const Status swapped = folder.Exchange("LEVEL1.MAP", "TAKEN", otherRole, role);
         // Where the file system cannot, the call was made all the same.
         return swapped.kind() == Status::Kind::kNotSupported ? Status() : swapped;
       }},
  };
}

class RoleOfCall : public SystemCalls, public testing::WithParamInterface<RoleCase> {};

// The entry sees the roles the tool gave, each for its own name, and no
// later call keeps them.
TEST_P(RoleOfCall, IsTheOneTheToolGaveForTheCallAlone) {
  const RoleCase& c = GetParam();
  Scene scene;
  platform::Folder folder;
  ASSERT_TRUE(folder.Open(scene.Path("LEVEL1.MAP").c_str()).ok());
  const std::vector<CallTold>* told = c.note(c.entry);
  const Status status = c.step(scene, folder, c.role, c.otherRole);
  calls::ResetAll();
  EXPECT_TRUE(status.ok()) << "system code " << status.systemCode();
  ASSERT_EQ(1u, told->size());
  const CallTold& call = told->front();
  EXPECT_EQ(c.role, call.roles[0]);
  EXPECT_EQ(c.named, call.names[0]);
  EXPECT_EQ(c.otherRole, call.roles[1]);
  EXPECT_EQ(c.otherNamed != nullptr ? c.otherNamed : "", call.names[1]);
  for (int which = 0; which < calls::kNamesOfCall; ++which) {
    EXPECT_EQ(platform::FileRole::kOther, calls::RoleOfCall(which));
    EXPECT_EQ(nullptr, calls::NameOfCall(which));
  }
}

INSTANTIATE_TEST_SUITE_P(Calls, RoleOfCall, testing::ValuesIn(RoleCases()),
                         support::CaseName());
#endif

}  // namespace
