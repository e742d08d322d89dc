/*
 * Copies a map's bytes into an image, converts that and returns the outcome with what the image
 * then holds; the stricter form returns the bytes alone and throws on failure.
 */
#include "support/conversion.h"

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <utility>

namespace support {

ConvertedBytes ConvertBytes(const std::vector<char>& version3) {
  MapImage image;
  image.size = static_cast<std::int32_t>(version3.size());
  image.bytes.reset(new char[version3.size()]);
  std::copy(version3.begin(), version3.end(), image.bytes.get());
  const ::Conversion conversion = ConvertMap(image);
  // Taken after ConvertMap, so pointer and size are those it leaves.
  const char* p = image.bytes.get();
  return {conversion, p == nullptr ? std::vector<char>() : std::vector<char>(p, p + image.size)};
}

std::vector<char> ConvertInMemory(const std::vector<char>& version3) {
  ConvertedBytes conversion = ConvertBytes(version3);
  if (!conversion.converted()) {
    throw std::runtime_error("the map does not convert");
  }
  return std::move(conversion.bytes);
}

}  // namespace support
