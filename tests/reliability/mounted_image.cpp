/*
 * Builds each file system by running shell commands: the constructor sizes an image file, formats
 * it and mounts it on a folder beside it. A command that fails there is recorded in problem_
 * instead of thrown, so callers check that before they use the mount point. CutPower followed by
 * Remount plays a power loss and the restart after it.
 */
#include "reliability/mounted_image.h"

#include <algorithm>
#include <filesystem>

#include "reliability/shell_command.h"

const char* NameOf(Kind kind) {
  switch (kind) {
    case Kind::kExt4:
      return "Ext4";
    case Kind::kXfs:
      return "Xfs";
    case Kind::kBtrfs:
      return "Btrfs";
    case Kind::kFat:
      return "Fat";
    case Kind::kTmpfs:
      return "Tmpfs";
  }
  return "?";
}

void PrintTo(Kind kind, std::ostream* out) { *out << NameOf(kind); }

MountedImage::MountedImage(Kind kind) : kind_(kind) {
  image_ = folder_ / "image";
  point_ = folder_ / "mount";
  folder_.MakeFolder("mount");
  // Indexed by the number of the Kind, so the order must follow the enum: kTmpfs is 4 and picks
  // "true", which leaves the image alone.
  const char* const make[] = {"mkfs.ext4 -q -F", "mkfs.xfs -q -f", "mkfs.btrfs -q -f", "mkfs.vfat",
                              "true"};
  // xfs wants 300 MiB at least; the image is sparse.
  const std::string size = kind == Kind::kFat ? "8M" : "300M";
  if (!Shell("truncate -s " + size + " " + image_) ||
      !Shell(std::string(make[static_cast<int>(kind)]) + " " + image_)) {
    problem_ = "cannot make the file system";
    return;
  }
  if (!Mount()) problem_ = "cannot mount it";
}

// folder_ is destroyed only after this body has run, so the unmount comes before the scratch
// folder goes.
MountedImage::~MountedImage() {
  if (mounted_) Unmount();
}

bool MountedImage::CutPower() { return Shell("xfs_io -x -c shutdown " + point_); }

bool MountedImage::Remount() { return Unmount() && Mount(); }

std::vector<std::string> MountedImage::Names() const {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(point_)) {
    const std::string name = entry.path().filename().string();
    if (name != "lost+found") names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

bool MountedImage::Mount() {
  mounted_ = kind_ == Kind::kFat     ? Shell("fusefat -o rw+ " + image_ + " " + point_)
             : kind_ == Kind::kTmpfs ? Shell("mount -t tmpfs -o size=64M tmpfs " + point_)
                                     : Shell("mount -o loop " + image_ + " " + point_);
  return mounted_;
}

bool MountedImage::Unmount() {
  // A failed unmount leaves mounted_ true: Remount then stops without mounting again, and the
  // destructor makes another try.
  mounted_ = !(kind_ == Kind::kFat ? Shell("fusermount -u " + point_) : Shell("umount " + point_));
  return !mounted_;
}
