// io_floor [--proof] SIZES MAP...: the least input and output that upgrading
// maps in place with mapup4's guarantee can cost, with no conversion: the
// yardstick of bench/process-bench. For every map it reads the whole file,
// writes as many bytes as mapup4's new file has to a fresh file beside it and
// flushes that file, flushes the old file and links it to its backup name and
// flushes the folder, moves the fresh file over the map and flushes the
// folder again: the same four flushes that mapup4 makes, in the same order.
// With --proof it flushes the new file once more after the folder, as mapup4
// does to prove the folder's flush on a file system that shut down meanwhile,
// so that the cost of that fifth flush can be told apart.
//
// SIZES holds one line per map, "NAME BYTES", the plain name and the size of
// its converted file. A MAP argument holding '*' or '?' is a pattern in its
// last component, listed with one pass over its folder, as mapup4 does.
// Nothing is printed but failures.
#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>

namespace {

// One buffer for every map, read into and written from: larger than any
// version-4 map.
char buffer[2 << 20];

std::unordered_map<std::string, long> sizes;
bool proofFlush = false;

[[noreturn]] void Fail(const char* what, const char* path) {
  std::fprintf(stderr, "io_floor: %s %s\n", what, path);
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

// The folder of the maps, opened once, as mapup4 keeps it open for the run.
struct Folder {
  std::string path;
  int fd = -1;
};
Folder folder;

int FolderOf(const std::string& dir) {
  if (folder.fd < 0 || folder.path != dir) {
    if (folder.fd >= 0) close(folder.fd);
    folder.path = dir;
    folder.fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder.fd < 0) Fail("cannot open folder", dir.c_str());
  }
  return folder.fd;
}

void Upgrade(const std::string& map) {
  const std::size_t slash = map.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : map.substr(0, slash);
  const std::string name = slash == std::string::npos ? map : map.substr(slash + 1);
  const auto size = sizes.find(name);
  if (size == sizes.end()) Fail("no size for", map.c_str());

  const int in = open(map.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat info {};
  if (in < 0 || fstat(in, &info) != 0) Fail("cannot open", map.c_str());
  if (read(in, buffer, static_cast<std::size_t>(info.st_size)) != info.st_size) {
    Fail("cannot read", map.c_str());
  }

  const std::string fresh = map + ".tmp";
  const int out = open(fresh.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (out < 0 || write(out, buffer, static_cast<std::size_t>(size->second)) != size->second ||
      fsync(out) != 0) {
    Fail("cannot write", fresh.c_str());
  }

  const std::string backup = map.substr(0, map.size() - 4) + ".MA3";
  const int dirFd = FolderOf(dir);
  // The old bytes reach the disk before their backup name can.
  if (fsync(in) != 0 || link(map.c_str(), backup.c_str()) != 0 || fsync(dirFd) != 0) {
    Fail("cannot back up", map.c_str());
  }
  close(in);
  if (rename(fresh.c_str(), map.c_str()) != 0 || fsync(dirFd) != 0 ||
      (proofFlush && fsync(out) != 0) || close(out) != 0) {
    Fail("cannot replace", map.c_str());
  }
}

void UpgradeMatches(const std::string& pattern) {
  const std::size_t slash = pattern.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : pattern.substr(0, slash);
  const std::string last = slash == std::string::npos ? pattern : pattern.substr(slash + 1);
  DIR* listing = opendir(dir.c_str());
  if (listing == nullptr) Fail("cannot list", dir.c_str());
  // The whole folder is listed first, as mapup4 does, so that the backups and
  // renames made on the way do not show up in the listing.
  std::string names;
  for (const dirent* entry; (entry = readdir(listing)) != nullptr;) {
    if (entry->d_type == DT_REG && fnmatch(last.c_str(), entry->d_name, 0) == 0) {
      names += dir + "/" + entry->d_name + '\n';
    }
  }
  closedir(listing);
  for (std::size_t start = 0, end; (end = names.find('\n', start)) != std::string::npos;
       start = end + 1) {
    Upgrade(names.substr(start, end - start));
  }
}

}  // namespace

int main(int argc, char** argv) {
  int first = 1;
  if (argc > 1 && std::strcmp(argv[1], "--proof") == 0) {
    proofFlush = true;
    first = 2;
  }
  if (argc < first + 2) {
    std::fprintf(stderr, "usage: io_floor [--proof] SIZES MAP...\n");
    return 2;
  }
  ReadSizes(argv[first]);
  for (int i = first + 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.find_first_of("*?") != std::string::npos) {
      UpgradeMatches(arg);
    } else {
      Upgrade(arg);
    }
  }
  return 0;
}
