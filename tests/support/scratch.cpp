/*
 * Gives each test its own folder on disk, with helpers to fill it, list it and compare its
 * contents, and removes it when the object goes. The constructor takes a path built from a prefix
 * shared by the run, a hash of the running test's name and a counter; the other methods resolve
 * relative names against that path. The prefix, the last test's name and the counter are static,
 * so they outlive the single folder. Text reads and writes go through the byte versions, which
 * open files in binary mode so that line ends stay as they are.
 */
#include "support/scratch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <stdexcept>
#include <system_error>

#include "platform/platform.h"
#include "support/in_process.h"

namespace support {

namespace {

fs::path ScratchFolderPath() {
  static const std::string prefix = [] {
    // A child process finds the variable set by its parent and takes over that prefix instead of
    // drawing a new one.
    if (const char* inherited = std::getenv("MAPUP4_TEST_SCRATCH")) return std::string(inherited);
    std::random_device entropy;
    const std::string fresh =
        (fs::temp_directory_path() / ("mapup4-" + std::to_string(entropy() % 1000000) +
                                      std::to_string(entropy() % 1000000)))
            .string();
    SetEnvironment("MAPUP4_TEST_SCRATCH", fresh.c_str());
    return fresh;
  }();
  static std::string lastTest;
  static int number = 0;
  const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
  const std::string test =
      info == nullptr ? "" : std::string(info->test_suite_name()) + "." + info->name();
  // The count restarts with each test: a test that makes two folders gets numbers 0 and 1, and the
  // next test begins at 0 again. A child that runs only one test therefore arrives at the same
  // numbers as its parent.
  if (test != lastTest) {
    lastTest = test;
    number = 0;
  }
  // Sixteen hexadecimal digits and the closing zero. Hashing also keeps the '/' in the names of
  // parameterized tests out of the path.
  char hash[17];
  std::snprintf(hash, sizeof hash, "%016llx",
                static_cast<unsigned long long>(std::hash<std::string>()(test)));
  return prefix + "-" + hash + "-" + std::to_string(number++);
}

}  // namespace

ScratchFolder::ScratchFolder() : path_(ScratchFolderPath()) {
  fs::create_directories(path_);
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::replace);
  // Must come after the folder is made, since canonical fails on a path that does not exist.
  path_ = fs::canonical(path_);
}

ScratchFolder::~ScratchFolder() {
  // A test may have taken the write permission away, from a folder or (on
  // Windows, where read-only files cannot be removed) from a file. Each
  // folder is given it back before the walk enters it.
  std::error_code ignored;
  // Errors go into codes throughout, because an exception leaving a destructor would end the test
  // program.
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
  std::error_code walking;
  for (fs::recursive_directory_iterator entry(path_, walking), end;
       !walking && entry != end; entry.increment(walking)) {
    fs::permissions(entry->path(), fs::perms::owner_all, fs::perm_options::add,
                    ignored);
  }
  fs::remove_all(path_, ignored);
}

std::string ScratchFolder::Path(const std::string& relative) const {
  return (path_ / fs::path(relative).make_preferred()).string();
}

void ScratchFolder::MakeFolder(const std::string& relative) const {
  // create_directory also returns false when the folder already exists, so making the same one
  // twice throws.
  if (!fs::create_directory(Path(relative))) throw std::runtime_error("cannot make " + relative);
}

void ScratchFolder::Put(const std::string& relative, const Bytes& bytes) const {
  if (!WriteBytes(Path(relative), bytes)) throw std::runtime_error("cannot write " + relative);
}

std::vector<std::string> ScratchFolder::Files() const {
  std::vector<std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(path_)) {
    if (entry.is_directory()) continue;
    files.push_back(fs::relative(entry.path(), path_).string());
  }
  // Directory iteration has no specified order; sorting lets tests compare the list directly.
  std::sort(files.begin(), files.end());
  return files;
}

Bytes ReadBytes(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  if (file) {
    return Bytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  }
  // A map that the tool holds open is shared on Windows only with readers
  // that let it be deleted, as the tool's own reads do.
  platform::FileHandle opened = platform::kNoFile;
  if (!platform::OpenForReading(path.u8string().c_str(), &opened).ok()) return {};
  Bytes bytes;
  platform::FileInfo info;
  if (platform::DescribeFile(opened, &info).ok()) {
    bytes.resize(static_cast<std::size_t>(info.size));
    if (!platform::ReadFully(opened, bytes.data(), bytes.size()).ok()) bytes.clear();
  }
  platform::CloseFile(opened);
  return bytes;
}

bool WriteBytes(const fs::path& path, const Bytes& bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return file.good();
}

std::string ReadFile(const fs::path& path) {
  const Bytes bytes = ReadBytes(path);
  return std::string(bytes.begin(), bytes.end());
}

void WriteFile(const fs::path& path, const std::string& text) {
  WriteBytes(path, Bytes(text.begin(), text.end()));
}

void ExpectFolderHolds(const fs::path& folder, const std::map<std::string, Bytes>& expected) {
  std::map<std::string, Bytes> actual;
  for (const auto& entry : fs::directory_iterator(folder)) {
    actual[entry.path().filename().string()] = ReadBytes(entry.path());
  }
  std::vector<std::string> expectedNames, actualNames;
  for (const auto& file : expected) expectedNames.push_back(file.first);
  for (const auto& file : actual) actualNames.push_back(file.first);
  // Not fatal, so the contents of the files present on both sides are still compared below.
  EXPECT_EQ(expectedNames, actualNames) << "the files in the folder";

  for (const auto& file : expected) {
    const auto found = actual.find(file.first);
    // A missing file has already been reported through the list of names.
    if (found == actual.end()) continue;
    const Bytes& want = file.second;
    const Bytes& got = found->second;
    // Sizes must match before the comparison below, which takes no end for `got` and would
    // otherwise read past a shorter one.
    if (want.size() != got.size()) {
      ADD_FAILURE() << file.first << " holds " << got.size()
                    << " bytes, expected " << want.size();
      continue;
    }
    const auto differ = std::mismatch(want.begin(), want.end(), got.begin());
    if (differ.first != want.end()) {
      ADD_FAILURE() << file.first << " differs first at byte "
                    << (differ.first - want.begin());
    }
  }
}

}  // namespace support
