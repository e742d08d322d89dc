// The end of the program and of the interruptions, the same on every system
// over the two steps that differ (os.h): what was printed is written out
// first, so that no request to stop and no exit loses it. The pauses that
// heed a request to stop, over the system's sleep.
#include <cstdio>
#include <cstdlib>

#include "platform/os.h"
#include "platform/platform.h"

namespace platform {

void EndForInterruption() {
  std::fflush(stdout);
  os::EndAsRequested();
}

void StopCatchingInterruptions() {
  // What the run printed must not be lost to a request that now ends the
  // program at once, before the buffers are written out at its end.
  std::fflush(stdout);
  os::StopNotingRequests();
  if (Interrupted()) EndForInterruption();
}

void Pause(int milliseconds) {
  // In steps, so that a request to stop is heeded at once.
  constexpr int kStep = 20;
  for (int left = milliseconds; left > 0 && !Interrupted(); left -= kStep) {
    os::Sleep(left < kStep ? left : kStep);
  }
}

void Exit(int code) {
  // A run that the user stopped ends as stopped, even where it ends at a
  // failure that came meanwhile.
  if (Interrupted()) EndForInterruption();
  std::fflush(stdout);
  std::exit(code);
}

}  // namespace platform
