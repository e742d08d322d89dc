// A reader of both map containers that shares nothing with the converter:
// it predicts how the conversion of a version-3 image must end, and walks a
// version-4 image element by element. The fuzzer holds the converter to it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// What a map holds, counted the same way in both versions.
struct ElementCounts {
  int nameLength = 0;    // characters before the name's first zero byte
  int authorLength = 0;  // likewise for the author
  int skyCount = 0;
  int sectors = 0;
  int walls = 0;
  int sprites = 0;
  int xsectors = 0;  // records that carry an extension record
  int xwalls = 0;
  int xsprites = 0;

  bool operator==(const ElementCounts& other) const;
};

std::string Describe(const ElementCounts& counts);

// How the conversion of an image ends.
enum class ConversionEnd {
  kConverted,  // a version-4 image
  kSkipped,    // not a version-3 map: left as it is
  kRefused,    // beyond the table limits: "MAP", code = element number
  kOverflow,   // ends inside an element: "IOB", code = element number
};

const char* Describe(ConversionEnd end);

struct Expectation {
  ConversionEnd end = ConversionEnd::kOverflow;
  int code = 0;  // element number of a refusal or an overflow
  ElementCounts counts;
  std::int64_t version4Size = 0;  // by the size formula, when converted
};

// How the conversion of the version-3 image `data` must end.
Expectation ExpectConversion(const unsigned char* data, std::size_t size);

// Walks a version-4 image to its trailer. False, with `problem` set, unless
// every element is whole, the trailer is its last four bytes and holds the
// CRC-32 of all the others.
bool ReadVersion4(const unsigned char* data, std::size_t size,
                  ElementCounts* counts, std::string* problem);
