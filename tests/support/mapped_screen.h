// The debug screen mapped as the tool maps it, for tests that look at cells.
#pragma once

#include <cstdint>

#include "debug4g/screen_file.h"

namespace support {

// The screen's cells, or nullptr where the screen cannot be had.
inline std::uint16_t* MappedScreen(bool create, debug4g::ScreenProblem* problem = nullptr) {
  std::uint16_t* cells = nullptr;
  return debug4g::MapScreen(create, &cells, problem).ok() ? cells : nullptr;
}

}  // namespace support
