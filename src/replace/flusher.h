// A group's files forced to disk together: the number of flushes under way
// and when threads pay for themselves are the replacement's choice, made
// over the platform's flush of one file.
#pragma once

#include <cstddef>

#include "platform/platform.h"

// What a Flusher forces to disk: a file open for writing, or one open
// for reading only (as platform::FlushReadFile()).
struct FlushRequest {
  platform::FileHandle file = platform::kNoFile;
  bool readOnly = false;
};

// Forces files to stable storage several at once (each as platform::FlushFile
// or FlushReadFile does), so that the file system
// can write them out together (a journal's commit serves them all), from a
// few threads of its own, started at the first flush that waits for a disk
// and ended with it. Where the flushes come back at once (a file system in
// memory), they go one after the other, without threads.
class Flusher {
 public:
  Flusher();
  ~Flusher();
  Flusher(const Flusher&) = delete;
  Flusher& operator=(const Flusher&) = delete;

  // Forces every file of `requests` to disk, as FlushFile and FlushReadFile
  // would one after the other; `results[i]` is how request i ended.
  // Returns when all have ended.
  void Flush(const FlushRequest* requests, std::size_t count, platform::Status* results);

  // Makes every Flusher flush its files one after the other, in their
  // order, in the calling thread (`oneAtATime`), or several at once again.
  // For a program that replaces entries of the table of system calls
  // (platform/system_calls.h) with calls that keep a record of their order,
  // or are not made for threads: set with the entries, before the calls it
  // is to see. A fact of the process, as the table is.
  static void FlushOneAtATime(bool oneAtATime);

 private:
  struct Pool;
  Pool* pool_ = nullptr;  // its threads, once a flush needed them
  bool slow_ = false;     // a flush has waited for the disk
};
