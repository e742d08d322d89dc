// The file that a map's name holds as its conversion begins: opened once,
// read from, and kept open, and so locked, until the map has been replaced
// or left as it was. Every later step works from it: it is what was read.
#pragma once

#include "platform/platform.h"

class MapFile {
 public:
  MapFile() = default;  // no file: the name held none
  ~MapFile() { Close(); }
  MapFile(const MapFile&) = delete;
  MapFile& operator=(const MapFile&) = delete;

  // Opens the regular file `name` of `folder` (Folder::OpenRegular: no
  // symbolic link, no FIFO) and locks it as in work. A map that another run
  // holds is waited for, with one line on standard error naming it as
  // `shown`; it is then taken as the name holds it once the lock is had,
  // which may be the other run's new map. kBusy when the user asked the run
  // to stop meanwhile. Where the file system has no locks the file goes
  // unlocked.
  platform::Status Open(const platform::Folder& folder, const char* name,
                        const char* shown);
  // Takes `now`, what a name found to hold the open file said of it, as
  // what the file is: for the run's own change to it (a name linked to it
  // changes its change time). The name's description is the file's own, so
  // the open file is not looked at again.
  void Redescribe(const platform::FileInfo& now) { info_ = now; }
  // Closes the file, and lets its lock go; what it was stays described.
  void Close();

  bool isOpen() const { return handle_ != platform::kNoFile; }
  // Whether a file was opened at all: where none was, the map's name held
  // nothing.
  bool wasOpened() const { return wasOpened_; }
  platform::FileHandle handle() const { return handle_; }
  const platform::FileInfo& info() const { return info_; }

 private:
  platform::FileHandle handle_ = platform::kNoFile;
  platform::FileInfo info_;
  bool wasOpened_ = false;
};
