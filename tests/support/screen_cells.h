// The debug screen's cells as the tests leave and read them: rows of text,
// every cell in the normal attribute.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "support/in_process.h"
#include "support/mapped_screen.h"
#include "support/scratch.h"

namespace support {

// Rows given by number, every other row blank.
using ScreenText = std::map<int, std::string>;

// The whole screen that `rows` stands for, row by row.
inline std::vector<std::string> Padded(const ScreenText& rows) {
  std::vector<std::string> screen(kScreenRows,
                                  std::string(kScreenColumns, ' '));
  for (const auto& [row, text] : rows) screen.at(row).replace(0, text.size(), text);
  return screen;
}

// Leaves `c` in every cell of the screen, as an earlier run would.
inline void FillScreen(char c) {
  std::uint16_t* cells = support::MappedScreen(true);
  ASSERT_NE(cells, nullptr);
  for (int i = 0; i < kScreenCells; ++i) {
    cells[i] = static_cast<std::uint16_t>(0x0700 | c);
  }
}

// The screen's characters row by row, or nothing where there is no screen;
// every cell must carry the normal attribute.
inline std::vector<std::string> ScreenRows() {
  const std::uint16_t* cells = support::MappedScreen(false);
  if (cells == nullptr) return {};
  std::vector<std::string> rows;
  for (int row = 0; row < kScreenRows; ++row) {
    std::string text;
    for (int column = 0; column < kScreenColumns; ++column) {
      const std::uint16_t cell = cells[row * kScreenColumns + column];
      EXPECT_EQ(cell >> 8, 0x07) << "row " << row << " column " << column;
      text += static_cast<char>(cell & 0xff);
    }
    rows.push_back(text);
  }
  return rows;
}

// A test whose screen file lies in a scratch folder of its own, with a file
// there for a death test's child to print into.
class PrivateScreenTest : public testing::Test {
 protected:
  PrivateScreenTest() : screen_(folder_.path()) {}

  std::string StdoutPath() const { return folder_ / "stdout"; }

  ScratchFolder folder_;
  ScreenInFolder screen_;
};

}  // namespace support
