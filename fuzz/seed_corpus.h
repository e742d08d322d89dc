// The inputs the fuzzer starts from: valid maps of every size and the ways
// a map can be cut short, mislabelled or too big for the tables.
#pragma once

#include <string>
#include <vector>

struct SeedInput {
  std::string name;  // a file name that says what the input is
  std::vector<char> bytes;
};

std::vector<SeedInput> SeedInputs();
