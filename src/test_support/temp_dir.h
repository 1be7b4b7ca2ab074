// test_support/: helpers of the unit tests only, not linked into the programs: temporary directories, files.
//
// Helpers shared by the unit tests: a fresh temporary directory per test.
#pragma once

#include <string>

namespace kv {

// A new empty directory, removed with everything in it at the end.
struct TempDir {
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  std::string path;
};

// Changes the working directory for the scope.
struct ScopedChdir {
  explicit ScopedChdir(const std::string& dir);
  ~ScopedChdir();
  ScopedChdir(const ScopedChdir&) = delete;
  ScopedChdir& operator=(const ScopedChdir&) = delete;
  std::string previous;
};

// Sets an environment variable of the test process.
void SetTestEnvironment(const std::string& name, const std::string& value);

void WriteTestFile(const std::string& path, const std::string& bytes);
std::string ReadTestFile(const std::string& path);

}  // namespace kv
