// Times single calls for benchmarks that set their own iteration time, so
// that setup inside the loop (a fresh input copy) stays out of the figure and
// a yardstick can be timed in the same loop as the code it is compared with.
#pragma once

#include <chrono>

class Stopwatch {
 public:
  // Runs `work` once and adds its duration to the total.
  template <typename Work>
  double Time(Work&& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    total_ += elapsed.count();
    return elapsed.count();
  }

  double Total() const { return total_; }

 private:
  double total_ = 0;
};
