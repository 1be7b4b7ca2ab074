// The Windows side of the test helpers: a directory of a unique name made in
// the temporary directory, and the environment set with _putenv_s.
#include <windows.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "test_support/temp_dir.h"

namespace kv {

TempDir::TempDir() {
  const std::filesystem::path base = std::filesystem::temp_directory_path();
  for (unsigned attempt = 0; attempt < 1000; ++attempt) {
    const std::string name = "kelvoran-test-" + std::to_string(GetCurrentProcessId()) + "-" +
                             std::to_string(GetTickCount64()) + "-" + std::to_string(attempt);
    const std::filesystem::path candidate = base / name;
    if (CreateDirectoryW(candidate.wstring().c_str(), nullptr)) {
      path = candidate.string();
      return;
    }
    if (GetLastError() != ERROR_ALREADY_EXISTS) break;
  }
  throw std::runtime_error("no temporary directory could be made");
}

void SetTestEnvironment(const std::string& name, const std::string& value) {
  _putenv_s(name.c_str(), value.c_str());
}

}  // namespace kv
