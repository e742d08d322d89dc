// Helpers for the tests that run the program's code inside the test program:
// argument vectors, environment changes, the working folder and reading back
// what a death test's child printed.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace support {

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

}  // namespace support

namespace support {

// For the child of a death test: standard output goes to the file `path`,
// which the parent reads once the child has ended.
inline void SendStdoutTo(const std::string& path) {
  if (std::freopen(path.c_str(), "wb", stdout) == nullptr) std::abort();
}

}  // namespace support

namespace support {

// For death tests: the child's standard error must be exactly `text` (a plain
// string would be taken as a regular expression to search for).
inline testing::Matcher<const std::string&> Exactly(const std::string& text) {
  return testing::Matcher<const std::string&>(text);
}

}  // namespace support
