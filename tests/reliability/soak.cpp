// The soak: one run of the tool over a folder of generated maps of mixed
// sizes, every map checked afterwards against its in-memory conversion and
// its backup against the original bytes. The same run over a few maps gives
// the tool's peak memory for comparison: it must not grow with the number of
// files, since each map's images are released before the next one is read.
//
//   soak TOOL [MAPS]    (MAPS defaults to 2000; the comparison run takes 10)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <filesystem>
#include <string>
#include <vector>

#include "generator.h"
#include "mapup4/convert.h"
#include "support/conversion.h"
#include "support/scratch.h"
#include "support/tool_run.h"

namespace {

// Memory the file list may add per file (its node and name) on top of the
// largest map's images, and room for allocator rounding. A map's image kept
// by mistake costs far more: the maps average over 20 KiB.
constexpr long kListBytesPerFile = 256;
constexpr long kSlackKibibytes = 1024;

// Mostly typical levels, some bigger ones, and a few anywhere up to the
// table limits. The first map is the largest there can be, so that every
// run holds the same biggest images.
MapShape ShapeFor(std::uint32_t index) {
  if (index == 0) return LargestShape();
  MapShape shape = SmallShape();
  const std::uint32_t kind = index % 20;
  if (kind == 0) return RandomShape(index);
  if (kind < 6) {
    shape.sectors = std::min(1024, shape.sectors * 4);
    shape.walls = std::min(8192, shape.walls * 4);
    shape.sprites = std::min(4096, shape.sprites * 4);
  }
  shape.pskybits = static_cast<int>(index % 9);
  shape.nameLength = static_cast<int>(index % 64);
  return shape;
}

std::string MapName(std::uint32_t index) {
  char name[32];
  std::snprintf(name, sizeof name, "L%05u.MAP", static_cast<unsigned>(index));
  return name;
}

std::vector<char> Converted(const std::vector<char>& version3) {
  support::ConvertedBytes conversion = support::ConvertBytes(version3);
  if (!conversion.converted()) return {};
  return std::move(conversion.bytes);
}

struct SoakResult {
  bool passed = false;
  long peakKibibytes = 0;
};

SoakResult Soak(const std::string& tool, std::uint32_t maps) {
  SoakResult result;
  const support::ScratchFolder folder;
  std::size_t bytes = 0;
  for (std::uint32_t i = 0; i < maps; ++i) {
    const std::vector<char> map = GenerateMap(1000 + i, ShapeFor(i));
    folder.Put(MapName(i), map);
    bytes += map.size();
  }
  std::printf("%u maps of %zu bytes in all\n", maps, bytes);
  // A tenth of a second a map, far beyond what a run takes: more is a hang.
  support::ToolOptions options;
  options.limit = std::chrono::milliseconds(100) * maps;
  const support::ToolRun run = support::RunTool({tool, "*.MAP"}, folder.path(), {}, options);
  result.peakKibibytes = run.peakKibibytes;
  if (run.outlived) {
    std::printf("the run over %u maps was still going after %lld ms\n", maps,
                static_cast<long long>(options.limit.count()));
    return result;
  }
  if (!run.exited || run.exitCode != 0) {
    std::printf("the run over %u maps failed: %s\n", maps, run.output.c_str());
    return result;
  }

  std::uint32_t ok = 0;
  for (std::size_t at = run.output.find("OK.\n"); at != std::string::npos;
       at = run.output.find("OK.\n", at + 1)) {
    ++ok;
  }
  if (ok != maps) {
    std::printf("%u of %u maps reported OK\n", ok, maps);
    return result;
  }
  if (folder.Files().size() != 2 * static_cast<std::size_t>(maps)) {
    std::printf("%zu files in the folder instead of %u\n", folder.Files().size(),
                2 * maps);
    return result;
  }
  for (std::uint32_t i = 0; i < maps; ++i) {
    const std::vector<char> old = GenerateMap(1000 + i, ShapeFor(i));
    std::string backup = folder / MapName(i);
    backup.replace(backup.size() - 3, 3, "MA3");
    if (support::ReadBytes(folder / MapName(i)) != Converted(old) ||
        support::ReadBytes(backup) != old) {
      std::printf("%s: wrong bytes after the run\n", MapName(i).c_str());
      return result;
    }
  }
  result.passed = true;
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: soak TOOL [MAPS]\n");
    return 2;
  }
  const std::uint32_t maps =
      argc == 3 ? static_cast<std::uint32_t>(std::strtoul(argv[2], nullptr, 10)) : 2000;
  const std::uint32_t few = 10;

  // The tool runs in the maps' folder.
  const std::string tool = std::filesystem::absolute(argv[1]).string();
  const SoakResult small = Soak(tool, few);
  const SoakResult large = Soak(tool, maps);
  std::printf("%u maps: peak %ld KiB; %u maps: peak %ld KiB\n", few,
              small.peakKibibytes, maps, large.peakKibibytes);
  if (!small.passed || !large.passed) return 1;

  const long allowed = small.peakKibibytes + kSlackKibibytes +
                       kListBytesPerFile * static_cast<long>(maps) / 1024;
  if (large.peakKibibytes > allowed) {
    std::printf("peak memory grows with the number of files (over %ld KiB)\n",
                allowed);
    return 1;
  }
  std::printf("all %u maps converted and checked\n", maps);
  return 0;
}
