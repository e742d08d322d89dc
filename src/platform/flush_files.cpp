// Several files forced to disk at once, the same on every system over each
// system's flush of one file.
#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "platform/system_calls.h"

namespace platform {

namespace {

// Enough flushes under way for a file system to gather them into one
// commit; more only wait in the same queue.
constexpr std::size_t kFlushThreads = 16;

// Whether the flushes go one after the other: a fact of the process, as the
// table of system calls is (system_calls.h).
std::atomic<bool> oneAtATime{false};

void FlushOne(const FlushRequest& request, Status* result) {
  *result = request.readOnly ? FlushReadFile(request.file) : FlushFile(request.file);
}

}  // namespace

namespace system_calls {

void FlushOneAtATime(bool one) { oneAtATime.store(one); }
bool FlushesOneAtATime() { return oneAtATime.load(); }

}  // namespace system_calls

void FlushFiles(const FlushRequest* requests, std::size_t count, Status* results) {
  const std::size_t helpers =
      oneAtATime.load() || count < 2 ? 0 : std::min(count, kFlushThreads) - 1;
  std::atomic<std::size_t> next{0};
  auto work = [&] {
    for (std::size_t i = next++; i < count; i = next++) FlushOne(requests[i], &results[i]);
  };
  std::vector<std::thread> threads;
  try {
    threads.reserve(helpers);
    for (std::size_t i = 0; i < helpers; ++i) threads.emplace_back(work);
  } catch (const std::system_error&) {
    // No more threads to be had: the calling thread does the rest.
  } catch (const std::bad_alloc&) {
  }
  work();
  for (std::thread& thread : threads) thread.join();
}

}  // namespace platform
