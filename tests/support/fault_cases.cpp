/*
 * Small helpers that put a fault case's expectations into comparable form: the folder's end state,
 * the text and names of fault lists, and the first line of a failed run's errors. They share no
 * state, so cases may call them in any order.
 */
#include "support/fault_cases.h"

#include <gtest/gtest.h>

#include <cctype>

namespace fault_cases {

Left LeftAfter(After after) {
  switch (after) {
    case After::kConverted:
      return {true, true, false};
    case After::kBackupLeft:
      return {false, true, false};
    case After::kConvertedTemporaryLeft:
      return {true, true, true};
    case After::kUnchanged:
      break;
  }
  return {false, false, false};
}

std::string Fail(const std::string& step, unsigned long error) {
  return step + ":fail:" + std::to_string(error);
}

bool IsOnTheFolder(const std::string& step) {
  // Without a colon, find gives npos, which plus one wraps to 0: the whole step is compared.
  const std::string file = step.substr(step.find(':') + 1);
  return file == "folder" || file == "map" || file == "backup" || file == "temporary" ||
         file == "copy";
}

std::vector<std::string> Entries(const std::string& faults) {
  std::vector<std::string> entries;
  std::string list = faults;
  while (!list.empty()) {
    const std::string entry = list.substr(0, list.find(','));
    // Takes the comma along when one follows: "a,b" leaves "b", and "a," leaves nothing, so no
    // empty entry comes last.
    list.erase(0, entry.size() + (entry.size() < list.size() ? 1 : 0));
    entries.push_back(entry);
  }
  return entries;
}

std::string CaseName(const std::string& faults) {
  std::string name = faults.empty() ? "none" : faults;
  for (char& c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return name;
}

void ExpectReasonLine(const std::string& errors, const std::string& reason, const char* names) {
  const std::string line = errors.substr(0, errors.find('\n') + 1);
  ASSERT_EQ(0u, line.rfind("mapup4: ", 0)) << errors;
  // Keeps the subtractions below from wrapping; 8 is the length of "mapup4: ".
  ASSERT_GE(line.size(), 8 + reason.size()) << errors;
  EXPECT_EQ(reason, line.substr(line.size() - reason.size()));
  // And it names the file the failed call was about.
  ASSERT_NE(nullptr, names);
  std::string named = line.substr(8, line.size() - 8 - reason.size());
  if (std::string(names) == kTemporary && named.size() == std::string(kTemporary).size()) {
    // The fresh part starts after "LEVEL1.MAP.mapup4-", 18 characters in.
    named.replace(18, 8, "XXXXXXXX");
  }
  EXPECT_EQ(names, named) << errors;
}

}  // namespace fault_cases
