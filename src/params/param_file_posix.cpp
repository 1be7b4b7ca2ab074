// Reading the parameter file (or standard input) named on the command line.
#include <cstdio>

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
    std::size_t got = 0;
    const HostResult result = ReadSome(fd, buffer, sizeof buffer, got);
    if (Failed(result))
      RunTimeError(result.code, "reading parameter file " + name + ": " + HostErrorText(result));
    // A read may return less than the buffer holds; only zero bytes mean the end.
    if (got == 0) return contents;
    contents.append(buffer, got);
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
      int fd = -1;
      if (Failed(OpenHostFile(name, OpenMode::kRead, fd))) {
        WriteLine(console, "Error opening parameter file: " + name + ".");
        throw ProgramExit{0, ""};
      }
      std::string contents;
      // ReadAll can leave by an exception, so the descriptor is closed here before the exception
      // goes on; the normal path closes it below.
      try {
        contents = ReadAll(fd, name);
      } catch (...) {
        CloseHostFile(fd);
        throw;
      }
      CloseHostFile(fd);
      items = ParameterFileLines(contents);
    }
    // Only the first word with a marker counts; its lines have replaced all the words.
    break;
  }
  // ParameterFileLines stops at 20 lines, so only command-line words can be dropped here: 23 words
  // fill the table and leave 3.
  const std::size_t dropped = FillParameterTable(table, items);
  if (dropped > 0) {
    FlushConsole(console);
    std::fprintf(stderr, "KEL-VORAN: %zu parameter%s past the 20th dropped\n", dropped,
                 dropped == 1 ? "" : "s");
  }
}

}  // namespace kv
