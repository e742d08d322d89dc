// mapgen: writes a generated version-3 map.
//
//   mapgen [--seed N] [--shape small|largest|random] [--name TEXT]
//          [--author TEXT] OUT.MAP
//
// The same seed and shape give the same bytes on every system. --name and
// --author replace the random texts with readable ones. Prints nothing on
// success; a usage error or a failed write ends with exit code 2 or 1.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "generator.h"

namespace {

// Where the two texts begin in a version-3 map: after the 6-byte header and
// the 36-byte info block, whose lengths sit at offsets 28 and 29.
constexpr std::size_t kTextOffset = 6 + 36;
constexpr std::size_t kMaxText = 63;

[[noreturn]] void Usage(const char* problem) {
  std::fprintf(stderr,
               "mapgen: %s\nusage: mapgen [--seed N] [--shape small|largest|random] "
               "[--name TEXT] [--author TEXT] OUT.MAP\n",
               problem);
  std::exit(2);
}

bool ParseSeed(const char* text, std::uint32_t* seed) {
  char* end = nullptr;
  const unsigned long value = std::strtoul(text, &end, 0);
  if (*text == '\0' || *end != '\0' || value > 0xFFFFFFFFul) return false;
  *seed = static_cast<std::uint32_t>(value);
  return true;
}

// Writes `text` over the random characters of the same length.
void PutText(std::vector<char>* map, std::size_t offset, const std::string& text) {
  std::memcpy(map->data() + offset, text.data(), text.size());
}

}  // namespace

int main(int argc, char* argv[]) {
  std::uint32_t seed = 1;
  std::string shapeName = "small";
  const char* name = nullptr;
  const char* author = nullptr;
  const char* out = nullptr;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool hasValue = i + 1 < argc;
    if (arg == "--seed" && hasValue) {
      if (!ParseSeed(argv[++i], &seed)) Usage("the seed must be a number below 2^32");
    } else if (arg == "--shape" && hasValue) {
      shapeName = argv[++i];
    } else if (arg == "--name" && hasValue) {
      name = argv[++i];
    } else if (arg == "--author" && hasValue) {
      author = argv[++i];
    } else if (arg.compare(0, 2, "--") == 0 || out != nullptr) {
      Usage(("unexpected argument " + arg).c_str());
    } else {
      out = argv[i];
    }
  }
  if (out == nullptr) Usage("no output file given");

  MapShape shape;
  if (shapeName == "small") {
    shape = SmallShape();
  } else if (shapeName == "largest") {
    shape = LargestShape();
  } else if (shapeName == "random") {
    shape = RandomShape(seed);
  } else {
    Usage(("unknown shape " + shapeName).c_str());
  }
  const std::string nameText = name != nullptr ? name : "";
  const std::string authorText = author != nullptr ? author : "";
  if (nameText.size() > kMaxText || authorText.size() > kMaxText) {
    Usage("a name or author holds at most 63 characters");
  }
  if (name != nullptr) shape.nameLength = static_cast<int>(nameText.size());
  if (author != nullptr) shape.authorLength = static_cast<int>(authorText.size());

  std::vector<char> map = GenerateMap(seed, shape);
  if (name != nullptr) PutText(&map, kTextOffset, nameText);
  if (author != nullptr) {
    PutText(&map, kTextOffset + static_cast<std::size_t>(shape.nameLength) + 1,
            authorText);
  }

  std::FILE* file = std::fopen(out, "wb");
  if (file == nullptr) {
    std::fprintf(stderr, "mapgen: cannot create %s\n", out);
    return 1;
  }
  const bool written = std::fwrite(map.data(), 1, map.size(), file) == map.size();
  if (std::fclose(file) != 0 || !written) {
    std::fprintf(stderr, "mapgen: cannot write %s\n", out);
    std::remove(out);
    return 1;
  }
  return 0;
}
