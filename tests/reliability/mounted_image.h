// A file system made for a test in an image file and mounted in a scratch
// folder for the test's life: ext4, xfs and btrfs on a loop device, FAT
// through FUSE (neither links nor a move that refuses an existing name), or
// a tmpfs. Needs root, loop devices and FUSE; problem() says where the
// machine does not allow them.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "support/scratch.h"

enum class Kind { kExt4, kXfs, kBtrfs, kFat, kTmpfs };

// The file system's name, as test names give it: "Ext4".
const char* NameOf(Kind kind);
void PrintTo(Kind kind, std::ostream* out);

class MountedImage {
 public:
  explicit MountedImage(Kind kind);
  ~MountedImage();
  MountedImage(const MountedImage&) = delete;
  MountedImage& operator=(const MountedImage&) = delete;

  // Why the image cannot be used, empty when it can.
  const std::string& problem() const { return problem_; }
  const std::string& point() const { return point_; }
  std::string Path(const std::string& name) const { return point_ + "/" + name; }

  // The power cut: nothing that was not forced to disk survives.
  bool CutPower();
  // The machine is up again: the file system is mounted afresh.
  bool Remount();

  // The names at its top, sorted, but the file system's own lost+found.
  std::vector<std::string> Names() const;

 private:
  bool Mount();
  bool Unmount();

  support::ScratchFolder folder_;
  Kind kind_;
  std::string image_;
  std::string point_;
  std::string problem_;
  bool mounted_ = false;
};
