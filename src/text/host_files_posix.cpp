#include "text/host_files_posix.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

namespace kv {
namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameIgnoringCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  return true;
}

bool Exists(const std::string& path) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0;
}

// The first entry of `directory`, in byte order, that matches `component`
// ignoring ASCII case; empty when there is none.
std::string FindIgnoringCase(const std::string& directory, const std::string& component) {
  DIR* dir = opendir(directory.empty() ? "." : directory.c_str());
  if (dir == nullptr) return std::string();
  std::string best;
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (SameIgnoringCase(name, component) && (best.empty() || name < best)) best = name;
  }
  closedir(dir);
  return best;
}

std::string Join(const std::string& base, const std::string& component) {
  if (base.empty()) return component;
  if (base.back() == '/') return base + component;
  return base + "/" + component;
}

}  // namespace

HostPath ResolveHostPath(const std::string& name) {
  std::string rest = name;
  std::string base;  // empty: the current directory
  if (rest.size() >= 2 && rest[1] == ':' &&
      ((rest[0] >= 'A' && rest[0] <= 'Z') || (rest[0] >= 'a' && rest[0] <= 'z'))) {
    const char drive = rest[0] >= 'a' ? static_cast<char>(rest[0] - 'a' + 'A') : rest[0];
    const char* mapped = std::getenv((std::string("KELVORAN_DRIVE_") + drive).c_str());
    if (mapped == nullptr || *mapped == '\0') return HostPath{std::string(), 3};
    base = mapped;
    rest = rest.substr(2);
  } else if (!rest.empty() && IsSeparator(rest[0])) {
    base = "/";
  }

  bool searching = true;  // false once a component does not exist
  std::size_t i = 0;
  while (i < rest.size()) {
    while (i < rest.size() && IsSeparator(rest[i])) ++i;
    std::size_t end = i;
    while (end < rest.size() && !IsSeparator(rest[end])) ++end;
    if (end == i) break;
    std::string component = rest.substr(i, end - i);
    i = end;
    if (searching && !Exists(Join(base, component))) {
      const std::string found = FindIgnoringCase(base, component);
      if (found.empty())
        searching = false;
      else
        component = found;
    }
    base = Join(base, component);
  }
  if (base.empty()) base = ".";
  return HostPath{base, 0};
}

std::uint16_t ResultFromErrno(int error, IoDirection direction) {
  switch (error) {
    case 0: return 0;
    case ENOENT: return 2;
    case ENOTDIR:
    case ELOOP:
    case ENAMETOOLONG: return 3;
    case EMFILE:
    case ENFILE: return 4;
    case EACCES:
    case EPERM:
    case EISDIR:
    case ETXTBSY: return 5;
    case EBADF: return 6;
    case EROFS: return 150;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return 101;
    case EIO: return direction == IoDirection::kRead ? 100 : 101;
    default: return 5;
  }
}

std::uint16_t ResultOfMissing(const std::string& hostPath, int error, IoDirection direction) {
  if (error != ENOENT) return ResultFromErrno(error, direction);
  const std::size_t slash = hostPath.find_last_of('/');
  if (slash == std::string::npos) return 2;
  const std::string parent = slash == 0 ? "/" : hostPath.substr(0, slash);
  struct stat info;
  if (stat(parent.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return 2;
  return 3;
}

}  // namespace kv
