// A program that never ends by itself: it sleeps until it is ended. The
// child with which the tests show that the harness ends a child that
// outlives its limit, whatever becomes of its output.
#include <chrono>
#include <thread>

int main() {
  for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}
