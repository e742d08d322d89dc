// Helpers shared by the command-line and platform tests: scratch folders,
// argument vectors, environment changes and reading back captured output.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

namespace fs = std::filesystem;

inline void SetEnvironment(const char* name, const char* value) {
#ifdef _WIN32
  _putenv_s(name, value == nullptr ? "" : value);
#else
  if (value == nullptr) {
    unsetenv(name);
  } else {
    setenv(name, value, 1);
  }
#endif
}

// A scratch folder's path, the same in a death test's child as in its parent
// (which matters where the child runs the test again from its start, as on
// Windows, and may see another temporary folder): the run's prefix, passed on
// to children through the environment, the test's name and the folder's
// number within the test.
inline fs::path ScratchFolderPath() {
  static const std::string prefix = [] {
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
  if (test != lastTest) {
    lastTest = test;
    number = 0;
  }
  char hash[17];
  std::snprintf(hash, sizeof hash, "%016llx",
                static_cast<unsigned long long>(std::hash<std::string>()(test)));
  return prefix + "-" + hash + "-" + std::to_string(number++);
}

// A fresh, empty folder that is removed with everything in it at the end.
class TempFolder {
 public:
  TempFolder() : path_(ScratchFolderPath()) {
    fs::create_directories(path_);
  }
  ~TempFolder() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const fs::path& path() const { return path_; }
  std::string operator/(const std::string& name) const { return (path_ / name).string(); }

 private:
  fs::path path_;
};

// Makes the working folder `folder` until the end of the scope.
class WorkingFolder {
 public:
  explicit WorkingFolder(const fs::path& folder) : previous_(fs::current_path()) {
    fs::current_path(folder);
  }
  ~WorkingFolder() { fs::current_path(previous_); }
  WorkingFolder(const WorkingFolder&) = delete;
  WorkingFolder& operator=(const WorkingFolder&) = delete;

 private:
  fs::path previous_;
};

inline void WriteFile(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

inline std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A command line as main receives it: argv[0] is the program name and
// argv[argc] is null.
class Args {
 public:
  Args(std::initializer_list<std::string> arguments)
      : Args(std::vector<std::string>(arguments)) {}
  explicit Args(std::vector<std::string> arguments) : texts_(std::move(arguments)) {
    texts_.insert(texts_.begin(), "mapup4");
    for (std::string& text : texts_) pointers_.push_back(&text[0]);
    pointers_.push_back(nullptr);
  }
  int argc() const { return static_cast<int>(texts_.size()); }
  char** argv() { return pointers_.data(); }

 private:
  std::vector<std::string> texts_;
  std::vector<char*> pointers_;
};

// Sets or clears (nullptr) a variable until the end of the scope.
class ScopedEnvironment {
 public:
  ScopedEnvironment(const char* name, const char* value) : name_(name) {
    const char* old = std::getenv(name);
    hadValue_ = old != nullptr;
    if (hadValue_) old_ = old;
    SetEnvironment(name, value);
  }
  ~ScopedEnvironment() { SetEnvironment(name_.c_str(), hadValue_ ? old_.c_str() : nullptr); }
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

 private:
  std::string name_;
  std::string old_;
  bool hadValue_ = false;
};

// Puts the monochrome screen file, "mapup4-mda", into `folder` until the end
// of the scope: it lives in the user's runtime folder on POSIX systems and in
// the temporary folder on Windows.
class ScreenInFolder {
 public:
  explicit ScreenInFolder(const fs::path& folder)
      : runtime_("XDG_RUNTIME_DIR", folder.string().c_str()),
        tmp_("TMP", folder.string().c_str()),
        temp_("TEMP", folder.string().c_str()) {}

 private:
  ScopedEnvironment runtime_;
  ScopedEnvironment tmp_;
  ScopedEnvironment temp_;
};

}  // namespace testsupport

namespace testsupport {

// For the child of a death test: standard output goes to the file `path`,
// which the parent reads once the child has ended.
inline void SendStdoutTo(const std::string& path) {
  if (std::freopen(path.c_str(), "wb", stdout) == nullptr) std::abort();
}

}  // namespace testsupport

namespace testsupport {

// For death tests: the child's standard error must be exactly `text` (a plain
// string would be taken as a regular expression to search for).
inline testing::Matcher<const std::string&> Exactly(const std::string& text) {
  return testing::Matcher<const std::string&>(text);
}

}  // namespace testsupport
