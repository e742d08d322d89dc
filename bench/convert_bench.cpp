// The in-memory conversion of a generated map, timed call by call, with a
// memcpy of the version-4 image's size timed in the same loop as the
// yardstick. The counter time_vs_memcpy is the conversion's time over that
// copy's. ConvertMap is measured whole; the conversion without the CRC-32 is
// measured as its stages, together and one by one.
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

// A generated map decoded once, so that its version-4 size is known before
// the timing starts.
struct ProbedMap {
  std::vector<char> version3;
  std::int32_t inputSize = 0;
  DecodedMap decoded{};
  std::int32_t outputSize = 0;
};

// False, with the benchmark marked failed, when the map does not decode.
bool DecodeProbe(benchmark::State& state, const MapShape& shape, ProbedMap* map) {
  map->version3 = GenerateMap(kSeed, shape);
  map->inputSize = static_cast<std::int32_t>(map->version3.size());
  const DecodeResult probe = DecodeMap(map->version3.data(), map->inputSize);
  if (!probe.converted()) {
    state.SkipWithError("the generated map does not decode");
    return false;
  }
  map->decoded = probe.map;
  map->outputSize = Version4Size(map->decoded);
  return true;
}

// ConvertMap whole: decoding, encoding and the CRC-32 trailer.
void ConvertWhole(benchmark::State& state, const MapShape& shape) {
  const std::vector<char> version3 = GenerateMap(kSeed, shape);
  MapImage probe = LoadedImage(version3);
  if (!ConvertMap(probe).converted()) {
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

// Decoding, sizing and encoding, as ConvertMap runs them (the version-4
// block allocated anew each time, on pages that glibc hands back warm),
// without the trailer's CRC-32.
void ConvertWithoutCrc(benchmark::State& state, const MapShape& shape) {
  ProbedMap map;
  if (!DecodeProbe(state, shape, &map)) return;
  Stopwatch conversion;
  CopyYardstick copy(static_cast<std::size_t>(map.outputSize));
  for (auto _ : state) {
    state.SetIterationTime(conversion.Time([&] {
      const DecodeResult decoded = DecodeMap(map.version3.data(), map.inputSize);
      const std::int32_t size = Version4Size(decoded.map);
      std::unique_ptr<char[]> out(new char[size]);
      benchmark::DoNotOptimize(EncodeMapBody(decoded.map, out.get(), size));
    }));
    copy.Run();
  }
  ReportAgainstCopy(state, map.outputSize, conversion, copy);
}

// Each stage alone, to see where the time of the conversion goes.
void DecodeOnly(benchmark::State& state, const MapShape& shape) {
  ProbedMap map;
  if (!DecodeProbe(state, shape, &map)) return;
  Stopwatch decoding;
  CopyYardstick copy(static_cast<std::size_t>(map.outputSize));
  for (auto _ : state) {
    state.SetIterationTime(decoding.Time(
        [&] { benchmark::DoNotOptimize(DecodeMap(map.version3.data(), map.inputSize)); }));
    copy.Run();
  }
  ReportAgainstCopy(state, map.outputSize, decoding, copy);
}

void EncodeOnly(benchmark::State& state, const MapShape& shape) {
  ProbedMap map;
  if (!DecodeProbe(state, shape, &map)) return;
  std::vector<char> out(static_cast<std::size_t>(map.outputSize));
  Stopwatch encoding;
  CopyYardstick copy(out.size());
  for (auto _ : state) {
    state.SetIterationTime(encoding.Time([&] {
      benchmark::DoNotOptimize(
          EncodeMapBody(map.decoded, out.data(), Version4Size(map.decoded)));
      benchmark::ClobberMemory();
    }));
    copy.Run();
  }
  ReportAgainstCopy(state, map.outputSize, encoding, copy);
}

// Maps converted one after another, in order, each from a fresh copy as the
// pass hands it over (the series), against the same map converted again at
// once (warm: its table entries, its blocks and its branches just used). The
// counter series_vs_warm is the series' time over the warm conversions';
// the manual time is the series'. The maps are the random shapes of seeds 1
// to kSeriesMaps, some 75 MB of version-3 bytes, more than the caches hold,
// so that each map meets the caches as the one before it left them.
constexpr std::uint32_t kSeriesMaps = 256;

void ConvertSeries(benchmark::State& state) {
  std::vector<std::vector<char>> maps;
  for (std::uint32_t seed = 1; seed <= kSeriesMaps; ++seed) {
    maps.push_back(GenerateMap(seed, RandomShape(seed)));
  }
  Stopwatch series;
  Stopwatch warm;
  std::size_t next = 0;
  std::int64_t outputBytes = 0;
  for (auto _ : state) {
    const std::vector<char>& version3 = maps[next];
    next = (next + 1) % maps.size();
    MapImage image = LoadedImage(version3);
    Conversion conversion;
    state.SetIterationTime(series.Time([&] { conversion = ConvertMap(image); }));
    if (!conversion.converted()) {
      state.SkipWithError("a generated map does not convert");
      return;
    }
    outputBytes += image.size;
    MapImage again = LoadedImage(version3);
    warm.Time([&] { benchmark::DoNotOptimize(ConvertMap(again)); });
  }
  state.SetBytesProcessed(outputBytes);
  state.counters["series_vs_warm"] = series.Total() / warm.Total();
}

// Random: a map of the random shape (RandomShape(4): 17 of 30 sectors, 689
// of 3,183 walls and 980 of 2,253 sprites extended), whose records carry
// their extension records or not in no order. In Largest every record has one, and the few
// records of Small the processor learns by heart over the iterations: both
// hide what an unpredictable branch per record costs a real batch.
BENCHMARK(ConvertSeries)->UseManualTime();
BENCHMARK_CAPTURE(ConvertWhole, Largest, LargestShape())->UseManualTime();
BENCHMARK_CAPTURE(ConvertWhole, Small, SmallShape())->UseManualTime();
BENCHMARK_CAPTURE(ConvertWhole, Random, RandomShape(kSeed))->UseManualTime();
BENCHMARK_CAPTURE(ConvertWithoutCrc, Largest, LargestShape())->UseManualTime();
BENCHMARK_CAPTURE(ConvertWithoutCrc, Small, SmallShape())->UseManualTime();
BENCHMARK_CAPTURE(ConvertWithoutCrc, Random, RandomShape(kSeed))->UseManualTime();
BENCHMARK_CAPTURE(DecodeOnly, Largest, LargestShape())->UseManualTime();
BENCHMARK_CAPTURE(DecodeOnly, Small, SmallShape())->UseManualTime();
BENCHMARK_CAPTURE(DecodeOnly, Random, RandomShape(kSeed))->UseManualTime();
BENCHMARK_CAPTURE(EncodeOnly, Largest, LargestShape())->UseManualTime();
BENCHMARK_CAPTURE(EncodeOnly, Small, SmallShape())->UseManualTime();
BENCHMARK_CAPTURE(EncodeOnly, Random, RandomShape(kSeed))->UseManualTime();

}  // namespace
