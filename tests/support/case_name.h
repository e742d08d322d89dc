// The name a table of cases gives each of its tests: the case's `name`,
// written as a test name must be (letters, digits and underscores), so that
// a listing, a filter and a failure say which case it is, the same on every
// run. Given as the last argument of INSTANTIATE_TEST_SUITE_P:
//
//   INSTANTIATE_TEST_SUITE_P(Table, SomeTest, testing::ValuesIn(kCases), support::CaseName());
//
// Each case type also has a PrintTo that writes the same name, for the
// lines where GoogleTest shows the parameter itself.
#pragma once

#include <gtest/gtest.h>

#include <string>

namespace support {

struct CaseName {
  template <typename Case>
  std::string operator()(const testing::TestParamInfo<Case>& info) const {
    return std::string(info.param.name);
  }
};

}  // namespace support
