// Reading the parameter file (or standard input) named on the command line.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "console/console.h"
#include "params/params.h"
#include "program_exit.h"
#include "text/host_files_posix.h"

namespace kv {
namespace {

// The whole contents of fd; a read failure is a run-time error.
std::string ReadAll(int fd, const Text& name) {
  std::string contents;
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n > 0) {
      contents.append(buffer, static_cast<std::size_t>(n));
      continue;
    }
    if (n == 0) return contents;
    if (errno == EINTR) continue;
    const int error = errno;
    RunTimeError(ResultFromErrno(error, IoDirection::kRead),
                 "reading parameter file " + name + ": " + std::strerror(error));
  }
}

}  // namespace

void LoadParameters(ParameterTable& table, const std::vector<Text>& words, Console& console) {
  table = ParameterTable{};
  std::vector<Text> items = words;
  for (const Text& word : words) {
    const std::size_t at = word.find(kParamFileMarker);
    if (at == Text::npos) continue;
    const Text name = Cut(word.substr(at + 1), kParamFileNameLength);
    if (name.empty()) {
      items = ParameterFileLines(ReadAll(0, "(standard input)"));
    } else {
      const HostPath host = ResolveHostPath(name);
      const int fd = host.result == 0 ? open(host.path.c_str(), O_RDONLY | O_CLOEXEC) : -1;
      if (fd < 0) {
        WriteLine(console, "Error opening parameter file: " + name + ".");
        throw ProgramExit{0, ""};
      }
      std::string contents;
      try {
        contents = ReadAll(fd, name);
      } catch (...) {
        close(fd);
        throw;
      }
      close(fd);
      items = ParameterFileLines(contents);
    }
    break;
  }
  const std::size_t dropped = FillParameterTable(table, items);
  if (dropped > 0) {
    FlushConsole(console);
    std::fprintf(stderr, "KEL-VORAN: %zu parameter%s past the 20th dropped\n", dropped,
                 dropped == 1 ? "" : "s");
  }
}

}  // namespace kv
