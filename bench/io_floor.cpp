// io_floor [MODE] SIZES MAP...: the input and output that upgrading maps in
// place with mapup4's guarantee costs, with no conversion: the yardsticks of
// bench/process-bench. Three modes:
//
// (default, and --proof) The least input and output: for every map it reads
// the whole file, writes as many bytes as mapup4's new file has to a fresh
// file beside it and flushes that file, flushes the old file and links it to
// its backup name and flushes the folder, moves the fresh file over the map
// and flushes the folder again: the same four flushes that mapup4 makes, in
// the same order. With --proof it flushes the new file once more after the
// folder, as mapup4 does to prove the folder's flush on a file system that
// shut down meanwhile, so that the cost of that fifth flush can be told
// apart.
//
// --protocol: the per-map protocol, every call that mapup4 makes for a map
// today but the conversion: the map opened and locked beside the held folder
// and its identity looked at (its handle and its name), the folder listed
// once a run for leftovers, the temporary file created beside it (exclusive
// creation through the folder's handle) and locked and looked at, the map's
// extended attributes listed, the new bytes written and flushed, the name
// looked at again, the old file flushed, the backup linked and looked at,
// the folder flushed, the name looked at, the exchange of the two names and
// its check (a look at the temporary name), the temporary name removed, the
// folder flushed, the proof flush of the new file, the map's line written:
// some 27 calls a map, five of them flushes.
//
// --grouped [--group K] [--threads T]: the grouped input and output alone.
// The maps go in groups of up to K (default 64) of one folder, in order;
// each is staged (opened, locked, read, its temporary file created and
// written), then the data of the group's new and old files are flushed
// together by T threads (default 8), then the K backups are linked, the
// folder flushed once, the K exchanges made with their checks and the
// temporary names removed, the folder flushed once, the last new file
// flushed once as the group's proof, and the K lines written.
//
// SIZES holds one line per map, "NAME BYTES", the plain name and the size of
// its converted file. A MAP argument holding '*' or '?' is a pattern in its
// last component, listed with one pass over its folder, as mapup4 does.
// Nothing is printed but failures and, in the two protocol modes, a line a
// map on standard output, as mapup4 prints one.
#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace {

// One buffer for every map, read into and written from: larger than any
// version-4 map.
char buffer[2 << 20];

std::unordered_map<std::string, long> sizes;

enum class Mode { kFloor, kProtocol, kGrouped };
Mode mode = Mode::kFloor;
bool proofFlush = false;
std::size_t groupSize = 64;
unsigned flushThreads = 8;

[[noreturn]] void Fail(const char* what, const std::string& path) {
  std::fprintf(stderr, "io_floor: %s %s\n", what, path.c_str());
  std::exit(1);
}

void ReadSizes(const char* path) {
  FILE* file = std::fopen(path, "r");
  if (file == nullptr) Fail("cannot open", path);
  char name[4096];
  long bytes = 0;
  while (std::fscanf(file, "%4095s %ld", name, &bytes) == 2) sizes[name] = bytes;
  std::fclose(file);
}

long SizeOf(const std::string& name, const std::string& map) {
  const auto size = sizes.find(name);
  if (size == sizes.end()) Fail("no size for", map);
  return size->second;
}

// A map's path split into its folder and its plain name.
struct Split {
  std::string dir;
  std::string name;
};

Split SplitOf(const std::string& map) {
  const std::size_t slash = map.rfind('/');
  if (slash == std::string::npos) return {".", map};
  return {map.substr(0, slash), map.substr(slash + 1)};
}

std::string BackupOf(const std::string& name) { return name.substr(0, name.size() - 4) + ".MA3"; }

// The folder of the maps, opened once, as mapup4 keeps it open for the run.
struct Folder {
  std::string path;
  int fd = -1;
  bool swept = false;
};
Folder folder;

int FolderOf(const std::string& dir) {
  if (folder.fd < 0 || folder.path != dir) {
    if (folder.fd >= 0) close(folder.fd);
    folder.path = dir;
    folder.swept = false;
    folder.fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder.fd < 0) Fail("cannot open folder", dir);
  }
  return folder.fd;
}

// The map's line, as mapup4 prints it once its new bytes are in place.
void PrintLine(const std::string& map) {
  const std::string line = map + " => " + map + " OK.\n";
  if (write(1, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
    Fail("cannot print", map);
  }
}

void Upgrade(const std::string& map) {
  const Split split = SplitOf(map);
  const long size = SizeOf(split.name, map);

  const int in = open(map.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat info {};
  if (in < 0 || fstat(in, &info) != 0) Fail("cannot open", map);
  if (read(in, buffer, static_cast<std::size_t>(info.st_size)) != info.st_size) {
    Fail("cannot read", map);
  }

  const std::string fresh = map + ".tmp";
  const int out = open(fresh.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (out < 0 || write(out, buffer, static_cast<std::size_t>(size)) != size || fsync(out) != 0) {
    Fail("cannot write", fresh);
  }

  const std::string backup = map.substr(0, map.size() - 4) + ".MA3";
  const int dirFd = FolderOf(split.dir);
  // The old bytes reach the disk before their backup name can.
  if (fsync(in) != 0 || link(map.c_str(), backup.c_str()) != 0 || fsync(dirFd) != 0) {
    Fail("cannot back up", map);
  }
  close(in);
  if (rename(fresh.c_str(), map.c_str()) != 0 || fsync(dirFd) != 0 ||
      (proofFlush && fsync(out) != 0) || close(out) != 0) {
    Fail("cannot replace", map);
  }
}

// The look for leftovers of dead runs: the folder listed once a run, as
// mapup4 lists it for the first map it opens there.
void SweepOnce(int dirFd) {
  if (folder.swept) return;
  folder.swept = true;
  const int listed = openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* listing = listed < 0 ? nullptr : fdopendir(listed);
  if (listing == nullptr) Fail("cannot list", folder.path);
  std::size_t leftovers = 0;
  for (const dirent* entry; (entry = readdir(listing)) != nullptr;) {
    if (std::strstr(entry->d_name, ".mapup4-") != nullptr) ++leftovers;
  }
  closedir(listing);
  if (leftovers > 0) Fail("leftovers in", folder.path);
}

// Whether `name` in the folder is the file `file` describes.
bool Names(int dirFd, const std::string& name, const struct stat& file) {
  struct stat seen {};
  return fstatat(dirFd, name.c_str(), &seen, AT_SYMLINK_NOFOLLOW) == 0 &&
         seen.st_dev == file.st_dev && seen.st_ino == file.st_ino;
}

// A temporary name beside the map, drawn as mapup4 draws them.
std::string TemporaryOf(const std::string& name) {
  static unsigned long next = 0x9e3779b9UL;
  next = next * 6364136223846793005UL + 1442695040888963407UL;
  char digits[9];
  std::snprintf(digits, sizeof digits, "%08lx", (next >> 32) & 0xffffffffUL);
  return name + ".mapup4-" + digits + ".tmp";
}

void UpgradeByProtocol(const std::string& map) {
  const Split split = SplitOf(map);
  const long size = SizeOf(split.name, map);
  const int dirFd = FolderOf(split.dir);
  const char* name = split.name.c_str();

  // The map opened through the folder, locked, and its name checked.
  const int in = openat(dirFd, name, O_RDONLY | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
  struct stat old {};
  if (in < 0 || fstat(in, &old) != 0 || flock(in, LOCK_EX | LOCK_NB) != 0 ||
      !Names(dirFd, split.name, old)) {
    Fail("cannot open", map);
  }
  if (read(in, buffer, static_cast<std::size_t>(old.st_size)) != old.st_size) {
    Fail("cannot read", map);
  }
  SweepOnce(dirFd);

  // The temporary file created, locked and looked at by handle and by name.
  const std::string fresh = TemporaryOf(split.name);
  const int out = openat(dirFd, fresh.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                         0644);
  struct stat made {};
  if (out < 0 || flock(out, LOCK_EX | LOCK_NB) != 0 || fstat(out, &made) != 0 ||
      !Names(dirFd, fresh, made)) {
    Fail("cannot create", fresh);
  }
  if (flistxattr(in, nullptr, 0) < 0) Fail("cannot list attributes of", map);
  if (write(out, buffer, static_cast<std::size_t>(size)) != size || fsync(out) != 0) {
    Fail("cannot write", fresh);
  }

  // The old bytes reach the disk before their backup name can.
  const std::string backup = BackupOf(split.name);
  if (!Names(dirFd, split.name, old) || fsync(in) != 0 ||
      linkat(dirFd, name, dirFd, backup.c_str(), 0) != 0 || !Names(dirFd, backup, old) ||
      fsync(dirFd) != 0) {
    Fail("cannot back up", map);
  }
  // The exchange, its check, the old file's temporary name removed.
  if (!Names(dirFd, split.name, old) ||
      renameat2(dirFd, fresh.c_str(), dirFd, name, RENAME_EXCHANGE) != 0 ||
      !Names(dirFd, fresh, old) || unlinkat(dirFd, fresh.c_str(), 0) != 0 || fsync(dirFd) != 0 ||
      fsync(out) != 0 || close(out) != 0) {
    Fail("cannot replace", map);
  }
  PrintLine(map);
  close(in);
}

// The threads that flush a group's files, kept for the run: each round hands
// them a list of handles, which they share out one handle at a time.
class Flushers {
 public:
  // Up to `count` threads, the caller among them; they are started as a
  // group's files first need them, so that a run of one map starts one.
  explicit Flushers(unsigned count) : most_(count) {}
  ~Flushers() {
    {
      std::lock_guard<std::mutex> hold(mutex_);
      stop_ = true;
    }
    start_.notify_all();
    for (std::thread& thread : threads_) thread.join();
  }
  Flushers(const Flushers&) = delete;
  Flushers& operator=(const Flushers&) = delete;

  // Flushes every handle of `files`, the calling thread taking its share.
  void FlushAll(const std::vector<int>& files) {
    while (threads_.size() + 1 < most_ && threads_.size() + 1 < files.size()) {
      // A thread started now serves the coming rounds, not those before.
      const unsigned long now = round_;
      threads_.emplace_back([this, now] { Serve(now); });
    }
    {
      std::lock_guard<std::mutex> hold(mutex_);
      files_ = &files;
      next_.store(0);
      busy_ = threads_.size();
      ++round_;
    }
    start_.notify_all();
    Flush(files);
    std::unique_lock<std::mutex> hold(mutex_);
    done_.wait(hold, [this] { return busy_ == 0; });
    if (failed_) Fail("cannot flush", "a group's files");
  }

 private:
  void Flush(const std::vector<int>& files) {
    for (std::size_t i; (i = next_.fetch_add(1)) < files.size();) {
      if (fsync(files[i]) != 0) failed_ = true;
    }
  }

  void Serve(unsigned long seen) {
    for (;;) {
      const std::vector<int>* files;
      {
        std::unique_lock<std::mutex> hold(mutex_);
        start_.wait(hold, [&] { return stop_ || round_ != seen; });
        if (stop_) return;
        seen = round_;
        files = files_;
      }
      Flush(*files);
      std::lock_guard<std::mutex> hold(mutex_);
      if (--busy_ == 0) done_.notify_one();
    }
  }

  const unsigned most_;
  std::vector<std::thread> threads_;
  std::mutex mutex_;
  std::condition_variable start_;
  std::condition_variable done_;
  const std::vector<int>* files_ = nullptr;
  std::atomic<std::size_t> next_{0};
  std::atomic<bool> failed_{false};
  std::size_t busy_ = 0;
  unsigned long round_ = 0;
  bool stop_ = false;
};

// One staged map of a group.
struct Staged {
  std::string map;
  std::string name;
  std::string fresh;
  int in = -1;
  int out = -1;
};

void CommitGroup(int dirFd, std::vector<Staged>& group, Flushers& flushers) {
  std::vector<int> files;
  for (const Staged& staged : group) {
    files.push_back(staged.out);
    files.push_back(staged.in);
  }
  flushers.FlushAll(files);
  for (const Staged& staged : group) {
    if (linkat(dirFd, staged.name.c_str(), dirFd, BackupOf(staged.name).c_str(), 0) != 0) {
      Fail("cannot back up", staged.map);
    }
  }
  if (fsync(dirFd) != 0) Fail("cannot flush", folder.path);
  for (const Staged& staged : group) {
    struct stat seen {};
    if (renameat2(dirFd, staged.fresh.c_str(), dirFd, staged.name.c_str(), RENAME_EXCHANGE) != 0 ||
        fstatat(dirFd, staged.fresh.c_str(), &seen, AT_SYMLINK_NOFOLLOW) != 0 ||
        unlinkat(dirFd, staged.fresh.c_str(), 0) != 0) {
      Fail("cannot replace", staged.map);
    }
  }
  if (fsync(dirFd) != 0 || fsync(group.back().out) != 0) Fail("cannot flush", folder.path);
  for (Staged& staged : group) {
    close(staged.out);
    close(staged.in);
    PrintLine(staged.map);
  }
  group.clear();
}

// Stages the maps of `maps` in groups of one folder each and commits every
// group as it fills, and the last one at the end.
void UpgradeGrouped(const std::vector<std::string>& maps) {
  Flushers flushers(flushThreads);
  std::vector<Staged> group;
  int dirFd = -1;
  for (const std::string& map : maps) {
    const Split split = SplitOf(map);
    const long size = SizeOf(split.name, map);
    if (!group.empty() && (group.size() == groupSize || split.dir != folder.path)) {
      CommitGroup(dirFd, group, flushers);
    }
    dirFd = FolderOf(split.dir);
    Staged staged{map, split.name, TemporaryOf(split.name)};
    staged.in = openat(dirFd, split.name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    struct stat old {};
    if (staged.in < 0 || flock(staged.in, LOCK_EX | LOCK_NB) != 0 || fstat(staged.in, &old) != 0 ||
        read(staged.in, buffer, static_cast<std::size_t>(old.st_size)) != old.st_size) {
      Fail("cannot read", map);
    }
    staged.out = openat(dirFd, staged.fresh.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (staged.out < 0 || write(staged.out, buffer, static_cast<std::size_t>(size)) != size) {
      Fail("cannot write", staged.fresh);
    }
    group.push_back(std::move(staged));
  }
  if (!group.empty()) CommitGroup(dirFd, group, flushers);
}

// Every map that `arg` names, in the order of the folder's listing for a
// pattern.
void Expand(const std::string& arg, std::vector<std::string>* maps) {
  if (arg.find_first_of("*?") == std::string::npos) {
    maps->push_back(arg);
    return;
  }
  const std::size_t slash = arg.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : arg.substr(0, slash);
  const std::string last = slash == std::string::npos ? arg : arg.substr(slash + 1);
  DIR* listing = opendir(dir.c_str());
  if (listing == nullptr) Fail("cannot list", dir);
  // The whole folder is listed first, as mapup4 does, so that the backups and
  // renames made on the way do not show up in the listing.
  for (const dirent* entry; (entry = readdir(listing)) != nullptr;) {
    if (entry->d_type == DT_REG && fnmatch(last.c_str(), entry->d_name, 0) == 0) {
      maps->push_back(slash == std::string::npos ? std::string(entry->d_name)
                                                 : dir + "/" + entry->d_name);
    }
  }
  closedir(listing);
}

// The number that follows `flag` in argv, at least 1.
unsigned long CountOf(const char* flag, const char* text) {
  char* end = nullptr;
  const unsigned long count = std::strtoul(text == nullptr ? "" : text, &end, 10);
  if (text == nullptr || *end != '\0' || count == 0) {
    std::fprintf(stderr, "io_floor: %s wants a count above 0\n", flag);
    std::exit(2);
  }
  return count;
}

}  // namespace

int main(int argc, char** argv) {
  int first = 1;
  for (; first < argc && std::strncmp(argv[first], "--", 2) == 0; ++first) {
    const char* flag = argv[first];
    if (std::strcmp(flag, "--proof") == 0) {
      proofFlush = true;
    } else if (std::strcmp(flag, "--protocol") == 0) {
      mode = Mode::kProtocol;
    } else if (std::strcmp(flag, "--grouped") == 0) {
      mode = Mode::kGrouped;
    } else if (std::strcmp(flag, "--group") == 0) {
      groupSize = CountOf(flag, argv[++first]);
    } else if (std::strcmp(flag, "--threads") == 0) {
      flushThreads = static_cast<unsigned>(CountOf(flag, argv[++first]));
    } else {
      first = argc;
    }
  }
  if (argc < first + 2) {
    std::fprintf(stderr,
                 "usage: io_floor [--proof] SIZES MAP...\n"
                 "       io_floor --protocol SIZES MAP...\n"
                 "       io_floor --grouped [--group K] [--threads T] SIZES MAP...\n");
    return 2;
  }
  ReadSizes(argv[first]);
  std::vector<std::string> maps;
  for (int i = first + 1; i < argc; ++i) Expand(argv[i], &maps);
  switch (mode) {
    case Mode::kFloor:
      for (const std::string& map : maps) Upgrade(map);
      break;
    case Mode::kProtocol:
      for (const std::string& map : maps) UpgradeByProtocol(map);
      break;
    case Mode::kGrouped:
      UpgradeGrouped(maps);
      break;
  }
  return 0;
}
