// The map in work: the file that a map's name holds as its conversion
// begins, opened once in the run's held folder, locked against other runs,
// read from, and kept open until the map has been replaced or left as it
// was. Every later step works from it: it is what was read. Its first
// steps are the first of the calling sequence (replacement.h): Open() in a
// held folder, then SweepBeside() (temporary_names.h); a Replacement
// refuses a map in work that has not come that far.
#pragma once

#include <cstdint>

#include "platform/platform.h"

class MapInWork {
 public:
  MapInWork() = default;  // no file: the name held none
  ~MapInWork() { Close(); }
  MapInWork(const MapInWork&) = delete;
  MapInWork& operator=(const MapInWork&) = delete;

  // How Open() meets a map that somebody else holds locked.
  enum class Waiting {
    kWait,     // waits for it, as far as the rules below allow
    kDontWait  // gives kBusy at once, nothing held: the caller has work of
               // its own to finish first
  };

  // Opens the regular file `name` of the held `folder` (Folder::OpenRegular:
  // no symbolic link, no FIFO) and locks it as in work, with the mark that
  // tells a run's lock from another program's.
  //   - Another run holds it: with kWait, one line on standard error names
  //     it as `shown`, and the run waits for it without end (a run holds a
  //     map only while it converts it); the map is then taken as the name
  //     holds it once the lock is had, which may be the other run's new map.
  //   - Another program holds it (a lock without the runs' mark: `flock`
  //     by another user, say): it is waited for a few seconds at most, and
  //     then refused with kBusy and `*byProgram` set.
  //   - kBusy, `*byProgram` clear, when the user asked the run to stop
  //     meanwhile.
  //   - The file system has no locks: kNotSupported, nothing held. Two runs
  //     could not be kept apart there, so no map of it is converted.
  platform::Status Open(const platform::Folder& folder, const char* name, const char* shown,
                        Waiting waiting, bool* byProgram);
  // Notes that the name of a map that held nothing was looked at, for the
  // sweep and the replacement that follow (the map then stays closed).
  void OpenedNothing() { opened_ = true; }
  // Takes `now`, what a name found to hold the open file said of it, as
  // what the file is: for the run's own change to it (a name linked to it
  // changes its change time). The name's description is the file's own, so
  // the open file is not looked at again.
  void Redescribe(const platform::FileInfo& now) { info_ = now; }
  // Notes what was read of it: the first `size` bytes, whose CRC-32 is
  // `crc`. Before the final move the open file must still hold them.
  void NoteRead(std::int64_t size, std::uint32_t crc) {
    readSize_ = size;
    readCrc_ = crc;
  }
  // Notes that the dead runs' leftovers beside it have been swept.
  void NoteSwept() { swept_ = true; }
  // Closes the file, and lets its lock go; what it was stays described.
  void Close();

  bool isOpen() const { return handle_ != platform::kNoFile; }
  // Whether a file was opened at all: where none was, the map's name held
  // nothing.
  bool wasOpened() const { return wasOpened_; }
  // Whether the map has come through Open() (or OpenedNothing()) and the
  // sweep: the steps before a replacement.
  bool readyToReplace() const { return opened_ && swept_; }
  platform::FileHandle handle() const { return handle_; }
  const platform::FileInfo& info() const { return info_; }
  std::int64_t readSize() const { return readSize_; }
  std::uint32_t readCrc() const { return readCrc_; }

 private:
  platform::FileHandle handle_ = platform::kNoFile;
  platform::FileInfo info_;
  bool wasOpened_ = false;
  bool opened_ = false;
  bool swept_ = false;
  std::int64_t readSize_ = 0;
  std::uint32_t readCrc_ = 0;
};
