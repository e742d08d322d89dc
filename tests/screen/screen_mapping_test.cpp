// The debug screen's file as the platform maps and reads it: made only when
// asked, private to the user, kept between runs, grown when short; a file
// that is not the user's own regular file is refused and said why; its place
// follows the runtime folder.
#include "platform/platform.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/in_process.h"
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
class PosixScreenTest : public testing::Test {
 protected:
  PosixScreenTest() : screen_(folder_.path()) {}
  std::string ScreenFile() const { return folder_ / "mapup4-mda"; }
  // Declared before screen_, so the folder exists when the constructor passes its path on, and it
  // is removed only after screen_ has been destroyed. Swapping the two would read the path of a
  // folder not yet built.
  ScratchFolder folder_;
  support::ScreenInFolder screen_;
};

TEST_F(PosixScreenTest, MadeOnlyWhenAskedAndPrivateAndKeptBetweenRuns) {
  // This has to come before the call with true: that one leaves a file behind, after which a plain
  // look would succeed.
  EXPECT_EQ(platform::MapScreen(false), nullptr);
  EXPECT_FALSE(fs::exists(ScreenFile()));

  std::uint16_t* cells = platform::MapScreen(true);
  ASSERT_NE(cells, nullptr);
  struct stat info;
  ASSERT_EQ(stat(ScreenFile().c_str(), &info), 0);
  // The mask drops the file type bits, leaving the permissions: read and write for the owner,
  // nothing for others.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  // 2000 cells of two bytes each, so the last cell, 1999, starts at byte 3998.
  EXPECT_EQ(info.st_size, 4000);
  cells[0] = 0x0741;
  cells[1999] = 0x075a;

  const std::string bytes = ReadFile(ScreenFile());
  EXPECT_EQ(bytes.substr(0, 2), "\x41\x07");  // little-endian cells
  EXPECT_EQ(bytes.substr(3998, 2), "\x5a\x07");
  // False is enough now, since the file made above is still there; the cells written through the
  // first mapping must show up in this one.
  const std::uint16_t* again = platform::MapScreen(false);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again[0], 0x0741);
  EXPECT_EQ(again[1999], 0x075a);
}

TEST_F(PosixScreenTest, ShortFileIsGrown) {
  // Two bytes are exactly one cell, so cell 0 must survive the growth and the other 1999 must come
  // out as zeros.
  WriteFile(ScreenFile(), "\x41\x07");
  ASSERT_EQ(chmod(ScreenFile().c_str(), 0600), 0);
  const std::uint16_t* cells = platform::MapScreen(false);
  ASSERT_NE(cells, nullptr);
  EXPECT_EQ(cells[0], 0x0741);
  EXPECT_EQ(cells[1999], 0);
  EXPECT_EQ(fs::file_size(ScreenFile()), 4000u);
}

TEST_F(PosixScreenTest, LinksAndFoldersAreRefused) {
  // The target is a file of the full 4000 bytes, so its size gives no ground for refusal; what
  // differs is that the screen's name is a link.
  const std::string elsewhere = folder_ / "elsewhere";
  WriteFile(elsewhere, std::string(4000, 'e'));
  fs::create_symlink(elsewhere, ScreenFile());
  EXPECT_EQ(platform::MapScreen(true), nullptr);
  // A mapping made through the link could have altered the target, so its bytes are compared as
  // well as the returned pointer.
  EXPECT_EQ(ReadFile(elsewhere), std::string(4000, 'e'));
  // Removes the link itself, not its target, which frees the name for the folder.
  fs::remove(ScreenFile());
  fs::create_directory(ScreenFile());
  EXPECT_EQ(platform::MapScreen(true), nullptr);
}

// One kind of file that must be refused. The name becomes part of the test's name, so it must be
// unique and made of letters and digits.
struct RefusedScreenCase {
  const char* name;
  // Puts the unwanted file at `screen`; `notes` is an existing file of the user's that a link can
  // lead to. Being a plain function pointer, it takes only lambdas that capture nothing.
  void (*plant)(const std::string& screen, const std::string& notes);
  const char* reason;
};

class RefusedScreenFileTest : public PosixScreenTest,
                              public testing::WithParamInterface<RefusedScreenCase> {};

TEST_P(RefusedScreenFileTest, IsNeitherMappedNorReadAndSaysWhy) {
  const RefusedScreenCase& refused = GetParam();
  const std::string notes = folder_ / "notes";
  WriteFile(notes, "the user's own notes");
  ASSERT_EQ(chmod(notes.c_str(), 0600), 0);
  refused.plant(ScreenFile(), notes);
  // A failed ASSERT or a GTEST_SKIP inside plant returns from the lambda alone, so the test has to
  // look for either here; otherwise it would go on with a file that was not set up.
  if (HasFailure() || IsSkipped()) return;

  platform::ScreenProblem mapped{};
  EXPECT_EQ(platform::MapScreen(true, &mapped), nullptr);
  EXPECT_STREQ(mapped.path, ScreenFile().c_str());
  EXPECT_EQ(mapped.reason, refused.reason);
  // Something does stand at the path, so this must be told apart from a screen that was never
  // made, which ReadScreen reports as missing.
  EXPECT_FALSE(mapped.missing);
  std::vector<std::uint16_t> cells(platform::kScreenCells);
  platform::ScreenProblem read{};
  EXPECT_FALSE(platform::ReadScreen(cells.data(), &read));
  EXPECT_STREQ(read.path, ScreenFile().c_str());
  EXPECT_EQ(read.reason, refused.reason);
  EXPECT_FALSE(read.missing);
  // Two of the cases link the screen's name to the notes, so a write through either link would
  // show here.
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
                            // Both names now belong to one regular file of the user's with mode
                            // 0600, so the link count of two is what sets it apart.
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
                            // Full size and mode 0600, as a proper screen has, so that the owner
                            // is the one thing wrong with it.
                            WriteFile(screen, std::string(4000, 'o'));
                            ASSERT_EQ(chmod(screen.c_str(), 0600), 0);
                            // Root may open it, but must not use it either.
                            if (geteuid() != 0) {
                              GTEST_SKIP() << "needs root to give a file to another user";
                            }
                            ASSERT_EQ(chown(screen.c_str(), 4321, 4321), 0);
                          },
                          "owned by another user"}),
    [](const testing::TestParamInfo<RefusedScreenCase>& info) {
      return std::string(info.param.name);
    });

TEST(PosixScreenPlaceTest, WithoutRuntimeFolderTheNameCarriesTheUser) {
  support::ScopedEnvironment unset("XDG_RUNTIME_DIR", nullptr);
  const std::string expected = "/tmp/mapup4-mda-" + std::to_string(geteuid());
  // A file already there may be the user's real screen, so it is only opened and then left alone.
  // Further down, the file is one this test made itself, and it is removed.
  if (fs::exists(expected)) {
    EXPECT_NE(platform::MapScreen(false), nullptr);
    return;
  }
  EXPECT_NE(platform::MapScreen(true), nullptr);
  EXPECT_TRUE(fs::is_regular_file(expected));
  fs::remove(expected);
}

// A relative runtime folder names no fixed place, only one under wherever the
// run works (the maps folder): it counts as unset.
TEST(PosixScreenPlaceTest, RelativeRuntimeFolderIsIgnored) {
  ScratchFolder folder;
  support::WorkingFolder working(folder.path());
  folder.MakeFolder("run");
  // Each runtime value tried below would lead to one of these if it were followed from the working
  // folder: "." and "./" to the first, "run" and "run/" to the second.
  for (const char* planted : {"mapup4-mda", "run/mapup4-mda"}) {
    support::WriteFile(folder / planted, std::string(platform::kScreenCells * 2, 'r'));
    ASSERT_EQ(chmod((folder / planted).c_str(), 0600), 0);
  }
  const std::string inTmp = "/tmp/mapup4-mda-" + std::to_string(geteuid());
  for (const char* runtime : {".", "./", "run", "run/"}) {
    support::ScopedEnvironment relative("XDG_RUNTIME_DIR", runtime);
    std::vector<std::uint16_t> cells(platform::kScreenCells);
    platform::ScreenProblem problem{};
    // The outcome depends on whether the user has a screen in /tmp. If one is read, its first cell
    // must not be the planted one, two 'r' bytes or 0x7272; if none is, the path in the report
    // shows where the search went.
    if (platform::ReadScreen(cells.data(), &problem)) {
      EXPECT_NE(cells[0], 0x7272) << runtime << ": the planted screen was read";
    } else {
      EXPECT_EQ(std::string(problem.path), inTmp) << runtime;
    }
  }
}
#endif

// Unlike the fixture above, this one is also built on Windows, so its tests keep to what both
// systems offer.
class ReadScreenTest : public testing::Test {
 protected:
  ReadScreenTest() : screen_(folder_.path()) {}
  std::string ScreenFile() const { return folder_ / "mapup4-mda"; }
  // Starts as 0xffff throughout, so a zero found later was put there by ReadScreen and is not left
  // over from the setup.
  std::vector<std::uint16_t> cells_ = std::vector<std::uint16_t>(platform::kScreenCells, 0xffff);
  platform::ScreenProblem problem_{};
  ScratchFolder folder_;
  support::ScreenInFolder screen_;
};

TEST_F(ReadScreenTest, MissingFileIsSaidToBeMissingAndNotMade) {
  EXPECT_FALSE(platform::ReadScreen(cells_.data(), &problem_));
  EXPECT_TRUE(problem_.missing);
  EXPECT_EQ(fs::path(problem_.path).filename(), "mapup4-mda");
  EXPECT_FALSE(fs::exists(ScreenFile()));
}

TEST_F(ReadScreenTest, SeesWhatTheMappedScreenHolds) {
  std::uint16_t* mapped = platform::MapScreen(true);
  ASSERT_NE(mapped, nullptr);
  mapped[0] = 0x0741;
  mapped[platform::kScreenCells - 1] = 0x075a;
  // The mapping is still in place: a read must see its cells without any unmapping or flushing
  // first.
  ASSERT_TRUE(platform::ReadScreen(cells_.data(), &problem_));
  EXPECT_EQ(cells_[0], 0x0741);
  EXPECT_EQ(cells_[1], 0);
  EXPECT_EQ(cells_[platform::kScreenCells - 1], 0x075a);
}

// A file cut short, as by another program: what it lacks reads as zeros, and
// reading it changes nothing.
TEST_F(ReadScreenTest, ShortFileReadsAsZerosAndStaysShort) {
  // The explicit length makes five bytes, two and a half cells; the empty string covers a file
  // with nothing in it.
  for (const std::string& bytes : {std::string(), std::string("\x41\x07\x42\x07\x43", 5)}) {
    WriteFile(ScreenFile(), bytes);
#ifndef _WIN32
    ASSERT_EQ(chmod(ScreenFile().c_str(), 0600), 0);
#endif
    ASSERT_TRUE(platform::ReadScreen(cells_.data(), &problem_));
    std::vector<std::uint16_t> expected(platform::kScreenCells, 0);
    if (!bytes.empty()) {
      expected[0] = 0x0741;
      expected[1] = 0x0742;
      expected[2] = 0x0043;  // half a cell: its other byte lies past the end
    }
    EXPECT_EQ(cells_, expected) << bytes.size() << " bytes";
    // MapScreen grows a short file to 4000 bytes, but ReadScreen must leave its length and bytes
    // as they were.
    EXPECT_EQ(ReadFile(ScreenFile()), bytes);
  }
}

}  // namespace
