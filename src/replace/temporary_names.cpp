#include "replace/temporary_names.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>

#include "replace/kept_from_old.h"

namespace temporary {

namespace {

using platform::Status;

// A name that keeps being taken is not going to come free.
constexpr int kAttempts = 100;

// What a drawn name adds to the name it is drawn beside.
const char kMark[] = ".mapup4-";
constexpr std::size_t kDigits = 8;
const char kSuffix[] = ".tmp";
constexpr std::size_t kAdded = sizeof kMark - 1 + kDigits + sizeof kSuffix - 1;

// The longest file name, in bytes, that the file systems the tool meets
// take (most Unix ones count 255 bytes; NTFS and FAT count 255 UTF-16 units,
// never fewer than 255 bytes of UTF-8).
constexpr std::size_t kMaxNameBytes = 255;

// The part of a drawn name that comes from `near`: all of it where the whole
// drawn name fits a file name, else as much of its start as leaves room for
// the rest, cut before a character, not inside one, so that a map whose name
// is as long as a name may be converts too.
std::string StemOf(const std::string& near) {
  const std::size_t room = kMaxNameBytes - kAdded;
  if (near.size() <= room) return near;
  std::size_t cut = room;
  while (cut > 0 && (static_cast<unsigned char>(near[cut]) & 0xC0) == 0x80) --cut;
  return near.substr(0, cut);
}

bool IsLowerHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

// Whether `name` is drawn from the stem `stem`, letter case and all.
bool IsDrawnFrom(const std::string& name, const std::string& stem) {
  const std::size_t mark = sizeof kMark - 1;
  const std::size_t suffix = sizeof kSuffix - 1;
  if (name.size() != stem.size() + kAdded || name.compare(0, stem.size(), stem) != 0 ||
      name.compare(stem.size(), mark, kMark) != 0 ||
      name.compare(name.size() - suffix, suffix, kSuffix) != 0) {
    return false;
  }
  for (std::size_t digit = 0; digit < kDigits; ++digit) {
    if (!IsLowerHexDigit(name[stem.size() + mark + digit])) return false;
  }
  return true;
}

// Removes the file just made under `name`, open as `file`, while the name
// still holds it; where it cannot, names it in `cleanUps`.
void RemoveMade(const platform::Folder& folder, const std::string& name,
                platform::FileRole role, platform::FileHandle file, Outcome* cleanUps) {
  platform::FileInfo made;
  bool same = false;
  Status gone = platform::DescribeFile(file, &made);
  if (gone.ok()) gone = folder.NamesFile(name.c_str(), made, &same, role);
  if (gone.ok() && same) gone = folder.Remove(name.c_str(), role);
  platform::CloseFile(file);  // empty: closing loses nothing
  if (!gone.ok() && gone.kind() != Status::Kind::kMissing) {
    cleanUps->AddCleanUp(folder.prefix() + name, NotRemoved(gone));
  }
}

// Gives the file just made, open as `file` and described as `*made`, like's
// owner, group and bits as far as it may go without them (kept_from_old.h).
// Owner and group first, since a change of owner may clear bits.
Status TakeOwnerAndBits(platform::FileHandle file, const platform::FileInfo& like,
                        platform::FileInfo* made) {
  const Status owned = kept_from_old::AsFarAsGiven(platform::GiveOwnerAndGroup(file, like, made));
  if (!owned.ok()) return owned;
  return kept_from_old::AsFarAsGiven(platform::GiveBits(file, like.permissions, made));
}

}  // namespace

std::string NameSource::Draw(const std::string& stem) {
  if (!generator_) generator_.emplace(std::random_device{}());
  char digits[kDigits + 1];
  // The generator's numbers have 32 bits: exactly eight digits.
  std::snprintf(digits, sizeof digits, "%08lx", static_cast<unsigned long>((*generator_)()));
  return stem + kMark + digits + kSuffix;
}

Status CreateBeside(NameSource& names, const platform::Folder& folder, const char* near,
                    const platform::FileInfo* like, std::string* name,
                    platform::FileHandle* file, platform::FileInfo* made, Outcome* cleanUps,
                    platform::FileRole role) {
  const std::string stem = StemOf(near);
  Status created;
  // Drawn straight into `name`, so that nothing is left to allocate once a
  // file has been made under it.
  std::string& drawn = *name;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    drawn = names.Draw(stem);
    // A file that follows another is its maker's alone until it has the
    // other's owner, group and bits: whoever opened it meanwhile could go on
    // reading it.
    created = folder.CreateFile(drawn.c_str(),
                                like != nullptr ? platform::NewFileAccess::kMakerAlone
                                                : platform::NewFileAccess::kPlain,
                                file, made, role);
    if (created.kind() == Status::Kind::kExists) continue;
    if (!created.ok()) return created;
    if (like != nullptr) {
      created = TakeOwnerAndBits(*file, *like, made);
      if (!created.ok()) {
        RemoveMade(folder, drawn, role, *file, cleanUps);
        *file = platform::kNoFile;
        return created;
      }
    }
    // Marked as a run's, like the map: once in the map's place it is the
    // map that a waiting run finds held.
    platform::MarkAsRun(*file, true);
    const Status locked = platform::LockFile(*file);
    if (!locked.ok() && locked.kind() != Status::Kind::kNotSupported) {
      // A run sweeping the folder came between the creation and the lock;
      // or the lock failed outright. Either way the empty file goes.
      RemoveMade(folder, drawn, role, *file, cleanUps);
      *file = platform::kNoFile;
      created = locked;
      if (locked.kind() == Status::Kind::kBusy) continue;
      return created;
    }
    // The sweep may also have taken the name away before the lock; the
    // file is the one described as it was made.
    bool same = false;
    if (folder.NamesFile(drawn.c_str(), *made, &same, role).ok() && !same) {
      platform::CloseFile(*file);
      *file = platform::kNoFile;
      created = Status(Status::Kind::kExists, 0);
      continue;
    }
    return created;
  }
  return created;
}

std::string FreshName(NameSource& names, const char* near) {
  return names.Draw(StemOf(near));
}

bool IsDrawnBeside(const std::string& name, const std::string& near) {
  return IsDrawnFrom(name, StemOf(near));
}

const std::vector<std::string>& LeftoverSweep::List(const platform::Folder& folder) {
  std::vector<std::string>& names = listed_[folder.prefix()];
  std::vector<std::string> all;
  // A folder that cannot be listed has no leftovers to be found: the sweep
  // only ever saves room, and the conversion itself meets any failure that
  // matters.
  if (folder.ListFiles(&all).ok()) {
    for (std::string& listed : all) {
      if (listed.size() > kAdded &&
          listed.compare(listed.size() - kAdded, sizeof kMark - 1, kMark) == 0) {
        names.push_back(std::move(listed));
      }
    }
  }
  return names;
}

namespace {

const char kKeptSuffix[] = ".kept";
const char* const kKept = "kept: it holds neither the map's old bytes nor its new ones";

// Whether the open file `candidate` holds nothing but what a run of the map
// writes: nothing, zeros, or a part, from the start, of a witness's bytes.
// A file that cannot be read is not shown to be one.
bool IsLeftover(platform::FileHandle candidate, const std::vector<Witness>& witnesses) {
  platform::FileInfo info;
  if (!platform::DescribeFile(candidate, &info).ok()) return false;
  std::vector<bool> agrees(witnesses.size());
  for (std::size_t i = 0; i < witnesses.size(); ++i) agrees[i] = info.size <= witnesses[i].size;
  bool zeros = true;
  char chunk[16384];
  char theirs[sizeof chunk];
  for (std::int64_t done = 0; done < info.size;) {
    const auto part = static_cast<std::size_t>(
        std::min<std::int64_t>(info.size - done, static_cast<std::int64_t>(sizeof chunk)));
    if (!platform::ReadFullyAt(candidate, done, chunk, part).ok()) return false;
    for (std::size_t i = 0; zeros && i < part; ++i) zeros = chunk[i] == 0;
    for (std::size_t w = 0; w < witnesses.size(); ++w) {
      if (!agrees[w]) continue;
      const Witness& witness = witnesses[w];
      const char* compared = witness.bytes != nullptr ? witness.bytes + done : theirs;
      if (witness.bytes == nullptr &&
          !platform::ReadFullyAt(witness.file, done, theirs, part).ok()) {
        agrees[w] = false;
        continue;
      }
      agrees[w] = std::memcmp(chunk, compared, part) == 0;
    }
    done += static_cast<std::int64_t>(part);
  }
  return zeros || std::find(agrees.begin(), agrees.end(), true) != agrees.end();
}

// Removes the temporary file `name` when it is a dead run's own: a regular
// file reached without a link, of the user's own or of `owner` (the map's
// owner: a file that root made for it has that owner), that nobody holds
// locked (a live run holds its own), that the name still holds, and that
// holds nothing but a run's bytes. Examined and locked through one open
// file, which is then what goes. kBusy when it is locked or the name has
// moved on, kNotRegular when it is no regular file or another user's,
// kMissing when nothing is there, kExists when it holds something else: it
// then stays.
Status RemoveIfLeftover(const platform::Folder& folder, const std::string& name,
                        std::uint32_t owner, const std::vector<Witness>& witnesses) {
  platform::FileHandle file = platform::kNoFile;
  // A dead run's leftover is the new file it made.
  const platform::FileRole role = platform::FileRole::kNewFile;
  Status status = folder.OpenToRemove(name.c_str(), &file, role);
  if (!status.ok()) return status;
  platform::FileInfo info;
  status = platform::DescribeFile(file, &info);
  if (status.ok() && platform::kFilesHaveOwners && info.owner != platform::CurrentUser() &&
      info.owner != owner) {
    status = Status(Status::Kind::kNotRegular, 0);
  }
  if (status.ok()) status = platform::LockFile(file);
  bool same = false;
  if (status.ok()) status = folder.NamesFile(name.c_str(), info, &same, role);
  if (status.ok() && !same) status = Status(Status::Kind::kBusy, 0);
  if (status.ok() && !IsLeftover(file, witnesses)) status = Status(Status::Kind::kExists, 0);
  if (status.ok()) status = folder.RemoveOpened(name.c_str(), file, role);
  platform::CloseFile(file);  // the lock goes with it
  return status;
}

}  // namespace

const std::vector<std::string>& LeftoverSweep::Listed(const platform::Folder& folder) {
  const auto known = listed_.find(folder.prefix());
  return known != listed_.end() ? known->second : List(folder);
}

bool LeftoverSweep::AnyBeside(const platform::Folder& folder, const char* near) {
  const std::string stem = StemOf(near);
  for (const std::string& name : Listed(folder)) {
    if (IsDrawnFrom(name, stem)) return true;
  }
  return false;
}

int LeftoverSweep::Sweep(const platform::Folder& folder, const char* near,
                         std::uint32_t owner, const std::vector<Witness>& witnesses,
                         Outcome* cleanUps) {
  const std::vector<std::string>& names = Listed(folder);
  const std::string stem = StemOf(near);
  int removed = 0;
  for (const std::string& name : names) {
    if (!IsDrawnFrom(name, stem)) continue;
    const Status gone = RemoveIfLeftover(folder, name, owner, witnesses);
    if (gone.ok()) {
      ++removed;
    } else if (gone.kind() == Status::Kind::kExists) {
      // Not provably a run's: out of every sweep's way, and named.
      const std::string kept =
          name.substr(0, name.size() - (sizeof kSuffix - 1)) + kKeptSuffix;
      const Status moved = folder.RenameNoReplace(name.c_str(), kept.c_str(),
                                                  platform::FileRole::kNewFile,
                                                  platform::FileRole::kNewFile);
      cleanUps->AddCleanUp(folder.prefix() + (moved.ok() ? kept : name), kKept);
    } else if (gone.kind() == Status::Kind::kFailed) {
      // Not a live run's (locked), nor another user's, nor gone already.
      cleanUps->AddCleanUp(folder.prefix() + name, NotRemoved(gone));
    }
  }
  return removed;
}

}  // namespace temporary
