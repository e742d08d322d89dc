// The screen file's checks, in process: where it lives, what is refused and
// why, and how a reader sees it.
#include "debug4g/screen_file.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "support/case_name.h"
#include "support/in_process.h"
#include "support/mapped_screen.h"
#include "support/scratch.h"

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

namespace fs = support::fs;
using support::ReadFile;
using support::ScratchFolder;
using support::WriteFile;

#ifndef _WIN32
// folder_ must stay declared before screen_: members are built in declaration order, and the
// constructor passes folder_.path() to screen_. Destruction runs in reverse, so the folder
// outlives screen_.
class PosixScreenTest : public testing::Test {
 protected:
  PosixScreenTest() : screen_(folder_.path()) {}
  std::string ScreenFile() const { return folder_ / "mapup4-mda"; }
  ScratchFolder folder_;
  support::ScreenInFolder screen_;
};

// The argument says whether a missing file may be made. The first call passes false and must leave
// nothing behind, the second makes the file, and the third passes false again to show that an
// existing file is mapped without that permission.
TEST_F(PosixScreenTest, MadeOnlyWhenAskedAndPrivateAndKeptBetweenRuns) {
  EXPECT_EQ(support::MappedScreen(false), nullptr);
  EXPECT_FALSE(fs::exists(ScreenFile()));

  std::uint16_t* cells = support::MappedScreen(true);
  ASSERT_NE(cells, nullptr);
  struct stat info;
  ASSERT_EQ(stat(ScreenFile().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  // 80 columns by 25 rows is 2000 cells of two bytes each, so the last cell is number 1999 and
  // starts at byte 3998.
  EXPECT_EQ(info.st_size, 4000);
  cells[0] = 0x0741;
  cells[1999] = 0x075a;

  // The file is read by its path while the mapping is still in place, so the two cells stored
  // above must show up in the file itself and not only in this process's memory.
  const std::string bytes = ReadFile(ScreenFile());
  EXPECT_EQ(bytes.substr(0, 2), "\x41\x07");  // little-endian cells
  EXPECT_EQ(bytes.substr(3998, 2), "\x5a\x07");
  const std::uint16_t* again = support::MappedScreen(false);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again[0], 0x0741);
  EXPECT_EQ(again[1999], 0x075a);
}

TEST_F(PosixScreenTest, ShortFileIsGrown) {
  // Two bytes are exactly one cell. Growing the file has to keep that cell and fill the other 1999
  // with zeros, and it happens even though the call passes false, since the file already exists.
  WriteFile(ScreenFile(), "\x41\x07");
  ASSERT_EQ(chmod(ScreenFile().c_str(), 0600), 0);
  const std::uint16_t* cells = support::MappedScreen(false);
  ASSERT_NE(cells, nullptr);
  EXPECT_EQ(cells[0], 0x0741);
  EXPECT_EQ(cells[1999], 0);
  EXPECT_EQ(fs::file_size(ScreenFile()), 4000u);
}

TEST_F(PosixScreenTest, LinksAndFoldersAreRefused) {
  const std::string elsewhere = folder_ / "elsewhere";
  // The target already has the full size of a screen, so its length gives no ground for refusal,
  // and any write through the link would show among the 'e' bytes.
  WriteFile(elsewhere, std::string(4000, 'e'));
  fs::create_symlink(elsewhere, ScreenFile());
  EXPECT_EQ(support::MappedScreen(true), nullptr);
  EXPECT_EQ(ReadFile(elsewhere), std::string(4000, 'e'));
  // This removes the link and not its target, which frees the name for the folder planted next.
  fs::remove(ScreenFile());
  fs::create_directory(ScreenFile());
  EXPECT_EQ(support::MappedScreen(true), nullptr);
}

// One thing planted under the screen's name. The plant functions are lambdas without captures, as
// a plain function pointer requires, so both paths reach them as arguments; reason must match the
// reported text exactly.
struct RefusedScreenCase {
  const char* name;
  void (*plant)(const std::string& screen, const std::string& notes);
  const char* reason;
};

void PrintTo(const RefusedScreenCase& c, std::ostream* out) { *out << c.name; }

// PosixScreenTest already derives from testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class RefusedScreenFileTest : public PosixScreenTest,
                              public testing::WithParamInterface<RefusedScreenCase> {};

TEST_P(RefusedScreenFileTest, IsNeitherMappedNorReadAndSaysWhy) {
  const RefusedScreenCase& refused = GetParam();
  const std::string notes = folder_ / "notes";
  WriteFile(notes, "the user's own notes");
  ASSERT_EQ(chmod(notes.c_str(), 0600), 0);
  refused.plant(ScreenFile(), notes);
  if (HasFailure() || IsSkipped()) return;

  debug4g::ScreenProblem mapped{};
  std::uint16_t* screen = nullptr;
  const platform::Status mapping = debug4g::MapScreen(true, &screen, &mapped);
  EXPECT_FALSE(mapping.ok());
  EXPECT_EQ(screen, nullptr);
  EXPECT_EQ(mapped.path, ScreenFile());
  EXPECT_EQ(mapped.reason, refused.reason);
  EXPECT_NE(mapping.kind(), platform::Status::Kind::kMissing);
  std::vector<std::uint16_t> cells(support::kScreenCells);
  debug4g::ScreenProblem read{};
  const platform::Status reading = debug4g::ReadScreen(cells.data(), &read);
  EXPECT_FALSE(reading.ok());
  EXPECT_EQ(read.path, ScreenFile());
  EXPECT_EQ(read.reason, refused.reason);
  EXPECT_NE(reading.kind(), platform::Status::Kind::kMissing);
  EXPECT_EQ(ReadFile(notes), "the user's own notes");
}

INSTANTIATE_TEST_SUITE_P(
    Table, RefusedScreenFileTest,
    testing::Values(
        RefusedScreenCase{"SymbolicLink",
                          [](const std::string& screen, const std::string& notes) {
                            fs::create_symlink(notes, screen);
                          },
                          "a symbolic link"},
        RefusedScreenCase{"HardLink",
                          [](const std::string& screen, const std::string& notes) {
                            fs::create_hard_link(notes, screen);
                          },
                          "has more than one hard link"},
        // Opening a FIFO for reading would wait for a writer that never comes.
        RefusedScreenCase{"Fifo",
                          [](const std::string& screen, const std::string&) {
                            ASSERT_EQ(mkfifo(screen.c_str(), 0600), 0);
                          },
                          "not a regular file"},
        RefusedScreenCase{"AnotherUsersFile",
                          [](const std::string& screen, const std::string&) {
                            WriteFile(screen, std::string(4000, 'o'));
                            ASSERT_EQ(chmod(screen.c_str(), 0600), 0);
                            // Root may open it, but must not use it either.
                            if (geteuid() != 0) {
                              GTEST_SKIP() << "needs root to give a file to another user";
                            }
                            ASSERT_EQ(chown(screen.c_str(), 4321, 4321), 0);
                          },
                          "owned by another user"}),
    support::CaseName());

TEST(PosixScreenPlaceTest, WithoutRuntimeFolderTheNameCarriesTheUser) {
  support::ScopedEnvironment unset("XDG_RUNTIME_DIR", nullptr);
  const std::string expected = "/tmp/mapup4-mda-" + std::to_string(geteuid());
  // This path lies outside any scratch folder, so a screen from an earlier run may be there. It is
  // then only mapped and left in place; the removal at the end is reached only when this test made
  // the file.
  if (fs::exists(expected)) {
    EXPECT_NE(support::MappedScreen(false), nullptr);
    return;
  }
  EXPECT_NE(support::MappedScreen(true), nullptr);
  EXPECT_TRUE(fs::is_regular_file(expected));
  fs::remove(expected);
}

// A relative runtime folder names no fixed place, only one under wherever the
// run works (the maps folder): it counts as unset.
TEST(PosixScreenPlaceTest, RelativeRuntimeFolderIsIgnored) {
  ScratchFolder folder;
  support::WorkingFolder working(folder.path());
  folder.MakeFolder("run");
  for (const char* planted : {"mapup4-mda", "run/mapup4-mda"}) {
    support::WriteFile(folder / planted, std::string(support::kScreenCells * 2, 'r'));
    ASSERT_EQ(chmod((folder / planted).c_str(), 0600), 0);
  }
  const std::string inTmp = "/tmp/mapup4-mda-" + std::to_string(geteuid());
  for (const char* runtime : {".", "./", "run", "run/"}) {
    support::ScopedEnvironment relative("XDG_RUNTIME_DIR", runtime);
    std::vector<std::uint16_t> cells(support::kScreenCells);
    debug4g::ScreenProblem problem{};
    if (debug4g::ReadScreen(cells.data(), &problem).ok()) {
      EXPECT_NE(cells[0], 0x7272) << runtime << ": the planted screen was read";
    } else {
      EXPECT_EQ(std::string(problem.path), inTmp) << runtime;
    }
  }
}
#endif

class ReadScreenTest : public testing::Test {
 protected:
  ReadScreenTest() : screen_(folder_.path()) {}
  std::string ScreenFile() const { return folder_ / "mapup4-mda"; }
  std::vector<std::uint16_t> cells_ = std::vector<std::uint16_t>(support::kScreenCells, 0xffff);
  debug4g::ScreenProblem problem_{};
  ScratchFolder folder_;
  support::ScreenInFolder screen_;
};

TEST_F(ReadScreenTest, MissingFileIsSaidToBeMissingAndNotMade) {
  EXPECT_EQ(debug4g::ReadScreen(cells_.data(), &problem_).kind(),
            platform::Status::Kind::kMissing);
  EXPECT_EQ(fs::path(problem_.path).filename(), "mapup4-mda");
  EXPECT_FALSE(fs::exists(ScreenFile()));
}

TEST_F(ReadScreenTest, SeesWhatTheMappedScreenHolds) {
  std::uint16_t* mapped = support::MappedScreen(true);
  ASSERT_NE(mapped, nullptr);
  mapped[0] = 0x0741;
  mapped[support::kScreenCells - 1] = 0x075a;
  ASSERT_TRUE(debug4g::ReadScreen(cells_.data(), &problem_).ok());
  EXPECT_EQ(cells_[0], 0x0741);
  EXPECT_EQ(cells_[1], 0);
  EXPECT_EQ(cells_[support::kScreenCells - 1], 0x075a);
}

// A file cut short, as by another program: what it lacks reads as zeros, and
// reading it changes nothing.
TEST_F(ReadScreenTest, ShortFileReadsAsZerosAndStaysShort) {
  for (const std::string& bytes : {std::string(), std::string("\x41\x07\x42\x07\x43", 5)}) {
    WriteFile(ScreenFile(), bytes);
#ifndef _WIN32
    ASSERT_EQ(chmod(ScreenFile().c_str(), 0600), 0);
#endif
    ASSERT_TRUE(debug4g::ReadScreen(cells_.data(), &problem_).ok());
    std::vector<std::uint16_t> expected(support::kScreenCells, 0);
    if (!bytes.empty()) {
      expected[0] = 0x0741;
      expected[1] = 0x0742;
      expected[2] = 0x0043;  // half a cell: its other byte lies past the end
    }
    EXPECT_EQ(cells_, expected) << bytes.size() << " bytes";
    EXPECT_EQ(ReadFile(ScreenFile()), bytes);
  }
}

}  // namespace
