// Memory that runs out anywhere in a run: the test program's allocator
// fails every allocation after the first N, for each N from 0 until a
// whole run (command line, loading, conversion, replacement) gets through.
// Each run ends as the one report "DB (10)", with the map whole: its old
// bytes, or its new bytes with the old ones under the backup name, and
// nothing else left in the folder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <new>
#include <ostream>
#include <string>

#include "error/error.h"
#include "generator.h"
#include "getopt/getopt_testing.h"
#include "mapup4/driver.h"
#include "support/case_name.h"
#include "support/conversion.h"
#include "support/file_list.h"
#include "support/in_process.h"
#include "support/scratch.h"

namespace {

// Allocations left before every one fails; negative: no limit.
long allowed = -1;

void* Allocate(std::size_t size) {
  if (allowed == 0) return nullptr;
  if (allowed > 0) --allowed;
  return std::malloc(size == 0 ? 1 : size);
}

// Called through a pointer that the compiler cannot see through, since it
// would else take free() for a mismatch with the operator new it inlines.
void (*volatile release)(void*) = std::free;

}  // namespace

void* operator new(std::size_t size) {
  if (void* block = Allocate(size)) return block;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
  if (void* block = Allocate(size)) return block;
  throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void operator delete(void* block) noexcept { release(block); }
void operator delete[](void* block) noexcept { release(block); }
void operator delete(void* block, std::size_t) noexcept { release(block); }
void operator delete[](void* block, std::size_t) noexcept { release(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { release(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { release(block); }

namespace {

using support::Bytes;

// The reports of a run, written down without allocating, since the
// allocator may still refuse when the report comes.
struct Reports {
  int count = 0;
  char subSystem[8] = {};
  int code = 0;
  char description[64] = {};
};
Reports reports;

ErrorResult Record(const Error& error) {
  if (reports.count++ == 0) {
    std::strncpy(reports.subSystem, error.subSystem, sizeof reports.subSystem - 1);
    reports.code = error.code;
    std::strncpy(reports.description, error.description, sizeof reports.description - 1);
  }
  return ER_IGNORE;
}

std::string Names(const std::map<std::string, Bytes>& held) {
  std::string names;
  for (const auto& file : held) names += file.first + " ";
  return names;
}

// A map named as short names go, and one whose folder and name are long
// enough that every string holding them is allocated.
struct NamedMap {
  const char* name;    // of the case
  const char* folder;  // the map's, nullptr: the working folder
  const char* argument;
  const char* map;
  const char* backup;
};

void PrintTo(const NamedMap& named, std::ostream* out) { *out << named.name; }

class OutOfMemory : public testing::TestWithParam<NamedMap> {};

TEST_P(OutOfMemory, AnywhereInARunIsOneReportAndTheMapStaysWhole) {
  const NamedMap& named = GetParam();
  const Bytes old = GenerateMap(21, SmallShape());
  const Bytes converted = support::ConvertInMemory(old);
  // As the folder lists them: with the system's separators.
  const std::string map = support::fs::path(named.map).make_preferred().string();
  const std::string backup = support::fs::path(named.backup).make_preferred().string();
  const std::map<std::string, Bytes> unchanged{{map, old}};
  const std::map<std::string, Bytes> done{{map, converted}, {backup, old}};
  const std::string ok = std::string(named.map) + " => " + named.map + " OK.\n";
  int refused = 0;
  for (long n = 0;; ++n) {
    SCOPED_TRACE("allocations allowed: " + std::to_string(n));
    const support::ScratchFolder folder;
    if (named.folder != nullptr) folder.MakeFolder(named.folder);
    folder.Put(named.map, old);
    const support::WorkingFolder inside(folder.path());
    support::Args args{named.argument};
    support::ClearFileList();
    ResetOptionScanner();
    reports = Reports();
    const EHF previous = errSetHandler(Record);
    ::testing::internal::CaptureStdout();

    allowed = n;
    const int status = ConverterMain(args.argc(), args.argv());
    allowed = -1;

    const std::string output = ::testing::internal::GetCapturedStdout();
    errSetHandler(previous);
    std::map<std::string, Bytes> held;
    for (const std::string& name : folder.Files()) {
      held[name] = support::ReadBytes(folder.path() / name);
    }
    if (reports.count == 0) {
      // Enough for the whole run.
      EXPECT_EQ(status, 0);
      EXPECT_NE(output.find(ok), std::string::npos) << output;
      EXPECT_TRUE(held == done) << Names(held);
      break;
    }
    ++refused;
    EXPECT_EQ(reports.count, 1);
    EXPECT_STREQ(reports.subSystem, "DB");
    EXPECT_EQ(reports.code, 10);
    EXPECT_STREQ(reports.description, "not enough memory");
    EXPECT_EQ(output.find("OK."), std::string::npos) << output;
    EXPECT_TRUE(held == unchanged || held == done) << Names(held);
  }
  support::ClearFileList();
  // The sweep met the run's allocations, not only its end.
  EXPECT_GT(refused, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Names, OutOfMemory,
    testing::Values(NamedMap{"ShortName", nullptr, "LEVEL1", "LEVEL1.MAP", "LEVEL1.MA3"},
                    NamedMap{"LongFolderAndName", "maps-of-the-first-episode",
                             "maps-of-the-first-episode/the-first-level-of-the-game",
                             "maps-of-the-first-episode/the-first-level-of-the-game.MAP",
                             "maps-of-the-first-episode/the-first-level-of-the-game.MA3"}),
    support::CaseName());

}  // namespace
