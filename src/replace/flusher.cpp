#include "replace/flusher.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/platform.h"

using platform::Status;

namespace {

// Enough flushes under way for a file system to gather them into one
// commit: measured, more than 16 gain nothing on ext4 or xfs.
constexpr std::size_t kFlushThreads = 16;

// A group of one map (two flushes) goes out from the calling thread: the
// threads would cost more than the wait they save.
constexpr std::size_t kFewestForThreads = 3;

// A flush that returns sooner than this waited for no disk (a file system
// in memory, data already written): threads would only cost their wake-up.
constexpr std::chrono::microseconds kQuickFlush{100};

// Whether the flushes go one after the other (Flusher::FlushOneAtATime).
std::atomic<bool> oneAtATime{false};

void FlushOne(const FlushRequest& request, Status* result) {
  *result = request.readOnly ? platform::FlushReadFile(request.file)
                            : platform::FlushFile(request.file);
}

}  // namespace

void Flusher::FlushOneAtATime(bool one) { oneAtATime.store(one); }

// The threads and the flushes they share: each takes the next request not
// yet taken until none is left. All of it under `mutex`.
struct Flusher::Pool {
  std::mutex mutex;
  std::condition_variable wake;  // a new set of requests, or the end
  std::condition_variable done;  // no thread at work any more
  const FlushRequest* requests = nullptr;
  Status* results = nullptr;
  std::size_t count = 0;
  std::size_t next = 0;
  std::size_t working = 0;
  unsigned long round = 0;
  bool ending = false;
  std::vector<std::thread> threads;

  // Takes requests until none is left; `lock` holds `mutex`.
  void TakeRequests(std::unique_lock<std::mutex>& lock) {
    while (next < count) {
      const std::size_t taken = next++;
      lock.unlock();
      FlushOne(requests[taken], &results[taken]);
      lock.lock();
    }
  }

  void Work() {
    std::unique_lock<std::mutex> lock(mutex);
    unsigned long seen = round;
    for (;;) {
      wake.wait(lock, [&] { return ending || round != seen; });
      if (ending) return;
      seen = round;
      ++working;
      TakeRequests(lock);
      if (--working == 0) done.notify_all();
    }
  }
};

Flusher::Flusher() = default;

Flusher::~Flusher() {
  if (pool_ == nullptr) return;
  {
    std::lock_guard<std::mutex> lock(pool_->mutex);
    pool_->ending = true;
  }
  pool_->wake.notify_all();
  for (std::thread& thread : pool_->threads) thread.join();
  delete pool_;
}

void Flusher::Flush(const FlushRequest* requests, std::size_t count, Status* results) {
  std::size_t first = 0;
  if (!oneAtATime.load() && count >= kFewestForThreads && !slow_) {
    // Flushed one after the other while each comes back at once; the first
    // that waits for the disk sends the rest, and every later flush, to the
    // threads.
    for (; first < count && !slow_; ++first) {
      const auto start = std::chrono::steady_clock::now();
      FlushOne(requests[first], &results[first]);
      slow_ = std::chrono::steady_clock::now() - start > kQuickFlush;
    }
  }
  if (oneAtATime.load() || first == count || count < kFewestForThreads) {
    for (std::size_t i = first; i < count; ++i) FlushOne(requests[i], &results[i]);
    return;
  }
  requests += first;
  results += first;
  count -= first;
  if (pool_ == nullptr) {
    pool_ = new (std::nothrow) Pool;
    try {
      if (pool_ != nullptr) {
        pool_->threads.reserve(kFlushThreads - 1);
        for (std::size_t i = 1; i < kFlushThreads; ++i) {
          pool_->threads.emplace_back([pool = pool_] { pool->Work(); });
        }
      }
    } catch (const std::system_error&) {
      // No more threads to be had: those there are do the work.
    } catch (const std::bad_alloc&) {
    }
  }
  if (pool_ == nullptr) {
    for (std::size_t i = 0; i < count; ++i) FlushOne(requests[i], &results[i]);
    return;
  }
  std::unique_lock<std::mutex> lock(pool_->mutex);
  pool_->requests = requests;
  pool_->results = results;
  pool_->count = count;
  pool_->next = 0;
  ++pool_->round;
  pool_->wake.notify_all();
  pool_->TakeRequests(lock);
  pool_->done.wait(lock, [&] { return pool_->working == 0; });
}

