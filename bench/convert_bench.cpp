// The in-memory conversion of a generated map, timed call by call, with a
// memcpy of the version-4 image's size timed in the same loop as the
// yardstick. The counter time_vs_memcpy is the conversion's time over that
// copy's.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "generator.h"
#include "mapup4/convert.h"
#include "stopwatch.h"

namespace {

constexpr std::uint32_t kSeed = 4;

// A fresh copy of the version-3 bytes, as the pass hands them over after
// loading the file.
MapImage LoadedImage(const std::vector<char>& version3) {
  MapImage image;
  image.size = static_cast<std::int32_t>(version3.size());
  image.bytes.reset(new char[version3.size()]);
  std::memcpy(image.bytes.get(), version3.data(), version3.size());
  return image;
}

// Times a memcpy of `size` bytes between two warm buffers.
class CopyYardstick {
 public:
  explicit CopyYardstick(std::size_t size) : from_(size, 1), to_(size) {}

  void Run() {
    watch_.Time([&] {
      std::memcpy(to_.data(), from_.data(), from_.size());
      benchmark::ClobberMemory();
    });
  }

  double Total() const { return watch_.Total(); }

 private:
  std::vector<char> from_;
  std::vector<char> to_;
  Stopwatch watch_;
};

void ReportAgainstCopy(benchmark::State& state, std::int32_t outputSize,
                       const Stopwatch& conversion, const CopyYardstick& copy) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * outputSize);
  state.counters["output_bytes"] = outputSize;
  state.counters["time_vs_memcpy"] = conversion.Total() / copy.Total();
}

// ConvertMap whole: decoding, encoding and the CRC-32 trailer.
void ConvertWhole(benchmark::State& state, const MapShape& shape) {
  const std::vector<char> version3 = GenerateMap(kSeed, shape);
  MapImage probe = LoadedImage(version3);
  if (ConvertMap(probe) != MapStatus::kConverted) {
    state.SkipWithError("the generated map does not convert");
    return;
  }
  Stopwatch conversion;
  CopyYardstick copy(static_cast<std::size_t>(probe.size));
  for (auto _ : state) {
    MapImage image = LoadedImage(version3);
    state.SetIterationTime(conversion.Time([&] { benchmark::DoNotOptimize(ConvertMap(image)); }));
    copy.Run();
  }
  ReportAgainstCopy(state, probe.size, conversion, copy);
}

void BM_ConvertMap_Largest(benchmark::State& state) { ConvertWhole(state, LargestShape()); }
void BM_ConvertMap_Small(benchmark::State& state) { ConvertWhole(state, SmallShape()); }

BENCHMARK(BM_ConvertMap_Largest)->UseManualTime();
BENCHMARK(BM_ConvertMap_Small)->UseManualTime();

}  // namespace
