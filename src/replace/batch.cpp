#include "replace/batch.h"

#include <algorithm>
#include <utility>

namespace {

using platform::Status;

// Where the group stops: the first map whose step failed, or at which a
// request to stop was heeded; the whole group while none did.
struct Stop {
  std::size_t at;
  Outcome failure;
  bool interrupted = false;

  void At(std::size_t i, Outcome outcome) {
    if (i < at) {
      at = i;
      failure = std::move(outcome);
      interrupted = false;
    }
  }
  void Interrupted(std::size_t i) {
    if (i < at) {
      at = i;
      failure = Outcome();
      interrupted = true;
    }
  }
};

}  // namespace

Batch::End Batch::Commit(std::vector<std::unique_ptr<StagedMap>>& maps) {
  const std::size_t count = maps.size();
  Stop stop{count, Outcome()};
  if (platform::Interrupted()) stop.Interrupted(0);

  // 1. The data of every new file, and of every old file to be linked.
  std::vector<FlushRequest> requests;
  std::vector<std::size_t> firstRequest(count + 1, 0);
  for (std::size_t i = 0; i < stop.at; ++i) {
    firstRequest[i] = requests.size();
    maps[i]->replacement->AddFlushes(&requests);
  }
  firstRequest[stop.at] = requests.size();
  std::vector<Status> flushed(requests.size());
  flusher_.Flush(requests.data(), requests.size(), flushed.data());
  for (std::size_t i = 0, end = stop.at; i < end; ++i) {
    Outcome outcome = maps[i]->replacement->Flushed(flushed.data() + firstRequest[i]);
    if (outcome.failed()) stop.At(i, std::move(outcome));
  }
  if (platform::Interrupted()) stop.Interrupted(0);

  // 2. The backups, then 3. the folder once for all of them.
  for (std::size_t i = 0; i < stop.at; ++i) {
    Outcome outcome = maps[i]->replacement->KeepOld();
    if (outcome.failed()) stop.At(i, std::move(outcome));
  }
  if (stop.at > 0) {
    const Status folderFlushed = folder_.Flush(maps[0]->replacement->oldFile());
    for (std::size_t i = 0, end = stop.at; i < end; ++i) {
      Outcome outcome = maps[i]->replacement->BackupOnDisk(folderFlushed);
      if (outcome.failed()) stop.At(i, std::move(outcome));
    }
  }
  if (platform::Interrupted()) stop.Interrupted(0);

  // 4. The final moves, each proven first; room for the proof is made
  // before the first, so that no move is left half done for want of it.
  std::int64_t largest = 0;
  for (std::size_t i = 0; i < stop.at; ++i) largest = std::max(largest, maps[i]->map.readSize());
  const ProofRoom proof(static_cast<std::size_t>(largest));
  if (!proof.made()) stop.At(0, Outcome(failures::kNoMemory));
  std::size_t moved = 0;
  for (; moved < stop.at; ++moved) {
    Outcome outcome = maps[moved]->replacement->Commit(proof);
    if (outcome.failed()) {
      stop.At(moved, std::move(outcome));
      break;
    }
  }

  // 5. The folder once for all of them, and the proof that it went to disk.
  if (moved > 0) {
    Status folderFlushed = folder_.Flush(maps[moved - 1]->replacement->newFile());
    const Status fileFlushed =
        folderFlushed.ok() ? platform::FlushFile(maps[moved - 1]->replacement->newFile())
                           : Status();
    for (std::size_t i = 0; i < moved; ++i) {
      Outcome outcome = maps[i]->replacement->Settled(folderFlushed, fileFlushed);
      if (outcome.failed()) stop.At(i, std::move(outcome));
    }
  }

  End end;
  end.converted = stop.at;
  end.interrupted = stop.interrupted;
  end.cleanUps.resize(count);
  // Given up the last first, as each replacement undoes its own steps.
  for (std::size_t i = count; i-- > 0;) {
    const Outcome cleanUps = maps[i]->replacement->GiveUp();
    end.cleanUps[std::min(i, stop.at)].AddCleanUps(cleanUps);
  }
  end.failure = std::move(stop.failure);
  return end;
}
