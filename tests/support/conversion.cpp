#include "support/conversion.h"

#include <algorithm>
#include <cstdint>

namespace support {

Conversion ConvertBytes(const std::vector<char>& version3) {
  MapImage image;
  image.size = static_cast<std::int32_t>(version3.size());
  image.bytes.reset(new char[version3.size()]);
  std::copy(version3.begin(), version3.end(), image.bytes.get());
  const MapStatus status = ConvertMap(image);
  const char* p = image.bytes.get();
  return {status, p == nullptr ? std::vector<char>() : std::vector<char>(p, p + image.size)};
}

}  // namespace support
