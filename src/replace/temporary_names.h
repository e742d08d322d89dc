// The files a replacement writes beside a map before they take their final
// names, and the sweep that removes those a run no longer alive left.
//
// Their names carry the tool's mark, so that no user makes one by accident:
// the map's plain name, ".mapup4-", eight random lower-case hexadecimal
// digits and ".tmp" (LEVEL1.MAP.mapup4-0c4be1f2.tmp), the map's part cut
// where the whole would exceed a file name's 255 bytes. A file is locked
// (platform::LockFile) from its creation for as long as its maker keeps it
// open, which tells a live run's file from a dead run's.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "error/outcome.h"
#include "platform/platform.h"

namespace temporary {

// The random part of the names one run draws. Seeded once, at the first
// name drawn: setting up the entropy source and the generator's state costs
// more than the rest of a small map's conversion, and a run that converts
// nothing does without.
class NameSource {
 public:
  // `stem`, the tool's mark, eight random digits and the suffix.
  std::string Draw(const std::string& stem);

 private:
  std::optional<std::mt19937> generator_;
};

// Creates a file under a fresh temporary name beside the plain name `near`
// of `folder` and locks it; the name goes to `name` (after a failure, the
// last one drawn), its description to `made`. With `like`, the file is made
// its maker's alone and then given like's owner, group and bits, as far as
// it may go without them (kept_from_old.h), before anything else is done
// with it; a failure to give them removes it again.
// Names that another process takes meanwhile only cost another draw. A file
// that cannot be locked because another holds it (a sweeping run) is
// removed again and another name drawn; where the file system has
// no locks it goes unlocked. A file made and then not removed again is
// named in `cleanUps`. `role` is what the file is to the tool: the new
// image, or the copy that becomes a backup.
platform::Status CreateBeside(NameSource& names, const platform::Folder& folder, const char* near,
                              const platform::FileInfo* like, std::string* name,
                              platform::FileHandle* file, platform::FileInfo* made,
                              Outcome* cleanUps, platform::FileRole role);

// A fresh temporary name beside `near`, not yet taken by any file as far as
// chance goes: for a name that is linked rather than created.
std::string FreshName(NameSource& names, const char* near);

// Whether `name` is one that CreateBeside draws beside `near`.
bool IsDrawnBeside(const std::string& name, const std::string& near);

// What the files of a run beside a map can hold, as far as they hold
// anything: a part, from the start, of one of these (the map's new image,
// its old bytes, its backup's), or zeros where a power cut left blocks
// unwritten.
struct Witness {
  const char* bytes = nullptr;                    // in memory, or
  platform::FileHandle file = platform::kNoFile;  // read through an open file
  std::int64_t size = 0;
};

// Removes the temporary files that runs no longer alive left beside maps: a
// run killed, or a machine that lost power. Only a file that provably is
// such a run's own goes: empty, zero-filled, or a part of what a witness
// holds. Anything else under such a name (a save that a kill caught under
// the temporary name, say) is kept under the name with ".kept" for ".tmp",
// which no sweep takes, and named. A folder is listed at the first
// sweep in it, and that listing serves the later sweeps beside its other
// maps, whatever folders come between: dead runs make no new files
// meanwhile.
class LeftoverSweep {
 public:
  // Whether the folder's listing holds any temporary name drawn beside the
  // plain name `near`: whether Sweep() has anything to look at.
  bool AnyBeside(const platform::Folder& folder, const char* near);
  // Removes the temporary files beside the plain name `near` of `folder`
  // that are a dead run's: regular files reached without a link, the user's
  // own or `owner`'s (the map's owner: a file that root made for it has
  // that owner), that nobody holds locked, that their name still holds, and
  // that hold nothing but what a witness holds. Returns how many went; their
  // removal is not yet on disk. A folder that cannot be listed has nothing
  // swept. A leftover that the system refuses to remove is named in
  // `cleanUps`; one that is a live run's, or another user's, is no leftover.
  // Where the name holds a file that is no dead run's own, it is named in
  // `cleanUps` as kept.
  int Sweep(const platform::Folder& folder, const char* near, std::uint32_t owner,
            const std::vector<Witness>& witnesses, Outcome* cleanUps);

 private:
  // Lists `folder`'s temporary names into listed_.
  const std::vector<std::string>& List(const platform::Folder& folder);
  // The temporary names of `folder`, listed at the first call for it.
  const std::vector<std::string>& Listed(const platform::Folder& folder);

  // The temporary names of each folder swept, by the folder's prefix.
  std::map<std::string, std::vector<std::string>> listed_;
};

}  // namespace temporary
