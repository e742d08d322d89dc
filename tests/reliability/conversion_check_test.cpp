// The fuzzer's checks, run in the ordinary suite: every seed input must pass
// them, the seeds must reach every way a conversion can end, and the checks
// must catch a conversion that goes wrong in any of the ways they look for.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "conversion_check.h"
#include "map_reader.h"
#include "seed_corpus.h"
#include "support/case_name.h"

namespace {

// Runs the conversion checks over the seed corpus in two ways. The SeedInputs tests go through all
// the seeds, checking each conversion and then collecting the outcomes the reader expects. The
// SpoiltConversion tests turn the checks on themselves: a seed is picked by name and converted,
// the judge must accept the run, then a Fault alters that run in memory and the same judge must
// object with the expected words.
const unsigned char* Bytes(const SeedInput& seed) {
  return reinterpret_cast<const unsigned char*>(seed.bytes.data());
}

// The seeds are built once, on the first call, and never changed, so the returned reference stays
// good for the whole program. A misspelt name throws instead of handing back some other seed.
const SeedInput& Seed(const std::string& name) {
  static const std::vector<SeedInput> seeds = SeedInputs();
  for (const SeedInput& seed : seeds) {
    if (seed.name == name) return seed;
  }
  throw std::runtime_error("no seed " + name);
}

TEST(SeedInputs, EveryOneConvertsAsTheIndependentReaderPredicts) {
  for (const SeedInput& seed : SeedInputs()) {
    EXPECT_EQ(CheckConversion(Bytes(seed), seed.bytes.size()), "") << seed.name;
  }
}

TEST(SeedInputs, ReachEveryOutcomeAndEveryElementThatCanRunOut) {
  // Codes grouped by how the conversion ends. Asking for an end that no seed reached yields an
  // empty list, so the expectations below fail cleanly.
  std::map<ConversionEnd, std::vector<int>> codes;
  for (const SeedInput& seed : SeedInputs()) {
    const Expectation expected = ExpectConversion(Bytes(seed), seed.bytes.size());
    codes[expected.end].push_back(expected.code);
  }
  EXPECT_FALSE(codes[ConversionEnd::kConverted].empty());
  EXPECT_FALSE(codes[ConversionEnd::kSkipped].empty());
  for (const int element : {2, 6, 10, 13}) {
    EXPECT_NE(std::count(codes[ConversionEnd::kRefused].begin(),
                         codes[ConversionEnd::kRefused].end(), element),
              0)
        << "no seed is refused at element " << element;
  }
  // For a refusal and an overflow alike the code is the element's number; here each of 1 to 15
  // must turn up at least once.
  for (int element = 1; element <= 15; ++element) {
    EXPECT_NE(std::count(codes[ConversionEnd::kOverflow].begin(),
                         codes[ConversionEnd::kOverflow].end(), element),
              0)
        << "no seed runs out at element " << element;
  }
}

struct Fault {
  const char* name;
  const char* seed;
  // Alters the finished run in place. The seed's bytes stay as they were, so the judge's
  // expectation does not move.
  std::function<void(ConversionRun*)> spoil;
  const char* finding;  // a part of what the judge must say
};

// googletest prints a parameter through this, giving the name in place of a dump of the struct's
// bytes.
void PrintTo(const Fault& fault, std::ostream* out) { *out << fault.name; }

class SpoiltConversion : public ::testing::TestWithParam<Fault> {};

TEST_P(SpoiltConversion, IsAFinding) {
  const Fault& fault = GetParam();
  const SeedInput& seed = Seed(fault.seed);
  ConversionRun run = RunConversion(Bytes(seed), seed.bytes.size());
  // Stops here if the untouched run already has a finding, which could otherwise pass for the
  // fault's own.
  ASSERT_EQ(JudgeConversion(Bytes(seed), seed.bytes.size(), run), "");
  fault.spoil(&run);
  EXPECT_NE(JudgeConversion(Bytes(seed), seed.bytes.size(), run).find(fault.finding),
            std::string::npos)
      << JudgeConversion(Bytes(seed), seed.bytes.size(), run);
}

// Entries that use reports.front() need a seed whose run leaves a report, since front() on an
// empty list is undefined.
std::vector<Fault> Faults() {
  return {
      {"CrcByteFlipped", "valid-varied",
       [](ConversionRun* run) { run->image.back() ^= 1; }, "CRC-32"},
      {"OneByteShort", "valid-varied",
       [](ConversionRun* run) { run->image.pop_back(); }, "bytes instead of"},
      {"SectorCountChanged", "valid-varied",
       [](ConversionRun* run) { --run->image[6 + 33]; }, "unreadable"},
      {"NameTerminatorLost", "valid-varied",
       [](ConversionRun* run) { run->image[6 + 39 + 5] = 'x'; }, "zero byte"},
      {"VersionNotFour", "valid-varied",
       [](ConversionRun* run) { run->image[5] = 3; }, "header"},
      {"SkippedInstead", "valid-varied",
       [](ConversionRun* run) { run->conversion.status = MapStatus::kNotVersion3; },
       "for a map that converts"},
      {"ReportOnSuccess", "valid-varied",
       [](ConversionRun* run) { run->reports.push_back({"IOB", 16, "x"}); },
       "for a map that converts"},
      {"SkippedImageChanged", "major-4",
       [](ConversionRun* run) { run->image[10] ^= 1; }, "changed"},
      {"WrongOverflowElement", "truncated-50",
       [](ConversionRun* run) { ++run->reports.front().code; }, "instead of IOB"},
      {"TwoReports", "truncated-50",
       [](ConversionRun* run) { run->reports.push_back(run->reports.front()); },
       "2 reports"},
      {"RefusalAsOverflow", "sectors-0401",
       [](ConversionRun* run) { run->reports.front().subSystem = "IOB"; },
       "instead of MAP (2)"},
      {"ConvertedInsteadOfRefused", "sectors-0401",
       [](ConversionRun* run) { run->conversion = Conversion(); },
       "instead of failed"},
  };
}

INSTANTIATE_TEST_SUITE_P(Judge, SpoiltConversion, ::testing::ValuesIn(Faults()),
                         support::CaseName());

}  // namespace
