// CRC-32 of 1 MiB against zlib's crc32 and against a memcpy of the same
// bytes, all timed in the same loop. The counter time_vs_zlib is our time over
// zlib's: at most 1 means at least as fast; time_vs_memcpy near 1 means the
// CRC runs at the speed of memory.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "crc32/crc32.h"
#include "crc32/crc32_testing.h"
#include "stopwatch.h"

namespace {

// One length serves the checksum calls and the copy. It is also the upper bound for the lengths
// given to CrcAtLength, which reads from RandomRun's buffer without comparing its length with the
// buffer's.
constexpr std::uint32_t kRunBytes = 1 << 20;

// The bytes are made on the first call and then kept, so each method works on the same data and
// the filling stays out of the timed loops. The fixed seed gives the same bytes on each run.
const std::vector<unsigned char>& RandomRun() {
  static const std::vector<unsigned char> bytes = [] {
    std::mt19937 random(7);
    std::vector<unsigned char> run(kRunBytes);
    for (auto& b : run) b = static_cast<unsigned char>(random());
    return run;
  }();
  return bytes;
}

// The method comes in as a function pointer, so each one is timed through the same kind of call.
void CompareWithZlib(benchmark::State& state, std::uint32_t (*crc)(const void*, std::uint32_t)) {
  const std::vector<unsigned char>& run = RandomRun();
  // This comparison comes before any timing, so a method with a wrong checksum ends as a failed
  // benchmark instead of showing a speed. zlib's function takes a starting value first, which is 0
  // for a new checksum.
  if (crc(run.data(), kRunBytes) != crc32(0, run.data(), kRunBytes)) {
    state.SkipWithError("the CRC differs from zlib's");
    return;
  }
  std::vector<unsigned char> copy(kRunBytes);
  Stopwatch ours;
  Stopwatch zlib;
  Stopwatch memcpyTime;
  for (auto _ : state) {
    // Only this duration becomes the iteration's time. The two yardsticks below gather theirs in
    // stopwatches of their own and show up only in the counters.
    state.SetIterationTime(ours.Time([&] { benchmark::DoNotOptimize(crc(run.data(), kRunBytes)); }));
    zlib.Time([&] { benchmark::DoNotOptimize(crc32(0, run.data(), kRunBytes)); });
    memcpyTime.Time([&] {
      std::memcpy(copy.data(), run.data(), kRunBytes);
      // Without the clobber the compiler could drop the copy, since nothing reads its target.
      benchmark::ClobberMemory();
    });
  }
  const double bytes = static_cast<double>(state.iterations()) * kRunBytes;
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kRunBytes);
  state.counters["time_vs_zlib"] = ours.Total() / zlib.Total();
  state.counters["time_vs_memcpy"] = ours.Total() / memcpyTime.Total();
  // Total bytes over total seconds is already a rate, so a plain counter is used: 1,000 iterations
  // in 0.1 s give 1,048,576,000 / 0.1, about 10.5 GB/s.
  state.counters["zlib_bytes_per_second"] = benchmark::Counter(bytes / zlib.Total());
  state.counters["memcpy_bytes_per_second"] = benchmark::Counter(bytes / memcpyTime.Total());
}

void BM_Crc32(benchmark::State& state) { CompareWithZlib(state, CRC32); }

void BM_Crc32Portable(benchmark::State& state) { CompareWithZlib(state, Crc32Portable); }

void BM_Crc32CarryLess(benchmark::State& state) {
  // The test has to come before CompareWithZlib, which calls the method at once to compare
  // checksums; a CPU without the instructions would stop the whole program there.
  if (!CpuHasCarryLessMultiply()) {
    state.SkipWithError("this CPU has no carry-less multiply");
    return;
  }
  CompareWithZlib(state, Crc32CarryLess);
}

void BM_Crc32CarryLess256(benchmark::State& state) {
  if (!CpuHasCarryLess256()) {
    state.SkipWithError("this CPU has no 256-bit carry-less multiply");
    return;
  }
  CompareWithZlib(state, Crc32CarryLess256);
}

void BM_Crc32CarryLess512(benchmark::State& state) {
  if (!CpuHasCarryLess512()) {
    state.SkipWithError("this CPU has no 512-bit carry-less multiply");
    return;
  }
  CompareWithZlib(state, Crc32CarryLess512);
}

// Manual time is required for these five: the loop body also runs zlib and memcpy, which the
// library's own timer would count in.
BENCHMARK(BM_Crc32)->UseManualTime();
BENCHMARK(BM_Crc32Portable)->UseManualTime();
BENCHMARK(BM_Crc32CarryLess)->UseManualTime();
BENCHMARK(BM_Crc32CarryLess256)->UseManualTime();
BENCHMARK(BM_Crc32CarryLess512)->UseManualTime();

// Each method, and the one CRC32 chooses, at the lengths the tool meets (a
// small map's parts up to the largest map), so that the choosing itself shows
// where it costs more than the folding.
void CrcAtLength(benchmark::State& state, bool cpuHasIt,
                 std::uint32_t (*crc)(const void*, std::uint32_t)) {
  if (!cpuHasIt) {
    state.SkipWithError("this CPU lacks the method");
    return;
  }
  const auto length = static_cast<std::uint32_t>(state.range(0));
  const unsigned char* data = RandomRun().data();
  // The loop holds nothing but the call, so the library's own timer is used here. Passing the
  // pointer through DoNotOptimize keeps the compiler from computing the checksum once and reusing
  // it for later iterations.
  for (auto _ : state) {
    benchmark::DoNotOptimize(data);
    benchmark::DoNotOptimize(crc(data, length));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * length);
}

void BM_Crc32AtLength(benchmark::State& state) { CrcAtLength(state, true, CRC32); }
void BM_PortableAtLength(benchmark::State& state) { CrcAtLength(state, true, Crc32Portable); }
void BM_CarryLessAtLength(benchmark::State& state) {
  CrcAtLength(state, CpuHasCarryLessMultiply(), Crc32CarryLess);
}
void BM_CarryLess256AtLength(benchmark::State& state) {
  CrcAtLength(state, CpuHasCarryLess256(), Crc32CarryLess256);
}
void BM_CarryLess512AtLength(benchmark::State& state) {
  CrcAtLength(state, CpuHasCarryLess512(), Crc32CarryLess512);
}

void Lengths(benchmark::internal::Benchmark* b) {
  // Each length becomes a separate run and reaches CrcAtLength as range(0). The last one equals
  // kRunBytes; a longer one would read past the buffer.
  for (const int length : {64, 256, 1 << 10, 4 << 10, 64 << 10, 1 << 20}) b->Arg(length);
}

BENCHMARK(BM_Crc32AtLength)->Apply(Lengths);
BENCHMARK(BM_PortableAtLength)->Apply(Lengths);
BENCHMARK(BM_CarryLessAtLength)->Apply(Lengths);
BENCHMARK(BM_CarryLess256AtLength)->Apply(Lengths);
BENCHMARK(BM_CarryLess512AtLength)->Apply(Lengths);

}  // namespace
