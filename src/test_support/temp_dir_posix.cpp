// The POSIX side of the test helpers: a directory made by mkdtemp, and the
// environment set with setenv.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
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

void SetTestEnvironment(const std::string& name, const std::string& value) {
  setenv(name.c_str(), value.c_str(), 1);
}

}  // namespace kv
