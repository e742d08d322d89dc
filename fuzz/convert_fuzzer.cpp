// Fuzzes the in-memory conversion. Every input must be converted into a
// well-formed version-4 image of the predicted size, skipped untouched, or
// refused or reported as cut short with one report naming the element where
// that happened. Anything else, and any crash, is a finding.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "conversion_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string finding = CheckConversion(data, size);
  if (!finding.empty()) {
    std::fprintf(stderr, "finding: %s\n", finding.c_str());
    std::abort();
  }
  return 0;
}
