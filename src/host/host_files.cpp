// The host layer's part that is the same on every platform: drive letters
// in names, the texts of results but for the system's own words
// (SystemErrorText) and the name of a link, and a file synced and closed.
#include "host/host_files.h"

namespace kv {

char DriveLetterOf(const std::string& name) {
  if (name.size() < 2 || name[1] != ':') return '\0';
  const char letter = name[0];
  if (letter >= 'a' && letter <= 'z') return static_cast<char>(letter - 'a' + 'A');
  return letter >= 'A' && letter <= 'Z' ? letter : '\0';
}

std::string DriveVariable(char drive) { return std::string("KELVORAN_DRIVE_") + drive; }

std::string HostErrorText(const HostResult& r) {
  switch (r.refusal) {
    case HostResult::Refusal::kNone: break;
    case HostResult::Refusal::kNotARegularFile: return "not a regular file";
    case HostResult::Refusal::kSymbolicLink: return std::string(kLinkText) + ", which is not followed";
    case HostResult::Refusal::kForeignLink:
      return "a symbolic link that another user owns, which is not followed";
    case HostResult::Refusal::kReplaced: return "replaced by another file while it was in use";
  }
  if (const std::string system = SystemErrorText(r); !system.empty()) return system;
  switch (r.code) {
    case kDiskReadError: return "no whole record there";
    case kDiskWriteError: return "not all of it could be written";
    default: return "result code " + std::to_string(r.code);
  }
}

HostResult SyncAndClose(int& fd) {
  const HostResult result = SyncFile(fd);
  const HostResult closed = CloseHostFile(fd);
  return Failed(result) ? result : closed;
}

}  // namespace kv
