// The POSIX side of the test helpers: a directory made by mkdtemp and removed
// whole, the working directory changed for a scope, and whole files written
// and read.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "signals/interrupted.h"
#include "test_support/temp_dir.h"

namespace kv {

TempDir::TempDir() {
  const std::string base = (std::filesystem::temp_directory_path() / "kelvoran-test-XXXXXX").string();
  std::string pattern;
  // An interrupted mkdtemp may have changed the pattern: each try starts
  // from the whole pattern again.
  const auto made = Uninterrupted([&] {
    pattern = base;
    return mkdtemp(pattern.data());
  });
  if (made == nullptr) throw std::runtime_error("mkdtemp failed");
  path = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path, ignored);
}

ScopedChdir::ScopedChdir(const std::string& dir) : previous(std::filesystem::current_path().string()) {
  std::filesystem::current_path(dir);
}

ScopedChdir::~ScopedChdir() {
  std::error_code ignored;
  std::filesystem::current_path(previous, ignored);
}

void SetTestEnvironment(const std::string& name, const std::string& value) {
  setenv(name.c_str(), value.c_str(), 1);
}

void WriteTestFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

std::string ReadTestFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace kv
