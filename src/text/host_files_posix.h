// How the program's DOS-style file names meet a POSIX file system: drive
// letters, both kinds of separator, names matched without regard to case,
// and the result codes that file steps report.
#pragma once

#include <cstdint>
#include <string>

namespace kv {

struct HostPath {
  std::string path;      // the name to hand to the system
  std::uint16_t result;  // 0, or the result code every step on it fails with
};

// Resolves a name as the program writes it ("C:\TW\TWUSER.DAT",
// "twuser.dat", "/srv/tw/TWUSER.DAT"). "\" and "/" both separate
// directories. A leading drive letter X maps to the directory named by the
// environment variable KELVORAN_DRIVE_X; an unmapped drive gives result 3.
// Each component is the exact name when it exists, else the first entry of
// its directory (in byte order) whose name matches ignoring ASCII case, else
// the name as written (so that a created file takes the name as written).
HostPath ResolveHostPath(const std::string& name);

enum class IoDirection { kRead, kWrite, kOther };

// The result code for a failed system call's errno. This is the one table
// that maps system errors to the program's result codes.
std::uint16_t ResultFromErrno(int error, IoDirection direction);

// The result code of a failed open or stat of `hostPath` with `error`:
// ENOENT is 2 when the directory holding the file exists, 3 when it does not.
std::uint16_t ResultOfMissing(const std::string& hostPath, int error, IoDirection direction);

}  // namespace kv
