// The debug screen mapped as the tool maps it, for tests that look at cells.
#pragma once

#include <cstdint>

#include "debug4g/screen_file.h"

namespace support {

// The screen as the tests know it, apart from the program's own constants:
// 25 rows of 80 cells, each cell a character and its attribute (4,000 bytes).
constexpr int kScreenColumns = 80;
constexpr int kScreenRows = 25;
constexpr int kScreenCells = kScreenColumns * kScreenRows;

// The screen's cells, or nullptr where the screen cannot be had.
inline std::uint16_t* MappedScreen(bool create, debug4g::ScreenProblem* problem = nullptr) {
  std::uint16_t* cells = nullptr;
  return debug4g::MapScreen(create, &cells, problem).ok() ? cells : nullptr;
}

}  // namespace support
