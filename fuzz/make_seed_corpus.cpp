// Writes the fuzzer's seed inputs into a folder, one file each.
#include <cstdio>
#include <fstream>
#include <string>

#include "seed_corpus.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_seed_corpus FOLDER\n");
    return 2;
  }
  int written = 0;
  for (const SeedInput& seed : SeedInputs()) {
    const std::string path = std::string(argv[1]) + "/" + seed.name;
    // Truncating replaces a seed left by an earlier run. The folder has to exist, because opening
    // a file does not create it.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(seed.bytes.data(), static_cast<std::streamsize>(seed.bytes.size()));
    // A failed open also leaves the stream in a failed state, so one test covers opening and
    // writing.
    if (!out) {
      std::fprintf(stderr, "cannot write %s\n", path.c_str());
      return 1;
    }
    ++written;
  }
  std::printf("%d seed inputs in %s\n", written, argv[1]);
  return 0;
}
