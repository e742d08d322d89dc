// A replacement of one map taken through its calling sequence
// (replace/replacement.h) the way a group of one takes it: the three stages
// a test watches, each with the flushes that the group makes around it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "crc32/crc32.h"
#include "error/outcome.h"
#include "platform/platform.h"
#include "replace/flusher.h"
#include "replace/map_in_work.h"
#include "replace/replacement.h"
#include "replace/temporary_names.h"

namespace support {

// Opens `name` of `folder` as the pass does (locked, waiting for another
// run), reads it for the proof before the final move, and notes the sweep
// as done: ready to be replaced.
inline platform::Status OpenMapInWork(const platform::Folder& folder, const char* name,
                                      MapInWork* map) {
  bool byProgram = false;
  const std::string shown = folder.prefix() + name;
  platform::Status opened =
      map->Open(folder, name, shown.c_str(), MapInWork::Waiting::kWait, &byProgram);
  if (!opened.ok()) return opened;
  std::vector<char> bytes(static_cast<std::size_t>(map->info().size));
  opened = platform::ReadFullyAt(map->handle(), 0, bytes.data(), bytes.size());
  map->NoteRead(static_cast<std::int64_t>(bytes.size()),
                CRC32(bytes.data(), static_cast<std::uint32_t>(bytes.size())));
  map->NoteSwept();
  return opened;
}

class ReplacementSteps {
 public:
  // A map in work that was never opened stands for a name that held
  // nothing.
  ReplacementSteps(const platform::Folder& folder, temporary::NameSource& names, const char* map,
                   const char* backup, MapInWork& old)
      : folder_(folder), old_(old) {
    if (!old.wasOpened() && !old.readyToReplace()) {
      old.OpenedNothing();
      old.NoteSwept();
    }
    replacement_.emplace(folder, names, map, backup, folder.prefix(), old, &said_);
  }

  // Write(), and the flushes of the new file (and the old one).
  Outcome WriteNew(const char* bytes, std::size_t size) {
    Outcome written = replacement().Write(bytes, size);
    if (written.failed()) return written;
    std::vector<FlushRequest> requests;
    replacement().AddFlushes(&requests);
    std::vector<platform::Status> results(requests.size());
    Flusher().Flush(requests.data(), requests.size(), results.data());
    return replacement().Flushed(results.data());
  }
  template <typename Byte>
  Outcome WriteNew(const Byte* bytes, std::size_t size) {
    return WriteNew(reinterpret_cast<const char*>(bytes), size);
  }
  // KeepOld(), and the folder's flush.
  Outcome KeepOld() {
    Outcome kept = replacement().KeepOld();
    if (kept.failed()) return kept;
    return replacement().BackupOnDisk(folder_.Flush(replacement().newFile()));
  }
  // Commit(), and the folder's flush and the proof flush.
  Outcome Commit() {
    const ProofRoom proof(static_cast<std::size_t>(old_.readSize()));
    Outcome moved = replacement().Commit(proof);
    if (moved.failed()) return moved;
    const platform::Status folderFlushed = folder_.Flush(replacement().newFile());
    return replacement().Settled(folderFlushed, platform::FlushFile(replacement().newFile()));
  }
  Outcome GiveUp() { return replacement().GiveUp(); }
  Replacement& replacement() { return *replacement_; }
  // What the replacement said with the map's line.
  const Outcome& said() const { return said_; }

 private:
  const platform::Folder& folder_;
  MapInWork& old_;
  Outcome said_;
  std::optional<Replacement> replacement_;
};

}  // namespace support
